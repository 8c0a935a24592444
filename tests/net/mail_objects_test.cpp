// The Mail, POP3 and SMTP classes as scripts use them, run through the
// component against Dovecot and an aiosmtpd server that delivers into the
// Maildir Dovecot serves, and against the scripted peer for a server that
// cuts the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "support/base64.h"
#include "tests/net/net_servers.h"
#include "tests/objects/core_scripts.h"

namespace {

using net_test::Fill;
using net_test::ReadWholeFile;
using net_test::TDovecot;
using net_test::TPeer;
using net_test::TSmtpSink;
using net_test::TTempDir;
using net_test::WriteWholeFile;

class MailObjects : public core_test::ComponentScriptTest {
 protected:
  ~MailObjects() override { platform::SetActiveCodePage(0); }
};

TEST_F(MailObjects, MailHeadersAreMembersAndTheRestAreProperties) {
  EXPECT_EQ(Output(R"(
    m = new Mail(1, 2);
    print([m.number, m.length, m.header, m.body, m.message, m.attachments.count].join('|'), "\n");
    try { m.Subject; } catch (e) { print(e, "\n"); }
    try { m['Subject']; } catch (e) { print(e, "\n"); }
    m.subject = 'first'; m.Subject = 'Hello'; m['X-Count'] = 5;
    print(m.SUBJECT, ' ', m['x-count'], ' ', (typeof m['X-Count']), ' ', m.hasKey('subject'), "\n");
    names = []; for (k in m) names.push(k); print(names.length, ' ', (',' + names.join(',') + ',').indexOf(',Subject,') >= 0, (',' + names.join(',') + ',').indexOf(',X-Count,') >= 0, "\n");
    m.message = 'body text';
    print(m.message, ' ', (typeof m.clear), "\n");
    try { m.number = 4; } catch (e) { print(e, "\n"); }
    m.removeKey('X-Count'); print(m.hasKey('x-count'), "\n");
    m.attachments.add('/some/file');
    m.clear();
    print([m.hasKey('Subject'), m.message, m.attachments.count].join('|'), "\n");
  )"),
            "0|0||||0\nENameError\nEKeyError\nHello 5 string true\n2 truetrue\nbody text function\n"
            "EPropertyError\nfalse\nfalse||0\n");
  EXPECT_EQ(Output("m = new Mail(); m.Subject;"), "|Exception: ENameError => Subject\n");
  EXPECT_EQ(Output("m = new Mail(); m['To'];"), "|Exception: EKeyError => To\n");
}

TEST_F(MailObjects, EveryFailureIsTheMethodsFixedMessage) {
  const std::string refused = std::to_string(net_test::FreePort());
  TPeer cutting("[[[\"send\", \"+OK hi\\r\\n\"], [\"close\"]]]");
  struct Case {
    std::string call;
    std::string message;
  };
  const Case cases[] = {
      {"p = new POP3(); p.port = " + refused + "; p.userid = 'u'; p.connect()", "POP3.connect"},
      {"p = new POP3(); p.port = " + std::to_string(cutting.Port()) + "; p.connect()", "POP3.connect"},
      {"p = new POP3(); p.port = " + std::to_string(cutting.Port()) + "; p.userid = 'u'; p.open()",
       "POP3.connect"},
      {"new POP3().getMail(1)", "POP3.getMail"},
      {"new POP3().getSummary(1)", "POP3.getSummary"},
      {"new POP3().delete(1)", "POP3.delete"},
      {"s = new SMTP(); s.host = '127.0.0.1'; s.port = " + refused + "; s.connect()", "SMTP.connect"},
      {"s = new SMTP(); s.mail.From = 'a@example.test'; s.sendMail()", "SMTP.sendMail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Output("p = 0; " + c.call + ";"), "|Exception: ESocketError => " + c.message + "\n") << c.call;
  }
  // A method without its argument does nothing; disconnect without a connection is no failure.
  EXPECT_EQ(Output("p = new POP3(); print(p.getMail(), p.delete()); p.disconnect(); new SMTP().close(); print('ok');"),
            "undefinedundefinedok");
}

TEST_F(MailObjects, BothClientsKeepHostPortAndTimeoutAndThePortWrapsAtSixteenBits) {
  for (const std::string cls : {"POP3", "SMTP"}) {
    EXPECT_EQ(Output("c = new " + cls + "(); c.host = 'mail.example.test'; c.port = 65536; wrapped = c.port;"
                     " c.port = 70000; c.timeout = 5;"
                     " print(c.host, ' ', wrapped, ' ', c.port, ' ', c.timeout, ' ', c.mail === c.mail);"),
              "mail.example.test 0 4464 5 true")
        << cls;
  }
}

// Dovecot for reading, an aiosmtpd server that delivers into its Maildir
// for sending.
class MailServers : public MailObjects {
 protected:
  void SetUp() override {
    if (!TDovecot::Available()) GTEST_SKIP() << "dovecot is not installed";
    if (!net_test::AiosmtpdAvailable()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is not installed";
    dovecot_ = std::make_unique<TDovecot>();
    sink_ = std::make_unique<TSmtpSink>(net_test::TSmtpSinkOptions{.Maildir = dovecot_->Maildir(), .Reject = {}, .Forward = {}, .MultiLine = false});
  }
  std::string Script(const std::string& text) {
    return Fill(text, {{"$POP3", "p = new POP3(); p.host = '127.0.0.1'; p.port = " + std::to_string(dovecot_->Port()) +
                                     "; p.userid = '" + TDovecot::kUser + "'; p.password = '" + TDovecot::kPassword +
                                     "'; p.timeout = 10;"},
                       {"$SMTP", "s = new SMTP(); s.host = '127.0.0.1'; s.port = " + std::to_string(sink_->Port()) +
                                     "; s.timeout = 10;"},
                       {"$DIR", dir_.Path()}});
  }
  TTempDir dir_;
  std::unique_ptr<TDovecot> dovecot_;
  std::unique_ptr<TSmtpSink> sink_;
};

TEST_F(MailServers, ReadingAMailbox) {
  dovecot_->Deliver("From: a@example.test\nSubject: plain one\n\nfirst line\n.\n..two\n");
  dovecot_->Deliver("From: b@example.test\nSubject: with file\nContent-Type: multipart/mixed;\n boundary=\"=_fold\"\n\n"
                    "--=_fold\nContent-Type: text/plain\n\nsee attached\n--=_fold\nContent-Type: application/pdf; "
                    "name=\"report.pdf\"\nContent-Transfer-Encoding: base64\n\n" + Base64Encode("%PDF bytes") +
                    "\n--=_fold--\n");
  dovecot_->Deliver("Subject: third\n\nx\n");
  EXPECT_EQ(Output(Script(R"(
    q = new POP3(); print([q.port, q.timeout, q.deleteOnRead, q.mailCount, q.host, q.userid, q.attachPath].join('|'), "\n");
    $POP3
    p.attachPath = '$DIR';
    p.connect();
    print(p.mailCount, ' ', p.length, "\n");
    m = p.getSummary(2);
    print(m.number, ' ', m.Subject, ' ', m === p.mail, "\n");
    m = p.getMail(1);
    print(m.number, ' ', m.subject, ' ', m.attachments.count, "\n");
    print(m.message);
    print(m.header.indexOf("Subject: plain one\n") >= 0, ' ', m.body, "\n");
    a = m.message; m.message = 'new'; print(a.length, ' ', m.message, ' ', m.body.length, "\n");
    names = []; for (k in m) names.push(k); print(names.length, ' ', (',' + names.join(',') + ',').indexOf(',From,') >= 0, (',' + names.join(',') + ',').indexOf(',Subject,') >= 0, "\n");
    m = p.getMail(2);
    print(m.message.length, ' ', m.attachments.count, ' ', m.attachments[0], "\n");
    p.deleteOnRead = true;
    p.getMail(3);
    p.delete(1);
    p.disconnect();
  )")),
            "110|30|false|0|||\n3 3\n2 with file true\n0 plain one 0\nfirst line\n.\n..two\n"
            "true first line\n.\n..two\n\n22 new 22\n2 truetrue\n16 1 " + dir_.Path() + "/report.pdf\n");
  EXPECT_EQ(ReadWholeFile(dir_ / "report.pdf"), "%PDF bytes");
  EXPECT_EQ(dovecot_->MessageCount(), 1);
}

TEST_F(MailServers, LoginFailures) {
  EXPECT_EQ(Output(Script("$POP3 p.password = 'wrong'; p.connect();")), "|Exception: ESocketError => POP3.connect\n");
  EXPECT_EQ(Output(Script("$POP3 p.userid = ''; p.connect();")), "|Exception: ESocketError => POP3.connect\n");
  EXPECT_EQ(Output(Script("$POP3 p.connect(); try { p.getMail(9); } catch (e) { print(e); } p.getSummary(10);")),
            "ESocketError|Exception: ESocketError => POP3.getSummary\n");
}

TEST_F(MailServers, SendingWithAndWithoutAttachments) {
  WriteWholeFile(dir_ / "notes.txt", "notes\n");
  EXPECT_EQ(Output(Script(R"(
    t = new SMTP(); print(t.port, ' ', t.timeout, ' ', t.host, "\n");
    $SMTP
    s.open();
    m = s.mail;
    m.From = 'writer@example.test'; m.To = 'reader@example.test'; m.Subject = 'no files';
    m.message = "line one\n.\nQUIT\nlast";
    s.sendMail();
    m.Subject = 'one file';
    m.attachments.add('$DIR/notes.txt');
    s.sendMail();
    s.close();
    print('sent');
  )")),
            "25 30 \nsent");
  std::filesystem::create_directory(dir_ / "in");
  EXPECT_EQ(Output(Script(R"(
    $POP3 p.attachPath = '$DIR/in'; p.connect();
    a = p.getMail(1); print(a.Subject, '|', a.From, '|', a.message, '|', a['MIME-Version'], "\n");
    b = p.getMail(2); print(b.Subject, '|', b.message, '|', b.attachments.count, "\n");
  )")),
            "no files|writer@example.test|line one\n.\nQUIT\nlast\n\n|1.0\none file|\nline one\n.\nQUIT\nlast\n|1\n");
  EXPECT_EQ(ReadWholeFile(dir_ / "in/notes.txt"), "notes\n");
}

TEST_F(MailServers, InjectedHeadersAreRefusedAndNothingIsSent) {
  EXPECT_EQ(Output(Script(R"(
    $SMTP s.connect();
    m = s.mail; m.From = 'writer@example.test'; m.To = 'reader@example.test';
    m.Subject = "hello\r\nBcc: victim@example.test";
    try { s.sendMail(); } catch (e) { print(e, "\n"); }
    m.Subject = 'fine'; m.To = "reader@example.test>\r\nRCPT TO:<victim@example.test";
    try { s.sendMail(); } catch (e) { print(e, "\n"); }
    m['Bad Name'] = 'x'; m.To = 'reader@example.test';
    try { s.sendMail(); } catch (e) { print(e, "\n"); }
    m.removeKey('Bad Name');
    s.sendMail();
    s.disconnect();
  )")),
            "ESocketError\nESocketError\nESocketError\n");
  EXPECT_EQ(sink_->Received().find("victim"), std::string::npos);
  EXPECT_EQ(dovecot_->MessageCount(), 1);
  EXPECT_EQ(Output(Script("$SMTP s.connect(); s.mail.Subject = \"a\\nb\"; s.sendMail();")),
            "|Exception: ESocketError => SMTP.sendMail\n");
}

TEST_F(MailServers, DebugShowsTheConversationButNeverThePassword) {
  platform::SetActiveCodePage(65001);
  dovecot_->Deliver("Subject: seen\n\nx\n");
  Output(Script(R"(
    $POP3 p.debug = true; p.connect(); p.getMail(1); p.close();
    $SMTP s.debug = true; s.connect();
    s.mail.From = 'writer@example.test'; s.mail.To = 'reader@example.test'; s.mail.Subject = 'logged';
    s.sendMail(); s.close();
    q = new POP3(); print(q.debug, "\n");
  )"));
  auto has = [&](const std::string& entry) { return std::find(out.begin(), out.end(), entry) != out.end(); };
  for (const char* entry : {"nfo>loginします", "cmd>USER reader", "cmd>PASS", "res>+OK Logged in.", "nfo>メール取得終了",
                            "nfo>logoutします", "cmd>MAIL FROM:<writer@example.test>", "cmd>Subject: logged",
                            "nfo>メールの送信を終了しました", "false"}) {
    EXPECT_TRUE(has(entry)) << entry;
  }
  for (const std::string& entry : out) EXPECT_EQ(entry.find(TDovecot::kPassword), std::string::npos) << entry;
}

TEST_F(MailServers, AttachmentNamesFromTheSenderStayInTheFolder) {
  std::filesystem::create_directory(dir_ / "in");
  WriteWholeFile(dir_ / "in/script.jvs", "keep");
  std::string parts;
  for (const char* name : {"../../escape.txt", "script.jvs", "..", "/etc/passwd"}) {
    parts += "--b\nContent-Type: application/octet-stream; name=\"" + std::string(name) +
             "\"\nContent-Transfer-Encoding: base64\n\n" + Base64Encode(name) + "\n";
  }
  dovecot_->Deliver("Subject: names\nContent-Type: multipart/mixed; boundary=b\n\n" + parts + "--b--\n");
  EXPECT_EQ(Output(Fill(Script(R"(
    $POP3 p.attachPath = '$DIR/in'; p.connect();
    a = p.getMail(1).attachments;
    for (i = 0; i < a.count; i++) print(a[i].indexOf('$DIR/in/') == 0 ? a[i].substring($LEN) : 'elsewhere', "\n");
  )"),
                        {{"$LEN", std::to_string(dir_.Path().size() + 4)}})),
            ".._.._escape.txt\nscript (2).jvs\nelsewhere\n_etc_passwd\n");
  EXPECT_EQ(ReadWholeFile(dir_ / "in/script.jvs"), "keep");
  EXPECT_EQ(ReadWholeFile(dir_ / "in/script (2).jvs"), "script.jvs");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.Path()).parent_path() / "escape.txt"));
}

TEST_F(MailServers, AnAttachmentThatCannotBeSavedKeepsTheMessage) {
  dovecot_->Deliver("Subject: file\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: a/b; "
                    "name=\"x.bin\"\nContent-Transfer-Encoding: base64\n\neHl6\n--b--\n");
  EXPECT_EQ(Output(Script(R"(
    $POP3 p.attachPath = '$DIR/no/such/folder'; p.deleteOnRead = true; p.connect();
    try { p.getMail(1); } catch (e) { print(e, "\n"); }
    p.disconnect();
  )")),
            "ESocketError\n");
  EXPECT_EQ(dovecot_->MessageCount(), 1);
}

TEST(MailPeer, ACutConnectionFailsTheReadAndDeletesNothing) {
  const std::string login = "[\"send\", \"+OK ready\\r\\n\"], [\"line\"], [\"send\", \"+OK\\r\\n\"], [\"line\"], "
                            "[\"send\", \"+OK\\r\\n\"], [\"line\"], [\"send\", \"+OK 1 99\\r\\n\"], [\"line\"]";
  TPeer peer("[[" + login + ", [\"send\", \"+OK\\r\\nSubject: cut\\r\\n\\r\\npartial bo\"], [\"close\"]]]");
  TJorvel jorvel;
  std::vector<std::string> out;
  jorvel.SetOnStdout([&](TJorvel&, const std::string& text) { out.push_back(text); });
  ASSERT_TRUE(jorvel.Compile("p = new POP3(); p.host = '127.0.0.1'; p.port = " + std::to_string(peer.Port()) +
                             "; p.userid = 'u'; p.password = 'p'; p.deleteOnRead = true; p.connect();"
                             "try { p.getMail(1); } catch (e) { print(e, ' ', p.mail.hasKey('Subject')); }"));
  jorvel.RunValues({});
  std::string printed;
  for (const std::string& entry : out) printed += entry;
  EXPECT_EQ(printed, "ESocketError false");
  EXPECT_EQ(peer.Received().find("DELE"), std::string::npos) << peer.Received();
}

TEST_F(MailServers, JapaneseSubjectsBothWaysInBothCodePages) {
  struct Case {
    int codePage;
    std::string subject;  // 日本語 in the code page
  };
  const Case cases[] = {{932, "\x93\xfa\x96\x7b\x8c\xea"}, {65001, "日本語"}};
  for (const Case& c : cases) {
    platform::SetActiveCodePage(c.codePage);
    const int before = dovecot_->MessageCount();
    EXPECT_EQ(Output(Fill(Script(R"(
      $SMTP s.connect();
      m = s.mail; m.From = 'writer@example.test'; m.To = 'reader@example.test';
      m.Subject = 'JP';
      s.sendMail();
      m.Subject = new Base64().encodeHeader('JP');
      s.sendMail();
      s.disconnect();
      print('sent');
    )"),
                          {{"'JP'", "'" + c.subject + "'"}})),
              "sent")
        << c.codePage;
    const std::string script = Fill(Script(R"(
      $POP3 p.connect(); b = new Base64();
      for (i = $FIRST; i <= p.mailCount; i++) { x = p.getMail(i).Subject; print(x, ' ', b.decodeHeader(x), "\n"); }
    )"),
                                    {{"$FIRST", std::to_string(before + 1)}});
    const std::string word = "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=";
    EXPECT_EQ(Output(script), word + " " + c.subject + "\n" + word + " " + c.subject + "\n") << c.codePage;
  }
}

TEST_F(MailServers, RoundTripOfTwoAttachmentsAndAJapaneseSubject) {
  platform::SetActiveCodePage(65001);
  std::filesystem::create_directories(dir_ / "out");
  std::filesystem::create_directories(dir_ / "in");
  std::string binary;
  uint32_t state = 12345;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1103515245 + 12345;
    binary += static_cast<char>(state >> 24);
  }
  const std::string text = "月次報告\r\n.\r\n最後の行\r\n";
  WriteWholeFile(dir_ / "out/data.bin", binary);
  WriteWholeFile(dir_ / "out/報告.txt", text);
  EXPECT_EQ(Output(Script(R"(
    $SMTP s.connect();
    m = s.mail; m.From = 'writer@example.test'; m.To = 'reader@example.test';
    m.Subject = new Base64().encodeHeader('月次報告 2026年12月');
    m.message = "添付を送ります。\n.\n以上";
    m.attachments.add('$DIR/out/data.bin');
    m.attachments.add('$DIR/out/報告.txt');
    s.sendMail(); s.disconnect();
  )")),
            "");
  EXPECT_EQ(Output(Script(R"(
    $POP3 p.attachPath = '$DIR/in'; p.connect();
    m = p.getMail(1);
    print(new Base64().decodeHeader(m.Subject), "\n", m.message, m.attachments.count, "\n");
    for (i = 0; i < m.attachments.count; i++) print(m.attachments[i], "\n");
  )")),
            "月次報告 2026年12月\n\n添付を送ります。\n.\n以上\n2\n" + dir_.Path() + "/in/data.bin\n" + dir_.Path() +
                "/in/報告.txt\n");
  EXPECT_EQ(ReadWholeFile(dir_ / "in/data.bin"), binary);
  EXPECT_EQ(ReadWholeFile(dir_ / "in/報告.txt"), text);
}

}  // namespace
