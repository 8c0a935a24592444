#include "net/gSocketPop3.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/codepage.h"
#include "support/base64.h"
#include "support/datetime.h"
#include "support/fileops.h"
#include "support/myclasses.h"
#include "support/stringlist.h"

namespace {

namespace say {
constexpr std::string_view kLogin = "nfo>loginします";
constexpr std::string_view kNoUserId = "err>useridがありません";
constexpr std::string_view kLogout = "nfo>logoutします";
constexpr std::string_view kRetrieving = "nfo>メールを取得します";
constexpr std::string_view kRetrieved = "nfo>メール取得終了";
constexpr std::string_view kRetrieveFailed = "err>メール取得に失敗しました";
constexpr std::string_view kHeaderRetrieving = "nfo>ヘッダを取得します";
constexpr std::string_view kHeaderRetrieved = "nfo>ヘッダを取得終了";
constexpr std::string_view kHeaderFailed = "err>ヘッダ取得に失敗しました";
constexpr std::string_view kDeleting = "nfo>メールを削除します";
constexpr std::string_view kDeleted = "nfo>メール削除終了";
constexpr std::string_view kDeleteFailed = "err>メール削除に失敗しました";
}  // namespace say

constexpr uint32_t kBucketCount = 89;
constexpr uint32_t kPartBucketCount = 17;
// Multiparts inside multiparts deeper than this are not opened: a message
// must not be able to exhaust the stack.
constexpr int kMaxPartDepth = 16;
// Names a header block may bring into its table: a bucket is a sorted
// array, so a block of millions of distinct names would take minutes to
// enter. Later lines of names the table holds still replace their values.
constexpr size_t kMaxHeaderNames = 10000;
// Names tried for one attachment beyond those this read has taken.
constexpr int kMaxNameAttempts = 10000;
// The longest file name the file systems take, and the room a name keeps
// for its " (n)".
constexpr size_t kNameMax = 255;
constexpr size_t kNumberRoom = 16;
constexpr size_t kMaxExtension = 32;

std::string Lower(std::string_view text) { return platform::AnsiLowerCase(text); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view FromOffset(std::string_view text, size_t offset) {
  return offset < text.size() ? text.substr(offset) : std::string_view();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

using TLine = TTextLines::TIterator;

// The header lines from first to last into the table, folded lines joined to
// the header they continue (the line break removed, the blank kept).
void ReadHeaders(TLine first, TLine last, TStringHashTable& table) {
  std::string logical;
  size_t names = 0;
  auto flush = [&] {
    const size_t colon = logical.find(':');
    const std::string name = TrimText(std::string_view(logical).substr(0, colon));
    const std::string value = colon == std::string::npos ? std::string() : TrimText(FromOffset(logical, colon + 1));
    logical.clear();
    if (name.empty()) return;
    if (!table.Contains(name)) {
      if (names == kMaxHeaderNames) return;
      ++names;
    }
    table.AddString(name, value);
  };
  for (TLine i = first; i != last; ++i) {
    const std::string_view line = *i;
    if (!line.empty() && IsBlank(line[0]) && !logical.empty()) {
      logical += line;
      continue;
    }
    flush();
    logical = line;
  }
  flush();
}

// The value of a MIME parameter ("boundary", "name", "filename") of a header
// value such as `multipart/mixed; boundary="x"`: a quoted string (with its
// backslash escapes) or a token that ends at ";", a blank or the end. Empty
// when the value has no such parameter.
std::string HeaderParameter(std::string_view value, std::string_view wanted) {
  size_t pos = value.find(';');
  while (pos < value.size()) {
    ++pos;  // the ";"
    while (pos < value.size() && IsBlank(value[pos])) ++pos;
    const size_t nameStart = pos;
    while (pos < value.size() && value[pos] != '=' && value[pos] != ';') ++pos;
    const std::string name = Lower(TrimText(value.substr(nameStart, pos - nameStart)));
    std::string parameter;
    if (pos < value.size() && value[pos] == '=') {
      ++pos;
      while (pos < value.size() && IsBlank(value[pos])) ++pos;
      if (pos < value.size() && value[pos] == '"') {
        for (++pos; pos < value.size() && value[pos] != '"'; ++pos) {
          // Only a quote or a backslash is taken as escaped: a lone "\" may be
          // the second byte of a Shift_JIS character.
          if (value[pos] == '\\' && pos + 1 < value.size() && (value[pos + 1] == '"' || value[pos + 1] == '\\')) ++pos;
          parameter += value[pos];
        }
        if (pos < value.size()) ++pos;  // the closing quote
      } else {
        while (pos < value.size() && value[pos] != ';' && !IsBlank(value[pos])) parameter += value[pos++];
      }
    }
    if (name == wanted) return parameter;
    while (pos < value.size() && value[pos] != ';') ++pos;
  }
  return {};
}

// "--" boundary, or "--" boundary "--" for the last one, then optional blanks.
bool IsDelimiter(std::string_view line, std::string_view boundary, bool& closing) {
  if (line.size() < boundary.size() + 2 || !StartsWith(line, "--") || line.substr(2, boundary.size()) != boundary) {
    return false;
  }
  std::string_view rest = line.substr(boundary.size() + 2);
  closing = StartsWith(rest, "--");
  if (closing) rest.remove_prefix(2);
  for (char c : rest) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// The file name an attachment may have: "/" and control bytes become "_"
// ("\" stays: it may be the second byte of a Shift_JIS character); "." and
// ".." are no name.
std::string SafeFileName(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (name == "." || name == "..") name.clear();
  return name;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A sender may give a name longer than a file system takes: it is cut
// between two characters, before its extension.
std::string FittedName(const std::string& name) {
  constexpr size_t kRoom = kNameMax - kNumberRoom;
  if (name.size() <= kRoom) return name;
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtension;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  const std::u16string stem = platform::AnsiToWide(std::string_view(name).substr(0, name.size() - extension.size()));
  std::string fitted;
  for (size_t i = 0; i < stem.size();) {
    const size_t units = IsHighSurrogate(stem[i]) && i + 1 < stem.size() && IsLowSurrogate(stem[i + 1]) ? 2 : 1;
    const std::string character = platform::WideToAnsi(std::u16string_view(stem).substr(i, units));
    if (fitted.size() + character.size() + extension.size() > kRoom) break;
    fitted += character;
    i += units;
  }
  return fitted + extension;
}

// name, then "stem (2).ext", "stem (3).ext", ...
std::string NumberedName(const std::string& name, int attempt) {
  if (attempt == 1) return name;
  const size_t dot = name.rfind('.');
  const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, cut) + " (" + std::to_string(attempt) + ")" + name.substr(cut);
}

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error) {
  throw EMailError("cannot " + what + " " + path + ": " + std::strerror(error));
}

// A new file of the name in the folder, never one that exists (nor a link).
// number is the one the name took last (0: none) and becomes the one it
// takes now: a message with many parts of one name must not try every
// taken number again for each of them.
int CreateExclusive(const std::string& folder, const std::string& name, std::string& path, int& number) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    path = folder + NumberedName(name, ++number);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) RaiseFileError("create", path, errno);
  }
  RaiseFileError("create", folder + name, EEXIST);
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseFileError("write", path, n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The Base64 text (line breaks and other bytes outside the alphabet are
// skipped) decoded into the file a piece at a time, so that a large
// attachment is not held a second time, whole.
void WriteBase64(int fd, std::string_view base64, const std::string& path) {
  constexpr size_t kPiece = size_t{1} << 16;
  TBase64Decoder decoder;
  std::string bytes;
  bytes.reserve(kPiece);
  for (size_t at = 0; at < base64.size(); at += kPiece) {
    decoder.Add(base64.substr(at, kPiece), bytes);
    WriteAll(fd, bytes, path);
    bytes.clear();
  }
  decoder.Finish(bytes);
  WriteAll(fd, bytes, path);
}

// The charset and transfer encoding a text part is labelled with.
struct TTextLabel {
  std::string_view charset;
  std::string_view encoding;
};

TTextLabel LabelOf(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return {platform::ActiveCodePage() == platform::kCodePageShiftJis ? "Shift_JIS" : "UTF-8", "8bit"};
    }
  }
  if (text.find("\033$B") != std::string_view::npos) return {"ISO-2022-JP", "7bit"};
  return {"US-ASCII", "7bit"};
}

bool HasHighBytes(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// A header value as it goes out: text beyond ASCII as encoded words.
std::string OutgoingValue(const std::string& value) { return HasHighBytes(value) ? EncodeHeader(value) : value; }

// The headers whose values are lists of addresses.
constexpr std::string_view kAddressHeaders[] = {
    "from", "sender", "reply-to", "to", "cc", "bcc",
    "resent-from", "resent-sender", "resent-to", "resent-cc", "resent-bcc",
};

// The text of a quoted string without its quotes and escapes.
std::string Unquoted(std::string_view quoted) {
  std::string text;
  const size_t end = quoted.size() > 1 && quoted.back() == '"' ? quoted.size() - 1 : quoted.size();
  for (size_t i = 1; i < end; ++i) {
    if (quoted[i] == '\\' && i + 1 < end) ++i;
    text += quoted[i];
  }
  return text;
}

// An address list as it goes out: display names and comments beyond ASCII
// as encoded words, a quoted name as one phrase of words (a word inside
// quotes is not decoded), and what stands in angle brackets as written,
// since no encoded word may stand inside an address.
std::string OutgoingAddressList(const std::string& value) {
  if (!HasHighBytes(value)) return value;
  std::string out;
  bool inAngle = false;
  for (const TAddressToken& token : AddressTokens(value)) {
    if (token.kind == TAddressPiece::OpenAngle) inAngle = true;
    if (token.kind == TAddressPiece::CloseAngle) inAngle = false;
    if (inAngle || !HasHighBytes(token.text)) out += token.text;
    else if (token.kind == TAddressPiece::Quoted) out += EncodePhrase(Unquoted(token.text));
    else out += EncodeHeader(token.text);
  }
  return out;
}

std::string OutgoingHeader(const std::string& name, const std::string& value) {
  const auto end = std::end(kAddressHeaders);
  const bool addresses = std::find(std::begin(kAddressHeaders), end, Lower(name)) != end;
  return addresses ? OutgoingAddressList(value) : OutgoingValue(value);
}

// A MIME parameter value in quotes: the name as encoded words when it holds
// bytes beyond ASCII, quotes and backslashes escaped.
std::string QuotedParameter(const std::string& value) {
  std::string out = "\"";
  for (char c : OutgoingValue(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPrintableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c < 0x21 || c > 0x7E || c == ':') return false;
  }
  return true;
}

// CR and LF only as the fold CR LF blank; no NUL.
bool IsSoundValue(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\0' || c == '\n') return false;
    if (c != '\r') continue;
    if (i + 2 >= value.size() || value[i + 1] != '\n' || !IsBlank(value[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool BreaksALine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The whole number before the first blank; 0 when there is none.
int32_t LeadingNumber(std::string_view text) {
  text = text.substr(0, text.find(' '));
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

// --- The message ---------------------------------------------------------------

struct TMailMessage::TPart {
  TStringHashTable headers{kPartBucketCount, true};
  std::string name;  // the attachment's name as the sender gave it
};

TMailMessage::TMailMessage() : Headers(kBucketCount, true) { Clear(); }

void TMailMessage::Clear() {
  Headers.Clear();
  HeaderLines.Clear();
  BodyLines.Clear();
  text_.reset();
  textIsBody_ = false;
  Attachments.clear();
  Number = 0;
  Length = 0;
  Boundary = RandomLetters(kBoundaryLength);
  AttachPath.clear();
}

void TMailMessage::Assign(const TMailMessage& other) {
  if (&other == this) return;
  Clear();
  for (const std::string& name : other.Headers.KeyList()) Headers.AddString(name, other.Headers.GetString(name));
  HeaderLines = other.HeaderLines;
  BodyLines = other.BodyLines;
  text_ = other.text_;
  textIsBody_ = other.textIsBody_;
  Attachments = other.Attachments;
  Number = other.Number;
  Length = other.Length;
  Boundary = other.Boundary;
  AttachPath = other.AttachPath;
}

void TMailMessage::Take(TMailMessage& other) {
  if (&other == this) return;
  Clear();
  for (const std::string& name : other.Headers.KeyList()) Headers.AddString(name, other.Headers.GetString(name));
  HeaderLines = std::move(other.HeaderLines);
  BodyLines = std::move(other.BodyLines);
  text_ = std::move(other.text_);
  textIsBody_ = other.textIsBody_;
  Attachments = std::move(other.Attachments);
  Number = other.Number;
  Length = other.Length;
  Boundary = std::move(other.Boundary);
  AttachPath = std::move(other.AttachPath);
  other.Clear();
}

const std::string& TMailMessage::Text() const {
  static const std::string kNone;
  if (textIsBody_) return BodyLines.Text();
  return text_ ? *text_ : kNone;
}

void TMailMessage::SetText(std::string text) {
  text_ = text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
  textIsBody_ = false;
}

void TMailMessage::Parse(std::string text) { ParseLines(TTextLines(std::move(text))); }

void TMailMessage::ParseLines(TTextLines lines) {
  // Where the attachments go is the reader's choice, not part of the message.
  const std::string attachPath = AttachPath;
  Clear();
  AttachPath = attachPath;
  nameNumbers_.clear();
  TLine split = lines.begin();
  while (split != lines.end() && !(*split).empty()) ++split;
  HeaderLines = TTextLines(std::string(lines.Text(lines.begin(), split)));
  if (split != lines.end()) {
    // The body stays where it was read, without its header.
    lines.EraseBefore(std::next(split));
    BodyLines = std::move(lines);
  }
  ReadHeaders(HeaderLines.begin(), HeaderLines.end(), Headers);
  const std::string type = GetHeader("Content-Type");
  const std::string boundary = Lower(type).find("multipart/") != std::string::npos ? HeaderParameter(type, "boundary") : "";
  if (boundary.empty()) {
    // The text is the body: held once, however large.
    textIsBody_ = true;
    return;
  }
  Boundary = boundary;
  std::string text;
  ReadParts(BodyLines.begin(), BodyLines.end(), boundary, 0, text);
  SetText(std::move(text));
}

void TMailMessage::ReadParts(TLine first, TLine last, const std::string& boundary, int depth, std::string& text) {
  bool inPart = false;
  TLine partStart = first;
  for (TLine i = first; i != last; ++i) {
    bool closing = false;
    if (!IsDelimiter(*i, boundary, closing)) continue;
    if (inPart) ReadPart(partStart, i, depth, text);
    if (closing) return;
    inPart = true;
    partStart = std::next(i);
  }
  // No closing delimiter: the rest is the last part.
  if (inPart) ReadPart(partStart, last, depth, text);
}

void TMailMessage::ReadPart(TLine first, TLine last, int depth, std::string& text) {
  TPart part;
  TLine end = first;
  while (end != last && !(*end).empty()) ++end;
  ReadHeaders(first, end, part.headers);
  const std::string type = part.headers.GetString("Content-Type");
  const std::string lowerType = Lower(type);
  if (lowerType.find("multipart/") != std::string::npos && depth < kMaxPartDepth) {
    const std::string boundary = HeaderParameter(type, "boundary");
    if (!boundary.empty()) {
      ReadParts(end, last, boundary, depth + 1, text);
      return;
    }
  }
  if (lowerType.find("text/plain") != std::string::npos) {
    // From the empty line on: the text begins with CR LF.
    text += BodyLines.Text(end, last);
    return;
  }
  if (Lower(TrimText(part.headers.GetString("Content-Transfer-Encoding"))) != "base64") return;
  part.name = HeaderParameter(type, "name");
  if (part.name.empty()) part.name = HeaderParameter(part.headers.GetString("Content-Disposition"), "filename");
  const TLine bodyStart = end == last ? last : std::next(end);
  SaveAttachment(part, BodyLines.Text(bodyStart, last));
}

void TMailMessage::SaveAttachment(const TPart& part, std::string_view base64) {
  const std::string name = FittedName(SafeFileName(DecodeHeader(part.name)));
  std::string path;
  int fd = -1;
  if (!name.empty() && !AttachPath.empty()) {
    fd = CreateExclusive(IncludeTrailingDelimiter(AttachPath), name, path, nameNumbers_[name]);
  } else {
    // Never the current directory: a file of its own in the temporary folder.
    path = MakeTempFile("gpop3");
    if (path.empty()) RaiseFileError("create", "a temporary file", errno);
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      ::unlink(path.c_str());
      RaiseFileError("open", path, error);
    }
  }
  try {
    WriteBase64(fd, base64, path);
  } catch (const EMailError&) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    RaiseFileError("write", path, error);
  }
  Attachments.push_back(path);
}

void TMailMessage::CheckHeaders() const {
  for (const std::string& name : Headers.KeyList()) {
    if (!IsPrintableName(name)) throw EMailError("header name not allowed: " + name);
    const std::string value = Headers.GetString(name);
    if (!IsSoundValue(value)) throw EMailError("line break in the header " + name);
    const std::string lower = Lower(name);
    if ((lower == "from" || lower == "to") && BreaksALine(value)) throw EMailError("line break in the header " + name);
  }
}

TMailMessage::TOutgoing TMailMessage::MakeOutgoing() {
  CheckHeaders();
  Boundary = RandomLetters(kBoundaryLength);
  TOutgoing out(*this);
  const TTextLabel label = LabelOf(Text());
  out.textType_ = "text/plain; charset=" + std::string(label.charset);
  out.encoding_ = label.encoding;

  // The attachments first: a file that cannot be read fails the build
  // before anything else is made.
  for (const std::string& path : Attachments) {
    try {
      out.files_.push_back({QuotedParameter(FileNamePart(path)), LoadFile(path)});
    } catch (const EOSError& e) {
      throw EMailError("cannot read " + path + ": " + e.what());
    }
  }

  // A line the script set itself wins over the fixed one.
  TTextLines& header = out.header_;
  for (const std::string& name : Headers.KeyList()) {
    header.Add(name + ": " + OutgoingHeader(name, Headers.GetString(name)));
  }
  auto fixed = [&](const char* name, const std::string& value) {
    if (!Headers.Contains(name)) header.Add(std::string(name) + ": " + value);
  };
  const bool multipart = !Attachments.empty();
  fixed("Content-Type", multipart ? "multipart/mixed; boundary=\"" + Boundary + "\"" : out.textType_);
  fixed("Date", FormatHttpDate(NowUTC()));
  fixed("MIME-Version", "1.0");
  fixed("Content-Transfer-Encoding", out.encoding_);
  header.Add("");
  return out;
}

void TMailMessage::TOutgoing::EachBodyLine(const std::function<void(std::string_view line)>& line) const {
  const std::string& boundary = message_.Boundary;
  if (message_.Attachments.empty()) {
    ForEachTextLine(message_.Text(), line);
    return;
  }
  line("--" + boundary);
  line("Content-Type: " + textType_);
  if (encoding_ != "7bit") line("Content-Transfer-Encoding: " + encoding_);
  line("");
  ForEachTextLine(message_.Text(), line);
  // Encoded a block at a time: whole lines of Base64 from whole groups of
  // three bytes, so the lines are those of the file encoded at once.
  constexpr size_t kLineBytes = kBase64LineLength / 4 * 3;
  constexpr size_t kBlockBytes = kLineBytes * 1024;
  for (const TFile& file : files_) {
    line("--" + boundary);
    line("Content-Type: application/octet-stream; name=" + file.name);
    line("Content-Disposition: attachment; filename=" + file.name);
    line("Content-Transfer-Encoding: base64");
    line("");
    for (size_t at = 0; at < file.bytes.size(); at += kBlockBytes) {
      const std::string encoded = Base64Encode(std::string_view(file.bytes).substr(at, kBlockBytes));
      for (size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
        line(std::string_view(encoded).substr(i, kBase64LineLength));
      }
    }
  }
  line("--" + boundary + "--");
}

std::string TMailMessage::BuildText() {
  TTextLines body;
  {
    const TOutgoing out = MakeOutgoing();
    out.EachBodyLine([&body](std::string_view line) { body.Add(line); });
    HeaderLines = out.Header();
  }
  // The text must not go with the body lines it may be.
  if (textIsBody_) SetText(BodyLines.Text());
  BodyLines = std::move(body);
  return HeaderText() + BodyText();
}

// --- The POP3 client ---------------------------------------------------------------

TgPOP3::TgPOP3(int bufferSize) : TgSocket(bufferSize) { Port = 110; }

void TgPOP3::CheckReply() {
  const std::string line = ReadReply();
  if (StartsWith(line, "+OK")) {
    ReplyText = std::string(FromOffset(line, 4));
    return;
  }
  if (StartsWith(line, "-ERR")) {
    ReplyText = std::string(FromOffset(line, 5));
    throw EProtocolError("pop3", line, 500);
  }
  ReplyText.clear();
  throw EProtocolError("pop3", line, 999);
}

void TgPOP3::Connect() {
  TgSocket::Connect();
  try {
    LogIn();
  } catch (const EgSocket&) {
    Disconnect();
    throw;
  }
}

void TgPOP3::LogIn() {
  CheckReply();  // the greeting
  Message.Clear();
  MailCount = 0;
  Log(LogText(say::kLogin), 1);
  bool askedForUserId = false;
  bool retried = false;
  for (;;) {
    if (UserId.empty()) {
      bool supplied = false;
      if (!askedForUserId && OnUserIdNeeded) OnUserIdNeeded(supplied);
      askedForUserId = true;
      if (supplied && !UserId.empty()) continue;
      Log(LogText(say::kNoUserId), 2);
      throw EProtocolError("AuthenticationNeeded", ReplyText, static_cast<uint16_t>(ReplyCode));
    }
    try {
      SendLogin();
      break;
    } catch (const EProtocolError&) {
      bool retry = false;
      if (!retried && OnLoginFailed) OnLoginFailed(retry);
      if (!retry) throw;
      retried = true;
    }
  }
  try {
    SendCommand("STAT", false);
    CheckReply();
    MailCount = LeadingNumber(ReplyText);
  } catch (const EgSocket&) {
    // A mailbox that cannot be counted can still be read.
  }
}

void TgPOP3::SendLogin() {
  // A line break would end the command and start another.
  if (BreaksALine(UserId) || BreaksALine(Password)) throw EProtocolError("pop3", "line break in the login", 999);
  SendCommand("USER " + UserId, false);
  CheckReply();
  WriteLine("PASS " + Password);
  Log("cmd>PASS", 2);  // never the password
  CheckReply();
}

void TgPOP3::Disconnect() {
  Log(LogText(say::kLogout), 1);
  if (Connected()) {
    try {
      SendCommand("QUIT", false);
      CheckReply();
    } catch (const EgSocket&) {
      // Closing goes on whatever the server says.
    }
  }
  TgSocket::Disconnect();
}

TTextLines TgPOP3::ReadMultiLine(bool logAll, size_t announced) {
  try {
    return ReadMessageLines(logAll, announced);
  } catch (const EgSocket&) {
    // The rest of the message would be read as the reply to the next
    // command. No QUIT: the server would take it only after the message.
    if (Connected()) TgSocket::Disconnect();
    throw;
  }
}

TTextLines TgPOP3::ReadMessageLines(bool logAll, size_t announced) {
  TTextLines lines;
  // Room for the whole text at once: grown a piece at a time, a large
  // message would leave the blocks it outgrew behind.
  lines.Reserve(std::min(announced, MessageLimit));
  bool logging = true;
  for (;;) {
    const std::string line = logging ? ReadReply() : ReadLine();
    if (!LineEnded()) throw EProtocolError("pop3", "connection closed before the end of the message", 999);
    if (line == ".") return lines;
    if (!logAll && line.empty()) logging = false;
    // The sender doubled a leading "." (RFC 1939).
    const std::string_view unstuffed = !line.empty() && line[0] == '.' ? std::string_view(line).substr(1) : line;
    // Cut as the text of the message would be: a lone CR or LF ends a line too.
    lines.Add(unstuffed);
    if (lines.Text().size() > MessageLimit) RaiseTooLong("message too long");
  }
}

void TgPOP3::Retrieve(int32_t number) {
  Log(LogText(say::kRetrieving), 1);
  try {
    SendCommand("RETR " + std::to_string(number), false);
    CheckReply();
    if (OnMessageStart) OnMessageStart(*this);
    Message.Clear();
    Message.AttachPath = AttachPath;
    // "+OK 1234 octets": the size of the message as sent.
    const int32_t announced = LeadingNumber(ReplyText);
    Message.ParseLines(ReadMultiLine(false, static_cast<size_t>(std::max(announced, 0))));
    if (OnMessageRead) OnMessageRead(*this);
    Log(LogText(say::kRetrieved), 1);
    // Only a message that was read whole and saved is deleted.
    if (DeleteOnRead) Delete(number);
  } catch (const EgSocket&) {
    Log(LogText(say::kRetrieveFailed), 2);
    throw;
  }
}

void TgPOP3::RetrieveHeader(int32_t number) {
  Log(LogText(say::kHeaderRetrieving), 1);
  try {
    SendCommand("TOP " + std::to_string(number) + " 1", false);
    CheckReply();
    if (OnMessageStart) OnMessageStart(*this);
    Message.Clear();
    Message.ParseLines(ReadMultiLine(true, 0));
    Message.Number = number;
    if (OnMessageRead) OnMessageRead(*this);
    Log(LogText(say::kHeaderRetrieved), 1);
  } catch (const EgSocket&) {
    Log(LogText(say::kHeaderFailed), 2);
    throw;
  }
}

void TgPOP3::Delete(int32_t number) {
  Log(LogText(say::kDeleting), 1);
  try {
    SendCommand("DELE " + std::to_string(number), false);
    CheckReply();
  } catch (const EgSocket&) {
    if (OnDeleteFailed) OnDeleteFailed(*this);
    Log(LogText(say::kDeleteFailed), 2);
    throw;
  }
  if (OnDeleted) OnDeleted(*this);
  Log(LogText(say::kDeleted), 1);
}
