// The mail message, the POP3 client and the SMTP client: messages read and
// built as tables of texts, the clients against Dovecot and an aiosmtpd
// server on the loopback, and against the scripted peer for what real
// servers do not send (cut connections, bare replies).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "net/gSocketPop3.h"
#include "net/gSocketSmtp.h"
#include "platform/codepage.h"
#include "support/base64.h"
#include "support/stringlist.h"
#include "tests/net/net_servers.h"

namespace {

using net_test::ReadWholeFile;
using net_test::TDovecot;
using net_test::TPeer;
using net_test::TSmtpSink;
using net_test::TTempDir;
using net_test::WriteWholeFile;

// Every LF gains a CR in front, whether or not one is there already, so the input has to use bare
// LF: "a\nb" becomes "a\r\nb", but "a\r\nb" would become "a\r\r\nb".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A multipart message with the parts given, each "headers\n\nbody".
std::string Multipart(const std::string& contentType, const std::string& boundary, const std::vector<std::string>& parts) {
  // The boundary is written here but not declared: contentType has to carry its own boundary
  // parameter, which lets a test vary how that parameter is spelled. The preamble and epilogue lie
  // outside the parts, so neither may turn up in a parsed text.
  std::string text = "From: a@example.test\nContent-Type: " + contentType + "\n\npreamble\n";
  for (const std::string& part : parts) text += "--" + boundary + "\n" + part + "\n";
  // The line ends are converted over the whole text at once, so parts come in with bare LF, and
  // raw bytes belong in Base64, where a byte 10 of the content is not changed.
  return Crlf(text + "--" + boundary + "--\nepilogue\n");
}

// The headers come without a final line end, since one is added before the encoding header. The
// bytes may hold any value, zero included, because just their Base64 form enters the message.
std::string Base64Part(const std::string& headers, const std::string& bytes) {
  return headers + "\nContent-Transfer-Encoding: base64\n\n" + Base64Encode(bytes);
}

TEST(MailMessage, SinglePartTextKeepsEveryLineWithCrLf) {
  TMailMessage m;
  m.Parse(Crlf("Subject: hello\nX-Empty:\nno colon here\n\nline 1\n\nline 3\n"));
  EXPECT_EQ(m.GetHeader("subject"), "hello");
  // A header with an empty value still counts as present. GetHeader is not enough to show that, so
  // the table itself is asked.
  EXPECT_TRUE(m.Headers.Contains("X-Empty"));
  // A line without a colon is not dropped: the whole line becomes a name.
  EXPECT_TRUE(m.Headers.Contains("no colon here"));
  // The first empty line ends the headers. The later one belongs to the text and has to survive.
  EXPECT_EQ(m.Text(), "line 1\r\n\r\nline 3\r\n");
  EXPECT_EQ(m.HeaderText(), "Subject: hello\r\nX-Empty:\r\nno colon here\r\n");
  EXPECT_EQ(m.BodyText(), "line 1\r\n\r\nline 3\r\n");
  EXPECT_TRUE(m.Attachments.empty());
}

TEST(MailMessage, FoldedHeadersAreUnfoldedAndTheRawLinesKept) {
  TMailMessage m;
  m.Parse(Crlf("Subject: a long\n  subject\nTo: x@example.test,\n\ty@example.test\n\nbody\n"));
  // Unfolding removes just the line end. The two blanks that begin the second line stay, so "a
  // long" and "  subject" join as "a long  subject"; in To the tab stays in the same way.
  EXPECT_EQ(m.GetHeader("Subject"), "a long  subject");
  EXPECT_EQ(m.GetHeader("To"), "x@example.test,\ty@example.test");
  // Two headers of two lines each make four raw lines; the empty line that ends the block is not
  // counted.
  EXPECT_EQ(m.HeaderLines.Count(), 4u);
}

TEST(MailMessage, AHeaderBlockOfEndlessNamesEntersTheFirstTenThousand) {
  // Entering every one of a sender's millions of names would take minutes;
  // names already entered still take their later values.
  std::string text = "X-0: first\n";
  // With the X-0 above this makes 300000 different names, thirty times what the table takes.
  for (int i = 1; i < 300000; ++i) text += "X-" + std::to_string(i) + ": v\n";
  text += "X-0: last\nSubject: too late\n\nbody\n";
  TMailMessage m;
  m.Parse(Crlf(text));
  // The names entered are X-0 to X-9999, so X-10000 is the first one left out, and the Subject
  // that follows them all is left out too.
  EXPECT_EQ(m.Headers.KeyList().size(), 10000u);
  EXPECT_EQ(m.GetHeader("X-9999"), "v");
  EXPECT_FALSE(m.Headers.Contains("X-10000"));
  EXPECT_FALSE(m.Headers.Contains("Subject"));
  // The limit stops new names, not new values: X-0 was entered first, so its second line, far
  // beyond the limit, still replaces "first".
  EXPECT_EQ(m.GetHeader("X-0"), "last");
  // The raw lines have no such limit: 300000 lines of numbered names, the second X-0 and the
  // Subject give 300002.
  EXPECT_EQ(m.HeaderLines.Count(), 300002u);
  EXPECT_EQ(m.Text(), "body\r\n");
}

TEST(MailMessage, BoundariesAsCommonMailProgramsWriteThem) {
  const std::string text = "Content-Type: text/plain\n\nhello";
  struct Case {
    std::string name;
    std::string contentType;
    std::string boundary;
  };
  // Each boundary must come out without its quotes, without the parameter after it and whatever
  // the case of the parameter's name.
  const Case cases[] = {
      {"quoted", "multipart/mixed; boundary=\"b1\"", "b1"},
      {"token", "multipart/mixed; boundary=b2", "b2"},
      {"token before another parameter", "multipart/mixed; boundary=b3; charset=x", "b3"},
      {"folded onto its own line", "multipart/mixed;\n\tboundary=\"----=_Part_7\"", "----=_Part_7"},
      {"upper-case name", "Multipart/Mixed; BOUNDARY=b4", "b4"},
      {"alternative", "multipart/alternative; boundary=b5", "b5"},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    TMailMessage m;
    m.AttachPath = dir.Path();
    m.Parse(Multipart(c.contentType, c.boundary,
                      {text, Base64Part("Content-Type: application/octet-stream; name=\"a.bin\"", "\x01\x02")}));
    // The boundary is compared by itself first, so a failure tells a misread parameter from a
    // misread part.
    EXPECT_EQ(m.Boundary, c.boundary) << c.name;
    // In a multipart message the empty line between a part's headers and its content is kept as
    // the start of the text, hence the leading CR LF. Preamble, epilogue and attachment add
    // nothing.
    EXPECT_EQ(m.Text(), "\r\nhello\r\n") << c.name;
    ASSERT_EQ(m.Attachments.size(), 1u) << c.name;
    EXPECT_EQ(ReadWholeFile(m.Attachments[0]), "\x01\x02") << c.name;
  }
}

TEST(MailMessage, DelimiterLinesAreExact) {
  TMailMessage m;
  // A line that only begins with the delimiter is text; blanks after one are allowed.
  m.Parse(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b  \nContent-Type: text/plain\n\n"
               "--bx is text\n--b--\t\nafter the end\n"));
  // "--b  " opens the part and "--b--" with a tab closes it, so "after the end" is dropped, while
  // "--bx is text" stays as content.
  EXPECT_EQ(m.Text(), "\r\n--bx is text\r\n");
  // Without a boundary the message is one part.
  m.Parse(Crlf("Content-Type: multipart/mixed\n\n--b\nbody\n"));
  // The same object parses again, so the boundary "b" of the first message must not linger: if it
  // did, the line "--b" would be taken for a delimiter instead of text.
  EXPECT_EQ(m.Text(), "--b\r\nbody\r\n");
}

TEST(MailMessage, AttachmentsAreSavedByTheirNamesOrInTemporaryFiles) {
  TTempDir dir;
  TMailMessage m;
  m.AttachPath = dir.Path();
  m.Parse(Multipart("multipart/mixed; boundary=z", "z",
                    {Base64Part("Content-Type: application/pdf; name=\"by-type.pdf\"", "type"),
                     Base64Part("Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"by-disposition.pdf\"",
                                std::string(100000, 'd')),
                     Base64Part("Content-Type: application/octet-stream", "nameless"),
                     "Content-Type: application/octet-stream; name=\"qp.bin\"\nContent-Transfer-Encoding: "
                     "quoted-printable\n\nskipped=20"}));
  // Four parts give three files: the quoted-printable part has a name but is not Base64, and it is
  // skipped without an error.
  ASSERT_EQ(m.Attachments.size(), 3u);
  // The name may come from the Content-Type, as here, or from the filename of the
  // Content-Disposition, as in the second part.
  EXPECT_EQ(m.Attachments[0], dir / "by-type.pdf");
  EXPECT_EQ(ReadWholeFile(m.Attachments[0]), "type");
  EXPECT_EQ(ReadWholeFile(m.Attachments[1]), std::string(100000, 'd'));
  // rfind with position 0 tests for a prefix: it gives 0 when the name begins with "gpop3". A part
  // without a name goes to such a file.
  EXPECT_EQ(std::filesystem::path(m.Attachments[2]).filename().string().rfind("gpop3", 0), 0u);
  // A nameless part is not saved under AttachPath, so its path must not begin with that folder.
  EXPECT_NE(m.Attachments[2].rfind(dir.Path(), 0), 0u);
  EXPECT_EQ(ReadWholeFile(m.Attachments[2]), "nameless");
  // This file lies outside the test's own folder and has to be removed by hand.
  std::filesystem::remove(m.Attachments[2]);
  EXPECT_FALSE(std::filesystem::exists(dir / "qp.bin"));
}

TEST(MailMessage, AttachmentNamesNeverLeaveTheFolderNorReplaceAFile) {
  // The attachment folder is one level below the root, so that a name climbing out of it would
  // leave a file where the test can look for it.
  TTempDir root;
  const std::string folder = root / "in";
  std::filesystem::create_directory(folder);
  WriteWholeFile(folder + "/report.txt", "keep me");
  // The encoded word holds two Japanese characters with their ISO-2022-JP escape sequences, and
  // the extension follows it as plain text. The name has to be decoded before it is used for the
  // file.
  const std::string jisName = "=?ISO-2022-JP?B?" + Base64Encode("\033$BF|K\\\033(B") + "?=.txt";
  TMailMessage m;
  m.AttachPath = folder;
  // The content repeats the name as sent, so a file shows which part it came from.
  auto part = [](const std::string& name) {
    return Base64Part("Content-Type: application/octet-stream; name=\"" + name + "\"", "from " + name);
  };
  m.Parse(Multipart("multipart/mixed; boundary=z", "z",
                    {part("../../.bashrc"), part("report.txt"), part("report.txt"), part("a\tb\x7f.txt"), part(".."),
                     part("sub/dir\\x.txt"), part(jisName)}));
  platform::SetActiveCodePage(65001);
  // "/" and the control characters (tab and 0x7f) become "_", while dots and the backslash stay,
  // since neither separates folders here. The report.txt already on disk pushes the two parts of
  // that name to (2) and (3). The empty entry stands for "..", which gives no usable file name.
  const std::vector<std::string> expected = {".._.._.bashrc", "report (2).txt", "report (3).txt", "a_b_.txt",
                                             "", "sub_dir\\x.txt", "日本.txt"};
  platform::SetActiveCodePage(0);
  ASSERT_EQ(m.Attachments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].empty()) {
      // The part named ".." is saved outside the test's folder, like a part without a name, so the
      // path is checked for that and the file removed here.
      EXPECT_EQ(std::filesystem::path(m.Attachments[i]).parent_path().string().find(root.Path()), std::string::npos);
      std::filesystem::remove(m.Attachments[i]);
      continue;
    }
    EXPECT_EQ(m.Attachments[i], folder + "/" + expected[i]);
  }
  EXPECT_EQ(ReadWholeFile(folder + "/report.txt"), "keep me");
  // Both parts named report.txt carry the same bytes, so this shows that the second one was
  // written whole under its number.
  EXPECT_EQ(ReadWholeFile(folder + "/report (3).txt"), "from report.txt");
  EXPECT_FALSE(std::filesystem::exists(root / ".bashrc"));
}

// The same part is saved twice in each case: the first file shows where the name was cut, the
// second whether the number still fits.
TEST(MailMessage, OverlongAttachmentNamesAreCutBetweenCharactersBeforeTheExtension) {
  struct Case {
    int codePage;
    std::string name;
    std::string stemUnit;   // the name's stem repeats it; the cut keeps whole ones
    std::string extension;  // kept
  };
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // two characters of three bytes in UTF-8
  // The names are 304, 364, 400 and 302 bytes long, each beyond the 255 that a file name may have.
  // In the last one what follows the dot is itself too long to be kept as an extension, so the
  // empty unit turns off the checks on the stem.
  const Case cases[] = {
      {65001, std::string(300, 'a') + ".pdf", "a", ".pdf"},
      {65001, [&] { std::string n; for (int i = 0; i < 60; ++i) n += nihon; return n + ".txt"; }(), nihon, ".txt"},
      {932, [] { std::string n; for (int i = 0; i < 200; ++i) n += "\x93\xfa"; return n; }(), "\x93\xfa", ""},
      {65001, "a." + std::string(300, 'x'), "", ""},
  };
  for (const Case& c : cases) {
    // The code page tells which bytes form one character, so it has to be set before Parse cuts
    // the name: 0x93 0xfa is one character in 932 and must not be split.
    platform::SetActiveCodePage(c.codePage);
    TTempDir dir;
    TMailMessage m;
    m.AttachPath = dir.Path();
    const std::string part = Base64Part("Content-Type: a/b; name=\"" + c.name + "\"", "bytes");
    m.Parse(Multipart("multipart/mixed; boundary=z", "z", {part, part}));
    // The code page is reset before the first ASSERT, which would leave the test early and pass
    // the setting on to the tests that follow.
    platform::SetActiveCodePage(0);
    ASSERT_EQ(m.Attachments.size(), 2u) << c.name;
    const std::string first = std::filesystem::path(m.Attachments[0]).filename().string();
    const std::string second = std::filesystem::path(m.Attachments[1]).filename().string();
    // The numbered name is the longer of the two, so checking it against 255 covers both.
    EXPECT_LE(second.size(), 255u);
    // A lower bound as well, so that a cut which throws away much more than it needs to does not
    // pass.
    EXPECT_GT(first.size(), 200u);
    const std::string stem = first.substr(0, first.size() - c.extension.size());
    EXPECT_EQ(first.substr(stem.size()), c.extension) << first;
    if (!c.stemUnit.empty()) {
      // A stem that is a whole multiple of the unit was not cut inside a character. The comparison
      // after it shows that the stem is the beginning of the name as sent.
      EXPECT_EQ(stem.size() % c.stemUnit.size(), 0u) << first;
      EXPECT_EQ(c.name.compare(0, stem.size(), stem), 0) << first;
    }
    if (c.extension.empty()) {
      // " (2)" is four bytes, and the first name is not shortened again to make room for it. The
      // first cut therefore has to leave that room: at most 251 bytes.
      EXPECT_EQ(second.size(), first.size() + 4) << second;
    } else {
      EXPECT_EQ(second, stem + " (2)" + c.extension);
    }
    EXPECT_EQ(ReadWholeFile(m.Attachments[1]), "bytes");
  }
}

TEST(MailMessage, EveryPartOfOneNameIsSavedHoweverManyThereAre) {
  // Each part takes the number after the last one: no part runs out of
  // numbers to try, and none tries again the ones taken before it.
  TTempDir dir;
  // A file already in the folder takes number 3, so the count has to step over it.
  WriteWholeFile(dir / "a (3).txt", "there before");
  const std::string part = Base64Part("Content-Type: a/b; name=\"a.txt\"", "x");
  const std::vector<std::string> parts(10003, part);
  TMailMessage m;
  m.AttachPath = dir.Path();
  m.Parse(Multipart("multipart/mixed; boundary=z", "z", parts));
  ASSERT_EQ(m.Attachments.size(), parts.size());
  EXPECT_EQ(m.Attachments[1], dir / "a (2).txt");
  EXPECT_EQ(m.Attachments[2], dir / "a (4).txt");
  // The first part takes the bare name, the second (2), and the third finds (3) taken and moves to
  // (4). From there each part has its position plus one, so part 10003 ends at 10004.
  EXPECT_EQ(m.Attachments.back(), dir / "a (10004).txt");
  EXPECT_EQ(ReadWholeFile(dir / "a (3).txt"), "there before");
}

TEST(MailMessage, AFileThatCannotBeWrittenIsRemovedAndFailsTheParse) {
  TTempDir dir;
  TMailMessage m;
  // The folder does not exist, so the file cannot even be created; the second half of the test
  // covers a file that is created and then fails while being written.
  m.AttachPath = dir / "missing-folder";
  const std::string message = Multipart("multipart/mixed; boundary=z", "z",
                                        {Base64Part("Content-Type: x/y; name=\"big.bin\"", std::string(200000, 'x'))});
  EXPECT_THROW(m.Parse(message), EMailError);

  // A write that stops midway (the file size limit) leaves no partial file.
  m.AttachPath = dir.Path();
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Just the soft limit is lowered, since a process may raise that again up to its hard limit.
  // SIGXFSZ is ignored because its default action would end the test program; with it ignored, the
  // write past 50000 bytes fails with an error.
  rlimit small = old;
  small.rlim_cur = 50000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // An EXPECT and not an ASSERT: the test has to go on to put the old limit back, or later tests
  // would fail on their own files.
  EXPECT_THROW(m.Parse(message), EMailError);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
  // The list must not name a file that has been removed.
  EXPECT_TRUE(m.Attachments.empty());
}

TEST(MailMessage, BuildWithoutAttachmentsLabelsTheText) {
  struct Case {
    std::string text;
    int codePage;
    std::string contentType;
    std::string encoding;
  };
  // Charset and encoding follow from the text and the code page: plain ASCII, then ISO-2022-JP
  // known by its escape sequences even under 65001 and still 7bit, then bytes beyond ASCII, which
  // are named after the active code page and go out as 8bit.
  const Case cases[] = {
      {"plain\r\n", 65001, "text/plain; charset=US-ASCII", "7bit"},
      {"\033$BF|K\\\033(B\r\n", 65001, "text/plain; charset=ISO-2022-JP", "7bit"},
      {"日本\r\n", 65001, "text/plain; charset=UTF-8", "8bit"},
      {"\x93\xfa\x96\x7b\r\n", 932, "text/plain; charset=Shift_JIS", "8bit"},
  };
  for (const Case& c : cases) {
    // BuildText reads the active code page, so it stays set until the message is built.
    platform::SetActiveCodePage(c.codePage);
    TMailMessage m;
    m.Headers.AddString("Subject", "s");
    m.SetText(c.text);
    const std::string built = m.BuildText();
    platform::SetActiveCodePage(0);
    const size_t end = built.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // The four bytes skipped are the CR LF of the last header and the empty line. What follows
    // must be the text unchanged.
    EXPECT_EQ(built.substr(end + 4), c.text);
    const std::vector<std::string> lines(m.HeaderLines.begin(), m.HeaderLines.end());
    // Five headers and the empty line that ends them: after a build HeaderLines holds that line
    // too. The caller's headers come first and the added ones follow in a fixed order.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Subject: s");
    EXPECT_EQ(lines[1], "Content-Type: " + c.contentType);
    // The date is the time of the build, so just its form can be checked.
    EXPECT_EQ(lines[2].rfind("Date: ", 0), 0u);
    EXPECT_NE(lines[2].find(" GMT"), std::string::npos);
    EXPECT_EQ(lines[3], "MIME-Version: 1.0");
    EXPECT_EQ(lines[4], "Content-Transfer-Encoding: " + c.encoding);
    EXPECT_EQ(lines[5], "");
  }
}

TEST(MailMessage, HeadersTheCallerSetWinOverTheFixedOnes) {
  TMailMessage m;
  // The name is in lower case on purpose: the build has to find it without regard to case, or it
  // would add a second Content-Type.
  m.Headers.AddString("content-type", "text/html; charset=US-ASCII");
  m.Headers.AddString("Date", "Thu, 01 Jan 2026 00:00:00 +0900");
  m.SetText("<p>x</p>");
  const std::string built = m.BuildText();
  EXPECT_EQ(built.find("Content-Type: text/plain"), std::string::npos) << built;
  EXPECT_NE(built.find("content-type: text/html"), std::string::npos) << built;
  // The search starts again one byte after the first hit, so finding nothing means the header
  // occurs once.
  EXPECT_EQ(built.find("Date: ", built.find("Date: ") + 1), std::string::npos) << built;
  // A header the caller did not set is still added.
  EXPECT_NE(built.find("MIME-Version: 1.0\r\n"), std::string::npos) << built;
}

TEST(MailMessage, BuiltAttachmentsReadBackWithTheSameBytes) {
  TTempDir dir;
  std::string binary;
  // 7 and 256 share no factor, so i * 7 % 256 runs through every byte value once in each 256
  // steps: the file holds zeros, CR, LF and bytes beyond ASCII.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 7 % 256);
  WriteWholeFile(dir / "data.bin", binary);
  // A quote is allowed in a file name here, but in a quoted header parameter it has to be escaped.
  WriteWholeFile(dir / "quote\"d.txt", "q");
  TMailMessage out;
  out.Headers.AddString("Subject", "files");
  out.SetText("see the files\r\n");
  out.Attachments = {dir / "data.bin", dir / "quote\"d.txt"};
  const std::string built = out.BuildText();
  // The bound covers every body line: delimiters, part headers and text as well as the Base64
  // lines, which are cut at 76.
  for (const std::string_view line : out.BodyLines) EXPECT_LE(line.size(), 76u) << line.substr(0, 90);
  EXPECT_NE(built.find("Content-Disposition: attachment; filename=\"data.bin\"\r\n"), std::string::npos);
  EXPECT_NE(built.find("name=\"quote\\\"d.txt\""), std::string::npos);
  EXPECT_NE(built.find("Content-Type: multipart/mixed; boundary=\"" + out.Boundary + "\"\r\n"), std::string::npos);

  TTempDir target;
  TMailMessage in;
  in.AttachPath = target.Path();
  in.Parse(built);
  EXPECT_EQ(in.GetHeader("Subject"), "files");
  // The text comes back with the empty line after its part's headers in front, as for any
  // multipart message parsed here.
  EXPECT_EQ(in.Text(), "\r\nsee the files\r\n");
  ASSERT_EQ(in.Attachments.size(), 2u);
  EXPECT_EQ(ReadWholeFile(in.Attachments[0]), binary);
  // The backslash written before the quote has to be gone again once the name is read.
  EXPECT_EQ(std::filesystem::path(in.Attachments[1]).filename(), "quote\"d.txt");
}

TEST(MailMessage, AnAttachmentThatCannotBeReadFailsTheBuild) {
  TMailMessage m;
  // The caller hears of a missing file from the build; the message is not sent without it.
  m.Attachments = {"/nonexistent/file.bin"};
  EXPECT_THROW(m.BuildText(), EMailError);
}

TEST(MailMessage, HeadersThatWouldBreakTheMessageAreRefused) {
  struct Case {
    std::string name;
    std::string value;
    bool accepted;
  };
  // A Subject may be folded, which takes CR LF and then a blank, but From may not. A line end
  // without a blank after it would begin a header of its own, and so would a lone CR or LF for
  // some readers. Names must be non-empty ASCII without blanks or colons.
  const Case cases[] = {
      {"Subject", "a\r\n folded value", true},
      {"To", "x@example.test", true},
      {"X-Dotted.Name", "v", true},
      {"Subject", "x\r\nBcc: victim@example.test", false},
      {"Subject", "x\nBcc: victim@example.test", false},
      {"Subject", "x\rBcc", false},
      {"Subject", "x\r\n", false},
      {"Subject", std::string("x\0y", 3), false},
      {"From", "a@example.test\r\n folded", false},
      {"To", "a@example.test>\r\nRCPT TO:<b@example.test", false},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"", "v", false},
      {"N\xc3\xa4me", "v", false},
  };
  for (const Case& c : cases) {
    TMailMessage m;
    // Adding takes any name and value. The check comes at the build, which is why this line stands
    // outside the expectations.
    m.Headers.AddString(c.name, c.value);
    if (c.accepted) {
      EXPECT_NO_THROW(m.BuildText()) << c.name << ": " << c.value;
    } else {
      EXPECT_THROW(m.BuildText(), EMailError) << c.name << ": " << c.value;
    }
  }
}

TEST(MailMessage, HeaderValuesBeyondAsciiGoOutAsEncodedWords) {
  platform::SetActiveCodePage(65001);
  TMailMessage m;
  m.Headers.AddString("Subject", "報告 report");
  const std::string built = m.BuildText();
  platform::SetActiveCodePage(0);
  const std::string line = built.substr(0, built.find("\r\n"));
  EXPECT_EQ(line.find_first_of("\x80\xff"), std::string::npos);
  // ISO-2022-JP is used where the text fits it, even though the active code page is UTF-8.
  EXPECT_NE(line.find("=?ISO-2022-JP?B?"), std::string::npos) << line;
  platform::SetActiveCodePage(65001);
  // "Subject: " is nine characters, so the value starts at 9. DecodeHeader answers in the active
  // code page, which is why it is set again around this call.
  EXPECT_EQ(DecodeHeader(line.substr(9)), "報告 report");
  platform::SetActiveCodePage(0);
}

// The value with every run of encoded words as "X".
std::string WordsMarked(const std::string& value) {
  // Words separated by one blank count as a single run, because the encoder may split a long text
  // into several: "=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=" becomes one "X". The tests then need not
  // know where it splits.
  static const std::regex words(
      R"(=\?(ISO-2022-JP|UTF-8)\?B\?[A-Za-z0-9+/=]*\?=( =\?(ISO-2022-JP|UTF-8)\?B\?[A-Za-z0-9+/=]*\?=)*)");
  return std::regex_replace(value, words, "X");
}

TEST(MailMessage, AddressHeadersEncodeTheDisplayNamesAndKeepTheAddresses) {
  // A reader decodes no word inside quotes, and an address holds none.
  struct Case {
    const char* value;    // in UTF-8, set in the active code page
    const char* marked;   // the value sent, every run of encoded words as "X"
    const char* decoded;  // what a reader shows
  };
  // A quoted name loses its quotes once it goes out encoded, and a comma inside it must not split
  // the list. A comment keeps its parentheses and just its inside is encoded. Bytes beyond ASCII
  // inside an address are left as they are, and a plain ASCII value is not touched.
  const Case cases[] = {
      {"\"山田 太郎\" <taro@example.com>", "X <taro@example.com>", "山田 太郎 <taro@example.com>"},
      {"山田 太郎 <taro@example.com>", "X <taro@example.com>", "山田 太郎 <taro@example.com>"},
      {"\"山田, 太郎\" <taro@example.com>, 鈴木<suzuki@example.com>", "X <taro@example.com>, X<suzuki@example.com>",
       "山田, 太郎 <taro@example.com>, 鈴木<suzuki@example.com>"},
      {"\"Taro \\\"山田\\\"\" <taro@example.com>", "X <taro@example.com>", "Taro \"山田\" <taro@example.com>"},
      {"taro@example.com (山田 太郎)", "taro@example.com (X)", "taro@example.com (山田 太郎)"},
      {"山田 <山田@example.com>", "X <山田@example.com>", "山田 <山田@example.com>"},
      {"Taro <taro@example.com>", "Taro <taro@example.com>", "Taro <taro@example.com>"},
  };
  // Each case runs under both code pages, since the bytes that the parser of quotes, commas and
  // brackets sees differ between them.
  for (const int codePage : {932, 65001}) {
    platform::SetActiveCodePage(codePage);
    for (const Case& c : cases) {
      TMailMessage m;
      m.Headers.AddString("From", platform::LocalText(c.value));
      const std::string built = m.BuildText();
      // From is the one header set, so it is the first line. "From: " is six characters, and the
      // length leaves out the same six.
      const std::string value = built.substr(6, built.find("\r\n") - 6);
      EXPECT_EQ(WordsMarked(value), platform::LocalText(c.marked)) << codePage << " " << c.value;
      EXPECT_EQ(DecodeHeader(value), platform::LocalText(c.decoded)) << codePage << " " << c.value;
    }
  }
  platform::SetActiveCodePage(0);
}

TEST(MailMessage, AssignCopiesEveryField) {
  TMailMessage a;
  a.Parse(Crlf("Subject: s\n\nbody\n"));
  a.Number = 4;
  a.Attachments = {"/x"};
  TMailMessage b;
  // Something for Assign to throw away: it has to replace the headers and not merge them.
  b.Headers.AddString("Old", "o");
  b.Assign(a);
  EXPECT_FALSE(b.Headers.Contains("Old"));
  EXPECT_EQ(b.GetHeader("subject"), "s");
  EXPECT_EQ(b.Text(), a.Text());
  EXPECT_EQ(b.Number, 4);
  EXPECT_EQ(b.Attachments, a.Attachments);
  EXPECT_EQ(b.Boundary, a.Boundary);
}

// --- POP3 ---------------------------------------------------------------------

class Pop3Dovecot : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each gets its own server with an empty mailbox.
  // After a skip the test body does not run, so it never meets the null pointer.
  void SetUp() override {
    if (!TDovecot::Available()) GTEST_SKIP() << "dovecot is not installed";
    dovecot_ = std::make_unique<TDovecot>();
  }
  // This sets the fields and does not connect, so a test can still change any of them before
  // Connect.
  void Configure(TgPOP3& client, const std::string& password = TDovecot::kPassword) const {
    client.Host = "127.0.0.1";
    client.Port = dovecot_->Port();
    client.UserId = TDovecot::kUser;
    client.Password = password;
    client.Timeout = 10;
  }
  std::unique_ptr<TDovecot> dovecot_;
};

TEST_F(Pop3Dovecot, LogsInCountsReadsAndDeletes) {
  // On the wire the server doubles the dot of each line that begins with one, and a lone "." ends
  // the message. The client has to undo the first without stopping at the second.
  dovecot_->Deliver("Subject: first\n\nhello\n.\n..two dots\n.three\n");
  dovecot_->Deliver("Subject: second\nX-Long: a\n b\n\nline 1\nline 2\nline 3\n");
  TgPOP3 pop(65536);
  Configure(pop);
  std::vector<std::string> log;
  pop.OnLog = [&](TgSocket&, const std::string& message) { log.push_back(message); };
  pop.Connect();
  EXPECT_EQ(pop.MailCount, 2);
  pop.Retrieve(1);
  EXPECT_EQ(pop.Message.GetHeader("Subject"), "first");
  EXPECT_EQ(pop.Message.Text(), "hello\r\n.\r\n..two dots\r\n.three\r\n");
  // Number tells the two reads apart: it is 0 after Retrieve and the number asked for after
  // RetrieveHeader.
  EXPECT_EQ(pop.Message.Number, 0);
  pop.RetrieveHeader(2);
  EXPECT_EQ(pop.Message.GetHeader("X-Long"), "a b");
  // The header read also brings the first line of the body and leaves the others.
  EXPECT_EQ(pop.Message.Text(), "line 1\r\n");
  EXPECT_EQ(pop.Message.Number, 2);
  // The server just marks the message here. POP3 removes it when the session ends with QUIT, so
  // the count is taken after Disconnect.
  pop.Delete(1);
  pop.Disconnect();
  EXPECT_EQ(dovecot_->MessageCount(), 1);
  bool passLogged = false;
  for (const std::string& line : log) {
    EXPECT_EQ(line.find(TDovecot::kPassword), std::string::npos) << line;
    // The command is logged without its argument. Finding "cmd>PASS" exactly proves that it was
    // logged at all; without this the check above would also pass on an empty log.
    passLogged = passLogged || line == "cmd>PASS";
  }
  EXPECT_TRUE(passLogged);
}

TEST_F(Pop3Dovecot, WrongPasswordAndMissingUser) {
  TgPOP3 pop(65536);
  Configure(pop, "wrong");
  try {
    pop.Connect();
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const EProtocolError& e) {
    // 500 stands for a refusal by the server; POP3 replies carry no number of their own.
    EXPECT_EQ(e.Code(), 500);
    EXPECT_EQ(e.Protocol(), "pop3");
  }
  EXPECT_FALSE(pop.Connected());
  pop.UserId.clear();
  // Without a user name and without a hook to supply it, Connect fails.
  EXPECT_THROW(pop.Connect(), EProtocolError);
  // The hooks may supply what is missing.
  pop.Password = "wrong";
  // The hook runs inside Connect, fills in the field and reports that through its argument.
  pop.OnUserIdNeeded = [&](bool& supplied) {
    pop.UserId = TDovecot::kUser;
    supplied = true;
  };
  int retries = 0;
  // The password is still wrong on the first try, so the login fails once; the hook corrects it
  // and asks for another try. The count of 1 shows that the second try succeeded.
  pop.OnLoginFailed = [&](bool& retry) {
    ++retries;
    pop.Password = TDovecot::kPassword;
    retry = true;
  };
  pop.Connect();
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(pop.Connected());
}

TEST_F(Pop3Dovecot, DeleteOnReadDeletesOnlyMessagesReadWhole) {
  TTempDir attachments;
  dovecot_->Deliver("Subject: plain\n\nx\n");
  dovecot_->Deliver(Multipart("multipart/mixed; boundary=q", "q",
                              {Base64Part("Content-Type: a/b; name=\"f.bin\"", "file bytes")}));
  TgPOP3 pop(65536);
  Configure(pop);
  pop.DeleteOnRead = true;
  // The first message has no attachment and does not need this folder. The second has one, cannot
  // save it and so fails.
  pop.AttachPath = attachments / "not-there";
  pop.Connect();
  pop.Retrieve(1);
  EXPECT_THROW(pop.Retrieve(2), EMailError);
  // The connection is still in step after the failure.
  pop.AttachPath = attachments.Path();
  // Turned off before the second read, so that the final count shows what the failed read did:
  // were message 2 deleted by it, none would be left.
  pop.DeleteOnRead = false;
  pop.Retrieve(2);
  ASSERT_EQ(pop.Message.Attachments.size(), 1u);
  EXPECT_EQ(ReadWholeFile(pop.Message.Attachments[0]), "file bytes");
  pop.Disconnect();
  EXPECT_EQ(dovecot_->MessageCount(), 1);
}

TEST_F(Pop3Dovecot, AMessageBeyondTheLimitFailsUnreadAndUndeletedAndClosesTheConnection) {
  TTempDir attachments;
  // 150000 bytes become 200000 characters of Base64, twice the limit set below.
  const std::string file(150000, 'f');
  dovecot_->Deliver("Subject: small\n\nx\n");
  dovecot_->Deliver(Multipart("multipart/mixed; boundary=q", "q",
                              {"Content-Type: text/plain\n\nsee the file",
                               Base64Part("Content-Type: a/b; name=\"big.bin\"", file)}));
  TgPOP3 pop(65536);
  Configure(pop);
  pop.AttachPath = attachments.Path();
  pop.DeleteOnRead = true;
  pop.MessageLimit = 100000;
  pop.Connect();
  pop.Retrieve(1);
  try {
    pop.Retrieve(2);
    ADD_FAILURE() << "a message beyond the limit was read";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Code(), 10040);
    EXPECT_STREQ(e.what(), "message too long");
  }
  // The failed read also clears what the message before it left: "small" had a Subject.
  EXPECT_FALSE(pop.Message.Headers.Contains("Subject"));
  EXPECT_TRUE(std::filesystem::is_empty(attachments.Path()));
  // The rest of the message is still on its way, so the connection cannot be used for another
  // command.
  EXPECT_FALSE(pop.Connected());
  // The next call does not take the rest of the message for its reply.
  EXPECT_THROW(pop.Retrieve(1), ESocketError);
  EXPECT_THROW(pop.RetrieveHeader(2), ESocketError);
  pop.Disconnect();
  // The session ended without QUIT, so not even the first message went;
  // under the real limit the large one reads whole.
  pop.MessageLimit = TgPOP3::kMessageLimit;
  pop.DeleteOnRead = false;
  pop.Connect();
  EXPECT_EQ(pop.MailCount, 2);
  pop.Retrieve(2);
  ASSERT_EQ(pop.Message.Attachments.size(), 1u);
  EXPECT_EQ(ReadWholeFile(pop.Message.Attachments[0]), file);
  pop.Disconnect();
  EXPECT_EQ(dovecot_->MessageCount(), 2);
}

// A login the scripted peer answers, before the first command it reads.
const std::string kPeerLogin = "[\"send\", \"+OK ready\\r\\n\"], [\"line\"], [\"send\", \"+OK\\r\\n\"], [\"line\"], "
                               "[\"send\", \"+OK\\r\\n\"], [\"line\"], [\"send\", \"+OK 1 99\\r\\n\"], [\"line\"]";

// The fields that kPeerLogin needs: the script sends a greeting and answers three commands without
// looking at them, so user and password can be anything. The last answer, "1 99", announces one
// message.
void ConfigureForPeer(TgPOP3& pop, const TPeer& peer) {
  pop.Host = "127.0.0.1";
  pop.Port = peer.Port();
  pop.UserId = "u";
  pop.Password = "p";
  pop.Timeout = 5;
}

TEST(Pop3Peer, AnEndlessMessageStopsAtTheLimitAndClosesTheConnection) {
  // The server never sends the "." line: lines without end, or one line
  // without end; one connection for each case, in turn.
  const std::string lines = "[" + kPeerLogin + ", [\"send\", \"+OK\\r\\nSubject: endless\\r\\n\\r\\n\"], "
                            "[\"send\", \"and more of it\\r\\n\", 1000000], [\"line\"]]";
  // Here no line end ever comes, so counting finished lines would not stop the read; the line
  // itself has to be limited.
  const std::string line = "[" + kPeerLogin + ", [\"send\", \"+OK\\r\\nSubject: endless\\r\\n\\r\\n\"], "
                           "[\"send\", \"x\", 3000000], [\"line\"]]";
  TPeer peer("[" + lines + ", " + lines + ", " + line + "]");
  struct Case {
    std::string name;
    std::function<void(TgPOP3&)> read;
    const char* message;
  };
  // The order has to match the scripts above, since the peer plays one for each connection: two
  // with endless lines, then the one with the endless line.
  const Case cases[] = {
      {"RETR", [](TgPOP3& pop) { pop.Retrieve(1); }, "message too long"},
      {"TOP", [](TgPOP3& pop) { pop.RetrieveHeader(1); }, "message too long"},
      {"a line without end", [](TgPOP3& pop) { pop.Retrieve(1); }, "line too long"},
  };
  for (const Case& c : cases) {
    TgPOP3 pop(65536);
    ConfigureForPeer(pop, peer);
    pop.DeleteOnRead = true;
    // "and more of it" with CR LF is 16 bytes, so the limit of 65536 is passed after about 4096 of
    // the million lines.
    pop.MessageLimit = 64 * 1024;
    pop.Connect();
    try {
      c.read(pop);
      ADD_FAILURE() << c.name << ": an endless message was read";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Code(), 10040) << c.name;
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    EXPECT_FALSE(pop.Message.Headers.Contains("Subject")) << c.name;
    EXPECT_FALSE(pop.Connected()) << c.name;
    EXPECT_THROW(pop.Delete(1), ESocketError) << c.name;
  }
  // DeleteOnRead was on for each read, and the peer still got no delete command.
  EXPECT_EQ(peer.Received().find("DELE"), std::string::npos);
}

TEST(Pop3Peer, TheLimitCountsTheTextAsHeld) {
  // What is held: the lines with CR LF, after the doubled "." is removed.
  const std::string held = "Subject: x\r\n\r\n.dot\r\nend\r\n";
  TPeer peer("[[" + kPeerLogin + ", [\"send\", \"+OK\\r\\nSubject: x\\r\\n\\r\\n..dot\\r\\nend\\r\\n.\\r\\n\"], "
             "[\"line\"], [\"send\", \"+OK\\r\\n\"]]]");
  // A message of exactly the limit is read; with one byte less allowed it fails.
  for (const size_t limit : {held.size(), held.size() - 1}) {
    TgPOP3 pop(65536);
    ConfigureForPeer(pop, peer);
    pop.MessageLimit = limit;
    pop.Connect();
    if (limit == held.size()) {
      pop.Retrieve(1);
      EXPECT_EQ(pop.Message.Text(), ".dot\r\nend\r\n");
    } else {
      EXPECT_THROW(pop.Retrieve(1), ESocketError);
    }
    pop.Disconnect();
  }
}

TEST(Pop3Peer, ACutConnectionIsAnErrorAndNothingIsParsed) {
  TPeer peer("[[" + kPeerLogin + ", [\"send\", \"+OK\\r\\nSubject: cut\\r\\n\\r\\nhalf a mess\"], [\"close\"]]]");
  TgPOP3 pop(65536);
  ConfigureForPeer(pop, peer);
  pop.DeleteOnRead = true;
  pop.Connect();
  EXPECT_EQ(pop.MailCount, 1);
  // The reply text is what follows "+OK ", and the mail count is its first number.
  EXPECT_EQ(pop.ReplyText, "1 99");
  // The server closes before the final ".", so what has arrived may be half a message. It must not
  // be parsed, and above all not deleted.
  EXPECT_THROW(pop.Retrieve(1), EProtocolError);
  EXPECT_FALSE(pop.Message.Headers.Contains("Subject"));
  EXPECT_EQ(peer.Received().find("DELE"), std::string::npos);
}

TEST(Pop3Peer, ARetrievedMessageReadsAsItsTextWouldParse) {
  // Lines as the server sends them, some holding a lone CR, and Base64 lines
  // whose groups run across line ends.
  const std::string message =
      "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "lone\rcr\r\nend\r\r\n..dot\r\n--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYW\r\nJjZ\r\nA=\r\n=YWJ\rj\r\n--b--\r\n";
  std::string json;
  // The peer's script is JSON, so CR, LF and quotes have to be escaped to reach it as part of a
  // string.
  for (char c : message) json += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '"' ? "\\\"" : std::string(1, c);
  // The server stuffs the line that begins with ".".
  const size_t dot = json.find("..dot");
  json.insert(dot, ".");
  TPeer peer("[[" + kPeerLogin + ", [\"send\", \"+OK\\r\\n" + json + ".\\r\\n\"], [\"line\"], [\"send\", \"+OK\\r\\n\"]]]");
  net_test::TTempDir folder;
  TgPOP3 pop(65536);
  ConfigureForPeer(pop, peer);
  // The two parses save into separate folders; in one folder the second a.bin would get a number.
  pop.AttachPath = folder.Path() + "/read";
  std::filesystem::create_directory(pop.AttachPath);
  pop.Connect();
  pop.Retrieve(1);
  pop.Disconnect();

  // The same text goes through Parse directly, without the doubled dot, and serves as the measure
  // for what was read from the server.
  TMailMessage parsed;
  parsed.AttachPath = folder.Path() + "/parsed";
  std::filesystem::create_directory(parsed.AttachPath);
  parsed.Parse(message);
  EXPECT_EQ(pop.Message.HeaderText(), parsed.HeaderText());
  EXPECT_EQ(pop.Message.BodyText(), parsed.BodyText());
  EXPECT_EQ(pop.Message.Text(), parsed.Text());
  // A lone CR ends a line just as CR LF does: "lone\rcr" gives two lines, and the extra CR after
  // "end" gives an empty one.
  EXPECT_EQ(pop.Message.Text(), "\r\nlone\r\ncr\r\nend\r\n\r\n..dot\r\n");
  ASSERT_EQ(pop.Message.Attachments.size(), 1u);
  ASSERT_EQ(parsed.Attachments.size(), 1u);
  // Joined across the line ends the Base64 reads "YWJjZA==YWJj": "abcd", padding, then "abc".
  // Padding in the middle does not end the decoding.
  EXPECT_EQ(ReadWholeFile(pop.Message.Attachments[0]), "abcdabc");
  EXPECT_EQ(ReadWholeFile(parsed.Attachments[0]), "abcdabc");
}

TEST(Pop3Peer, BareRepliesGiveEmptyTexts) {
  TPeer peer(
      "[[[\"send\", \"+OK\\r\\n\"], [\"line\"], [\"send\", \"+OK\\r\\n\"], [\"line\"], [\"send\", \"+OK\\r\\n\"], "
      "[\"line\"], [\"send\", \"+OK\\r\\n\"], [\"line\"], [\"send\", \"-ERR\\r\\n\"], [\"line\"], [\"send\", "
      "\"+OK\\r\\n\"]], [[\"send\", \"-ERR busy\\r\\n\"]], [[\"send\", \"* IMAP\\r\\n\"]]]");
  TgPOP3 pop(65536);
  pop.Host = "127.0.0.1";
  pop.Port = peer.Port();
  pop.UserId = "u";
  pop.Timeout = 5;
  pop.Connect();
  // The reply to the count holds no numbers, which reads as zero messages and not as an error.
  EXPECT_EQ(pop.MailCount, 0);
  EXPECT_EQ(pop.ReplyText, "");
  try {
    pop.Delete(1);
    ADD_FAILURE();
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 500);
    EXPECT_EQ(pop.ReplyText, "");
  }
  pop.Disconnect();
  // The peer's two remaining scripts: "-ERR busy" is a refusal and gives 500, while "* IMAP" is no
  // POP3 reply at all and gives 999.
  for (int code : {500, 999}) {
    try {
      pop.Connect();
      ADD_FAILURE();
    } catch (const EProtocolError& e) {
      EXPECT_EQ(e.Code(), code);
    }
  }
}

// --- SMTP ---------------------------------------------------------------------

// The data of each message the sink recorded, in order.
std::vector<std::string> DataOf(const std::string& record) {
  std::vector<std::string> data;
  // The mark looked for cannot occur inside a message's own text, because there the quotes are
  // written with a backslash.
  for (size_t at = record.find("\"data\": \""); at != std::string::npos; at = record.find("\"data\": \"", at + 1)) {
    std::string text;
    // The mark is nine characters long, and the text runs from behind it to the next quote that is
    // not escaped.
    for (size_t i = at + 9; i < record.size() && record[i] != '"'; ++i) {
      if (record[i] != '\\') {
        text += record[i];
        continue;
      }
      // Stepping onto the character after the backslash also keeps an escaped quote from ending
      // the loop.
      const char e = record[++i];
      if (e == 'r') text += '\r';
      else if (e == 'n') text += '\n';
      else if (e == 't') text += '\t';
      else if (e == 'u') {
        text += static_cast<char>(std::stoi(record.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else text += e;
    }
    data.push_back(text);
  }
  return data;
}

class SmtpSink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net_test::AiosmtpdAvailable()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is not installed";
  }
  static void Configure(TgSMTP& smtp, uint16_t port) {
    smtp.Host = "127.0.0.1";
    smtp.Port = port;
    smtp.Timeout = 10;
  }
  // A test may call this again without clearing the message; the new To then takes the place of
  // the old one.
  static void Address(TMailMessage& m, const std::string& to = "reader@example.test") {
    m.Headers.AddString("From", "writer@example.test");
    m.Headers.AddString("To", to);
  }
};

TEST_F(SmtpSink, BodyLinesThatLookLikeTheEndOrCommandsStayInTheMessage) {
  TSmtpSink sink;
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  Address(smtp.Message);
  smtp.Message.Headers.AddString("Subject", "dots");
  // Sent as they are, the second line would end the data and RSET would be run as a command. The
  // lone CR, the lone LF and the last line without an end test what is made of line ends.
  smtp.Message.SetText("first\r\n.\r\nRSET\r\n..two\r\nlone\rcr\nlf\r\n.");
  smtp.SendMessage();
  // A second message on the same connection shows that client and server agree on where the first
  // one ended.
  smtp.Message.SetText("second");
  smtp.SendMessage();
  smtp.Disconnect();
  const std::vector<std::string> data = DataOf(sink.Received());
  ASSERT_EQ(data.size(), 2u) << sink.Received();
  const std::string body = data[0].substr(data[0].find("\r\n\r\n") + 4);
  // "lone\rcr\nlf" arrives as three lines, the final "." gets the line end it lacked, and the
  // empty line after it is what each message sent here ends with.
  EXPECT_EQ(body, "first\r\n.\r\nRSET\r\n..two\r\nlone\r\ncr\r\nlf\r\n.\r\n\r\n");
  EXPECT_NE(sink.Received().find("\"from\": \"writer@example.test\", \"to\": [\"reader@example.test\"]"),
            std::string::npos);
}

TEST_F(SmtpSink, TheServerReceivesEveryLineAsWritten) {
  // Long lines around the size of one write: one that fits, one beyond it
  // (written from where it is) that also begins with ".", and many short
  // stuffed lines that fill several writes. (A server may refuse lines
  // beyond 1000 bytes; this one takes them.)
  const std::string longDot = "." + std::string(200000, 'y');
  std::string manyDots;
  for (int i = 0; i < 20000; ++i) manyDots += ".line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::string body;  // as the server has it after the unstuffing, before the empty last line
  };
  const Case cases[] = {
      {"leading dots", ".one\r\n..two\r\n...\r\n", ".one\r\n..two\r\n...\r\n"},
      {"lone dots", ".\r\nmiddle\r\n.", ".\r\nmiddle\r\n.\r\n"},
      {"line ends", "a\rb\nc\r\n\r\rd\n\ne", "a\r\nb\r\nc\r\n\r\n\r\nd\r\n\r\ne\r\n"},
      {"long lines", std::string(1000, 'x') + "\n" + longDot + "\r\n" + std::string(300000, 'z'),
       std::string(1000, 'x') + "\r\n" + longDot + "\r\n" + std::string(300000, 'z') + "\r\n"},
      {"many writes", manyDots, manyDots},
      {"empty", "", ""},
  };
  // The sink has to be told to take long lines, since some of these cases go far beyond the usual
  // limit.
  TSmtpSink sink(net_test::TSmtpSinkOptions{.Maildir = "", .Reject = {}, .Forward = {}, .MultiLine = false, .LongLines = true});
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  for (const Case& c : cases) {
    smtp.Message.Clear();
    Address(smtp.Message);
    smtp.Message.SetText(c.text);
    smtp.SendMessage();
  }
  smtp.Disconnect();
  const std::vector<std::string> data = DataOf(sink.Received());
  ASSERT_EQ(data.size(), std::size(cases));
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t split = data[i].find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << cases[i].name;
    // EXPECT_TRUE on a comparison, because EXPECT_EQ would print texts of several hundred thousand
    // bytes on a failure.
    EXPECT_TRUE(data[i].substr(split + 4) == cases[i].body + "\r\n") << cases[i].name;
  }
}

TEST_F(SmtpSink, AttachmentsGoOutInBase64LinesOf76) {
  // More bytes than one block of the encoder, and no whole number of lines.
  std::string bytes;
  // 150001 bytes give 50001 groups of four, 200004 characters: 2631 full lines of 76 and one of 48
  // that ends in padding.
  for (int i = 0; i < 150001; ++i) bytes += static_cast<char>((i * 7919) >> 3);
  TTempDir dir;
  WriteWholeFile(dir / "data.bin", bytes);
  TSmtpSink sink;
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  Address(smtp.Message);
  smtp.Message.SetText(".see the file\r\n");
  smtp.Message.Attachments = {dir / "data.bin"};
  smtp.SendMessage();
  smtp.Disconnect();
  const std::vector<std::string> data = DataOf(sink.Received());
  ASSERT_EQ(data.size(), 1u);
  const std::string& message = data[0];
  const std::string boundary = "--" + smtp.Message.Boundary;
  const std::string head = "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const size_t from = message.find(head);
  const size_t to = message.find("\r\n" + boundary + "--\r\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The text already ends with a line end, so the next delimiter follows at once, without an empty
  // line between. The dot at its start has to arrive single.
  EXPECT_NE(message.find(boundary + "\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\n.see the file\r\n" +
                         boundary + "\r\n"),
            std::string::npos);
  std::string expected;
  const std::string encoded = Base64Encode(bytes);
  for (size_t at = 0; at < encoded.size(); at += 76) expected += encoded.substr(at, 76) + "\r\n";
  // The search for the closing delimiter began at the CR LF before it. That CR LF belongs to the
  // last Base64 line, hence the two bytes more.
  EXPECT_TRUE(message.substr(from + head.size(), to + 2 - from - head.size()) == expected);
  EXPECT_EQ(message.substr(to), "\r\n" + boundary + "--\r\n\r\n");
}

TEST_F(SmtpSink, TheEnvelopeTakesTheAddressesAndTheHeadersKeepTheText) {
  struct Case {
    std::string from;
    std::string to;
    std::string envelope;  // as the sink records it
  };
  // Commas inside quotes or parentheses separate nothing, a group gives its members, and an empty
  // From goes out as the empty sender "<>". The headers have to arrive exactly as set, with the
  // blanks around the last To.
  const Case cases[] = {
      {"Writer <writer@example.test>", "Reader <reader@example.test>",
       R"("from": "writer@example.test", "to": ["reader@example.test"])"},
      {"\"Doe, Jane\" <writer@example.test> (office)", "a@example.test, \"Doe, John\" <b@example.test>,(c, d) c@example.test",
       R"("from": "writer@example.test", "to": ["a@example.test", "b@example.test", "c@example.test"])"},
      {"writer@example.test", "team: a@example.test, <b@example.test>;",
       R"("from": "writer@example.test", "to": ["a@example.test", "b@example.test"])"},
      {"", " reader@example.test ", R"("from": "<>", "to": ["reader@example.test"])"},
  };
  TSmtpSink sink(net_test::TSmtpSinkOptions{.Maildir = "", .Reject = {}, .Forward = {}, .MultiLine = false, .LongLines = true});
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  for (const Case& c : cases) {
    smtp.Message.Clear();
    smtp.Message.Headers.AddString("From", c.from);
    smtp.Message.Headers.AddString("To", c.to);
    smtp.SendMessage();
  }
  // A To without any address is refused before the transaction begins.
  for (const std::string to : {"", " , ;", "(nobody)", "undisclosed-recipients:;"}) {
    smtp.Message.Clear();
    smtp.Message.Headers.AddString("From", "writer@example.test");
    smtp.Message.Headers.AddString("To", to);
    EXPECT_THROW(smtp.SendMessage(), EMailError) << to;
  }
  smtp.Disconnect();
  const std::string record = sink.Received();
  const std::vector<std::string> data = DataOf(record);
  // The count also shows that none of the refused messages reached the server.
  ASSERT_EQ(data.size(), std::size(cases)) << record;
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_NE(record.find(cases[i].envelope), std::string::npos) << cases[i].to << "\n" << record;
    // A CR LF is put in front so that the first header is found by the same search as the others,
    // and the last header keeps its own line end.
    const std::string header = "\r\n" + data[i].substr(0, data[i].find("\r\n\r\n") + 2);
    EXPECT_NE(header.find("\r\nTo: " + cases[i].to + "\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nFrom: " + cases[i].from + "\r\n"), std::string::npos) << header;
  }
}

TEST_F(SmtpSink, DisplayNamesBeyondAsciiGoOutEncodedAndTheEnvelopeTakesTheBareAddresses) {
  TSmtpSink sink;
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  const int codePages[] = {932, 65001};
  for (const int codePage : codePages) {
    platform::SetActiveCodePage(codePage);
    smtp.Message.Clear();
    // LocalText converts to the active code page, so that has to be set before the headers are.
    smtp.Message.Headers.AddString("From", platform::LocalText("\"山田 太郎\" <taro@example.com>"));
    smtp.Message.Headers.AddString("To", platform::LocalText("鈴木 花子 <hanako@example.com>"));
    smtp.SendMessage();
  }
  platform::SetActiveCodePage(0);
  smtp.Disconnect();
  const std::string record = sink.Received();
  const std::vector<std::string> data = DataOf(record);
  ASSERT_EQ(data.size(), std::size(codePages)) << record;
  const std::string envelope = R"("from": "taro@example.com", "to": ["hanako@example.com"])";
  // First and last place differ just when the envelope is recorded more than once, so both
  // messages had the bare addresses.
  EXPECT_NE(record.find(envelope), record.rfind(envelope)) << record;
  for (const std::string& message : data) {
    const std::string header = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
    const size_t from = header.find("\r\nFrom: ");
    const size_t to = header.find("\r\nTo: ");
    ASSERT_NE(from, std::string::npos) << header;
    ASSERT_NE(to, std::string::npos) << header;
    // "\r\nFrom: " is eight characters and "\r\nTo: " six. The search for the end starts two
    // later, past the CR LF in front, which it would find otherwise.
    EXPECT_EQ(WordsMarked(header.substr(from + 8, header.find("\r\n", from + 2) - from - 8)), "X <taro@example.com>");
    EXPECT_EQ(WordsMarked(header.substr(to + 6, header.find("\r\n", to + 2) - to - 6)), "X <hanako@example.com>");
  }
}

TEST_F(SmtpSink, MultiLineRepliesForwardedRecipientsAndRsetAfterARefusal) {
  TSmtpSink sink({.Maildir = "", .Reject = {"nobody@example.test"}, .Forward = {"away@example.test"}, .MultiLine = true});
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  smtp.Connect();
  Address(smtp.Message, "nobody@example.test");
  try {
    smtp.SendMessage();
    ADD_FAILURE() << "a refused recipient was accepted";
  } catch (const EProtocolError& e) {
    // The code of the refusal reaches the caller, and the text of the reply is kept without it.
    EXPECT_EQ(e.Code(), 550);
    EXPECT_EQ(smtp.ReplyText, "No such user here");
  }
  // Without RSET the server would answer the next MAIL FROM with 503.
  Address(smtp.Message, "away@example.test");
  smtp.SendMessage();
  EXPECT_EQ(smtp.ReplyCode, 250);
  Address(smtp.Message);
  smtp.SendMessage();
  smtp.Disconnect();
  // Three were sent and the first was refused.
  EXPECT_EQ(DataOf(sink.Received()).size(), 2u);
}

TEST_F(SmtpSink, ABadMessageFailsBeforeMailFromAndTheConnectionGoesOn) {
  TSmtpSink sink;
  TgSMTP smtp(65536);
  Configure(smtp, sink.Port());
  std::string sent;
  smtp.OnLog = [&](TgSocket&, const std::string& message) {
    // The commands are collected without their "cmd>" mark, so the test can see which of them went
    // out.
    if (message.rfind("cmd>", 0) == 0) sent += message.substr(4) + "\n";
  };
  smtp.Connect();
  Address(smtp.Message);
  smtp.Message.Headers.AddString("Subject", "x\r\nBcc: victim@example.test");
  EXPECT_THROW(smtp.SendMessage(), EMailError);
  smtp.Message.Clear();
  // The value tries to end the address and the line and to begin a command of its own, so it has
  // to be refused before it becomes part of RCPT TO.
  Address(smtp.Message, "reader@example.test>\r\nRCPT TO:<victim@example.test");
  EXPECT_THROW(smtp.SendMessage(), EMailError);
  smtp.Message.Clear();
  Address(smtp.Message);
  smtp.Message.Attachments = {"/nonexistent/attachment.bin"};
  EXPECT_THROW(smtp.SendMessage(), EMailError);
  // Each of the three failed while the message was being built, so the server has no transaction
  // to give up and the next message can follow directly.
  EXPECT_EQ(sent.find("MAIL FROM"), std::string::npos) << sent;
  smtp.Message.Attachments.clear();
  smtp.SendMessage();
  smtp.Disconnect();
  const std::string record = sink.Received();
  EXPECT_EQ(DataOf(record).size(), 1u);
  EXPECT_EQ(record.find("victim"), std::string::npos);
}

TEST(MailRoundTrip, ALargeMessageComesBackAsItWasSentHeldOnce) {
  // This test uses both servers and belongs to neither fixture, so it asks for each of them
  // itself.
  if (!TDovecot::Available()) GTEST_SKIP() << "dovecot is not installed";
  if (!net_test::AiosmtpdAvailable()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is not installed";
  TDovecot dovecot;
  // The sink delivers into the folder that Dovecot serves, which closes the circle from SMTP to
  // POP3.
  TSmtpSink sink(net_test::TSmtpSinkOptions{.Maildir = dovecot.Maildir(), .Reject = {}, .Forward = {}, .MultiLine = false});
  // Lines of every kind a server takes: up to 998 bytes.
  std::string block = ".\r\n..two dots\r\n" + std::string(998, 'w') + "\r\n." + std::string(997, 'd') + "\r\n";
  // Every third short line begins with a dot, so lines with and without a doubled dot alternate
  // across all the writes.
  for (int i = 0; i < 50; ++i) block += (i % 3 == 0 ? "." : "") + std::string("line ") + std::to_string(i) + "\r\n";
  std::string text;
  while (text.size() < (size_t{16} << 20)) text += block;

  TgSMTP smtp(65536);
  smtp.Host = "127.0.0.1";
  smtp.Port = sink.Port();
  smtp.Timeout = 30;
  smtp.Connect();
  smtp.Message.Headers.AddString("From", "writer@example.test");
  smtp.Message.Headers.AddString("To", "reader@example.test");
  smtp.Message.SetText(text);
  smtp.SendMessage();
  smtp.Disconnect();

  // The client connects after the sending is done: a POP3 session shows the mailbox as it was at
  // login.
  TgPOP3 pop(65536);
  pop.Host = "127.0.0.1";
  pop.Port = dovecot.Port();
  pop.UserId = TDovecot::kUser;
  pop.Password = TDovecot::kPassword;
  pop.Timeout = 30;
  pop.Connect();
  ASSERT_EQ(pop.MailCount, 1);
  pop.Retrieve(1);
  pop.Disconnect();
  // The data ends with an empty line before its ".".
  EXPECT_TRUE(pop.Message.Text() == text + "\r\n") << pop.Message.Text().size() << " " << text.size();
  // A single-part text is its body, not a copy of it.
  EXPECT_TRUE(pop.Message.TextIsBody());
  // Equal addresses and not just equal contents: the text and the body share one piece of memory.
  EXPECT_EQ(pop.Message.Text().data(), pop.Message.BodyText().data());
}

TEST(MailMessage, ASingleTextIsItsBodyUntilItIsReplaced) {
  TMailMessage m;
  m.Parse(Crlf("Subject: s\n\nbody\n"));
  TMailMessage copy;
  copy.Assign(m);
  // The new text has to part from the body: neither the body of this message nor the text of its
  // copy may change with it.
  m.SetText("new text");
  EXPECT_EQ(m.Text(), "new text");
  EXPECT_EQ(m.BodyText(), "body\r\n");
  EXPECT_EQ(copy.Text(), "body\r\n");
  // A build replaces the body lines, not the text they were.
  copy.BuildText();
  EXPECT_EQ(copy.Text(), "body\r\n");
  EXPECT_EQ(copy.BodyText(), "body\r\n");
}

TEST(SmtpPeer, GreetingRefusedAndBareReplies) {
  TPeer refusing("[[[\"send\", \"421 too busy\\r\\n\"], [\"line\"]]]");
  TgSMTP smtp(65536);
  smtp.Host = "127.0.0.1";
  smtp.Port = refusing.Port();
  smtp.Timeout = 5;
  try {
    smtp.Connect();
    ADD_FAILURE();
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code(), 421);
    // The text of the error is the reply without its code.
    EXPECT_EQ(e.what(), std::string("too busy"));
  }
  EXPECT_FALSE(smtp.Connected());

  TPeer bare(
      "[[[\"send\", \"220\\r\\n\"], [\"line\"], [\"send\", \"250\\r\\n\"], [\"line\"], [\"send\", \"250\\r\\n\"], "
      "[\"line\"], [\"send\", \"25\\r\\n\"], [\"line\"], [\"close\"]]]");
  smtp.Port = bare.Port();
  // The same client connects again after the refusal. A greeting and a reply made of the code
  // alone are enough.
  smtp.Connect();
  EXPECT_EQ(smtp.ReplyText, "");
  smtp.Message.Headers.AddString("From", "a@example.test");
  smtp.Message.Headers.AddString("To", "b@example.test");
  try {
    smtp.SendMessage();
    ADD_FAILURE();
  } catch (const EProtocolError& e) {
    // "25" is too short for a reply code, so the answer to RCPT counts as unreadable and gives
    // 999.
    EXPECT_EQ(e.Code(), 999);
  }
  // RSET went out after the refusal of RCPT.
  EXPECT_NE(bare.Received().find("RSET\r\n"), std::string::npos) << bare.Received();

  // A multi-line reply that never ends is cut at the line limit.
  TPeer endless(R"([[["send","220-a greeting that goes on and on and on and on and on\r\n",20000],["sleep",5]]])");
  // The "-" after 220 says that more lines follow. With 20000 of them and no last one, waiting for
  // the end would keep the client collecting.
  smtp.Port = endless.Port();
  try {
    smtp.Connect();
    ADD_FAILURE();
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Code(), 10040);
    EXPECT_STREQ(e.what(), "reply too long");
  }
  // The code of the failure also stays on the client after the exception is gone.
  EXPECT_EQ(smtp.LastErrorCode, 10040u);
}

}  // namespace
