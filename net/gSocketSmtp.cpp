#include "net/gSocketSmtp.h"

#include <algorithm>
#include <vector>

namespace {

namespace say {
constexpr std::string_view kSending = "nfo>メールを送信します";
constexpr std::string_view kSent = "nfo>メールの送信を終了しました";
}  // namespace say

constexpr uint32_t kWsaMessageSize = 10040;

int32_t ReplyNumber(std::string_view line) {
  if (line.size() < 3) return 999;
  int32_t code = 0;
  for (char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') return 999;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Appends the line as the data carries it: a leading "." doubled, CR LF.
void AppendDataLine(std::string& out, std::string_view line) {
  if (!line.empty() && line[0] == '.') out += '.';
  out += line;
  out += "\r\n";
}

// The addresses of an address-list header value (RFC 5322) as the envelope
// wants them: "Name <addr>" gives addr, a bare address stays as it is;
// commas inside quotes, comments or angle brackets do not separate, and a
// group's name and its closing ";" are dropped.
std::vector<std::string> EnvelopeAddresses(std::string_view value) {
  std::vector<std::string> addresses;
  std::string bare;
  std::string angled;
  bool hasAngle = false;
  bool inAngle = false;
  auto finish = [&] {
    std::string address = TrimText(hasAngle ? angled : bare);
    if (!address.empty()) addresses.push_back(std::move(address));
    bare.clear();
    angled.clear();
    hasAngle = false;
  };
  for (const TAddressToken& token : AddressTokens(value)) {
    switch (token.kind) {
      case TAddressPiece::Comment: break;
      case TAddressPiece::OpenAngle:
        inAngle = hasAngle = true;
        angled.clear();
        break;
      case TAddressPiece::CloseAngle: inAngle = false; break;
      case TAddressPiece::Separator:
        if (token.text == ":") bare.clear();  // the name of a group
        else finish();
        break;
      case TAddressPiece::Text:
      case TAddressPiece::Quoted: (inAngle ? angled : bare) += token.text; break;
    }
  }
  finish();
  return addresses;
}

}  // namespace

TgSMTP::TgSMTP(int bufferSize) : TgSocket(bufferSize) { Port = 25; }

TgSMTP::~TgSMTP() { Disconnect(); }

void TgSMTP::ReadCode() {
  std::string line;
  size_t total = 0;
  for (;;) {
    line = ReadReply();
    if (!LineEnded()) throw EProtocolError("SMTP", "connection closed", 999);
    total += line.size() + 2;
    if (line.size() < 4 || line[3] != '-') break;
    if (total > kLineLimit) {
      RecordSocketError(kWsaMessageSize);
      throw ESocketError(kWsaMessageSize, "reply too long");
    }
  }
  ReplyCode = ReplyNumber(line);
  ReplyText = line.size() > 4 ? line.substr(4) : std::string();
  if (ReplyCode >= 400) throw EProtocolError("SMTP", ReplyText, static_cast<uint32_t>(ReplyCode));
}

void TgSMTP::Expect(std::initializer_list<int> codes) const {
  if (std::find(codes.begin(), codes.end(), ReplyCode) == codes.end()) {
    throw EProtocolError("SMTP", ReplyText, static_cast<uint32_t>(ReplyCode));
  }
}

void TgSMTP::Connect() {
  TgSocket::Connect();
  try {
    ReadCode();
    Expect({220});
    SendCommand("HELO " + LocalAddressOf(Handle()), false);
    ReadCode();
    Expect({250});
  } catch (const EgSocket&) {
    TgSocket::Disconnect();
    throw;
  }
}

void TgSMTP::Disconnect() {
  if (Connected()) {
    try {
      SendCommand("QUIT", false);
    } catch (const EgSocket&) {
      // Closing goes on whatever happened to the connection.
    }
  }
  TgSocket::Disconnect();
}

void TgSMTP::Reset() {
  // The failure that led here is the one to report, with its reply.
  const int32_t code = ReplyCode;
  const std::string text = ReplyText;
  try {
    SendCommand("RSET", false);
    ReadCode();
  } catch (const EgSocket&) {
  }
  ReplyCode = code;
  ReplyText = text;
}

void TgSMTP::SendData(const std::string& text) {
  // The header block goes line by line, logged; the body in large writes.
  std::string body;
  body.reserve(text.size() + text.size() / 32 + 16);
  bool inHeader = true;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i == text.size() && start == text.size()) break;
    const std::string_view line = std::string_view(text).substr(start, i - start);
    if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
    if (inHeader) {
      std::string sent;
      AppendDataLine(sent, line);
      Write(sent);
      if (!line.empty()) Log("cmd>" + std::string(line), 2);
      inHeader = !line.empty();
    } else {
      AppendDataLine(body, line);
    }
  }
  body += "\r\n.\r\n";
  Write(body);
}

void TgSMTP::SendMessage() {
  Log(LogText(say::kSending), 1);
  const std::string text = Message.BuildText();
  // The header lines keep what the caller wrote; the envelope takes the
  // bare addresses, which is all a server accepts there.
  const std::vector<std::string> senders = EnvelopeAddresses(Message.GetHeader("From"));
  const std::vector<std::string> recipients = EnvelopeAddresses(Message.GetHeader("To"));
  if (recipients.empty()) throw EMailError("no recipient in the header To");
  // No sender gives the empty reverse path.
  SendCommand("MAIL FROM:<" + (senders.empty() ? std::string() : senders.front()) + ">", false);
  ReadCode();
  Expect({250});
  try {
    for (const std::string& recipient : recipients) {
      SendCommand("RCPT TO:<" + recipient + ">", false);
      ReadCode();
      Expect({250, 251});
    }
    SendCommand("DATA", false);
    ReadCode();
    Expect({354});
  } catch (const EgSocket&) {
    Reset();
    throw;
  }
  // Once the data has begun, an RSET would only be more data: a failure
  // while sending it leaves a connection that cannot go on anyway.
  SendData(text);
  ReadCode();
  Expect({250});
  Log(LogText(say::kSent), 1);
}
