#include "net/gSocketSmtp.h"

#include <algorithm>
#include <vector>

namespace {

namespace say {
constexpr std::string_view kSending = "nfo>メールを送信します";
constexpr std::string_view kSent = "nfo>メールの送信を終了しました";
}  // namespace say

// The data goes out in writes of about this size: a large message is never
// held a second time, stuffed, on its way to the socket.
constexpr size_t kDataPiece = 64 * 1024;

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
    if (total > kLineLimit) RaiseTooLong("reply too long");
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

void TgSMTP::SendData(const TMailMessage::TOutgoing& message) {
  // The header block goes line by line, logged; the body in pieces.
  for (const std::string_view line : message.Header()) {
    std::string sent;
    AppendDataLine(sent, line);
    Write(sent);
    if (!line.empty()) Log("cmd>" + std::string(line), 2);
  }
  std::string piece;
  piece.reserve(kDataPiece + kDataPiece / 8);
  message.EachBodyLine([this, &piece](std::string_view line) {
    if (line.size() > kDataPiece) {
      // A long line goes from where it is, not through the piece.
      if (!piece.empty()) Write(piece);
      piece.clear();
      if (line[0] == '.') Write(".");
      Write(line);
      Write("\r\n");
      return;
    }
    AppendDataLine(piece, line);
    if (piece.size() >= kDataPiece) {
      Write(piece);
      piece.clear();
    }
  });
  piece += "\r\n.\r\n";
  Write(piece);
}

void TgSMTP::SendMessage() {
  Log(LogText(say::kSending), 1);
  const TMailMessage::TOutgoing message = Message.MakeOutgoing();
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
  SendData(message);
  ReadCode();
  Expect({250});
  Log(LogText(say::kSent), 1);
}
