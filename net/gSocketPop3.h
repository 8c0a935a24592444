// One Internet mail message, and the POP3 client that fetches messages.
//
// TMailMessage reads a received message into its header table, its body text
// and the attachment files it saves, and builds the text of a message to
// send, with MIME headers and Base64 attachments. Texts are byte strings in
// the active code page; the only conversions are the encoded words of header
// values that hold bytes beyond ASCII (and of attachment names), by the
// Base64 header rules of the active code page; in the address headers (From,
// To, Cc and the like) only display names and comments become words, and
// the addresses go out as written. A large message is held once: the text
// of a single-part message is its body lines themselves, copies of a message
// share its text, and a message is sent a line at a time as it is made.
//
// A received message comes from someone else, so its parts are read
// defensively: folded headers are unfolded, the boundary is the MIME
// parameter (quoted or not), attachment names lose "/" and control bytes and
// can never leave the attachment folder, files are created exclusively (a
// name that exists gets " (2)", " (3)" before its extension), and a file that
// cannot be written is removed and fails the read. A message to send is
// checked the same way: a header that would end early or start another
// header is refused before anything is sent.
//
// TgPOP3 logs in with USER and PASS, counts with STAT, reads with RETR and
// TOP (dot-unstuffed; a connection that ends before the "." line is an
// error), deletes with DELE and ends with QUIT, when deletions take effect.
// A server cannot make a read hold more than MessageLimit bytes of text, nor
// a line longer than the socket's line limit. A read that fails inside a
// message closes the connection without QUIT (the rest of the message would
// be taken for the next reply), so the deletions of that session are not
// made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/gSocket.h"
#include "support/hashtable.h"
#include "support/stringlist.h"

// A message that cannot be read or built: an attachment that cannot be saved
// or read, a header that would break the message.
class EMailError : public EgSocket {
 public:
  using EgSocket::EgSocket;
};

class TMailMessage {
 public:
  static constexpr int kBoundaryLength = 42;
  static constexpr size_t kBase64LineLength = 76;

  TMailMessage();
  TMailMessage(const TMailMessage&) = delete;
  TMailMessage& operator=(const TMailMessage&) = delete;

  TStringHashTable Headers;               // names compared without regard to case, spelled as last set
  // The raw lines of a received message (or of the last build), each kept
  // as a part of one text rather than as a string of its own.
  TTextLines HeaderLines;
  TTextLines BodyLines;
  std::vector<std::string> Attachments;   // full paths: saved, or to send
  int32_t Number = 0;
  int32_t Length = 0;
  std::string Boundary;
  std::string AttachPath;                 // where attachments of a received message go

  // The readable text: the body of a single-part message (the body lines
  // themselves, not a copy of them), the text parts of a multipart one
  // joined, or the body of a message to send.
  const std::string& Text() const;
  void SetText(std::string text);
  // Whether Text is the body lines' text.
  bool TextIsBody() const { return textIsBody_; }

  void Clear();
  // Clear, then a copy of every field (the text shared, not copied).
  void Assign(const TMailMessage& other);
  // Assign that moves the fields out of other, which is left cleared: a
  // large message read by a client is then never held twice.
  void Take(TMailMessage& other);
  std::string GetHeader(const std::string& name) const { return Headers.GetString(name); }
  // The raw header and body lines, each followed by CR LF.
  const std::string& HeaderText() const { return HeaderLines.Text(); }
  const std::string& BodyText() const { return BodyLines.Text(); }

  // Reads a received message; raises EMailError when an attachment cannot
  // be saved (the partial file is removed). The text becomes the lines, so
  // a large message is not held twice.
  void Parse(std::string text);
  // Parse of a text already cut into lines.
  void ParseLines(TTextLines lines);
  // A message made ready to send by MakeOutgoing: its headers checked, its
  // header block built and its attachment files read, so that nothing can
  // fail once the data has begun. The body is made a line at a time, so the
  // whole text to send is never held; the message must outlive it and stay
  // unchanged meanwhile.
  class TOutgoing {
   public:
    // The header block, its empty last line included.
    const TTextLines& Header() const { return header_; }
    // Every line of the body in order, without its CR LF.
    void EachBodyLine(const std::function<void(std::string_view line)>& line) const;

   private:
    friend class TMailMessage;
    struct TFile {
      std::string name;   // as the Content-Type parameter gives it
      std::string bytes;
    };
    explicit TOutgoing(const TMailMessage& message) : message_(message) {}
    const TMailMessage& message_;
    TTextLines header_;
    std::vector<TFile> files_;
    std::string textType_;  // the text's "Content-Type" value
    std::string encoding_;  // and its transfer encoding
  };
  // A new Boundary, then the message to send; raises EMailError for a
  // header that is not sound or an attachment that cannot be read.
  TOutgoing MakeOutgoing();
  // The whole text to send, each line ending in CR LF, as MakeOutgoing
  // makes it; HeaderLines and BodyLines become its lines.
  std::string BuildText();
  // Raises EMailError unless every header can be sent as it is (and From
  // and To, which also go into the envelope, hold no line break at all).
  void CheckHeaders() const;

 private:
  struct TPart;
  using TLine = TTextLines::TIterator;
  // The parts between first and last, lines of BodyLines; their text parts
  // are appended to text.
  void ReadParts(TLine first, TLine last, const std::string& boundary, int depth, std::string& text);
  void ReadPart(TLine first, TLine last, int depth, std::string& text);
  // The Base64 text, decoded, into a new file.
  void SaveAttachment(const TPart& part, std::string_view base64);

  // The text when it is not the body: shared by the copies of a message,
  // replaced (never changed) by SetText. Null for the empty text.
  std::shared_ptr<const std::string> text_;
  bool textIsBody_ = false;
  // The number each attachment name took last in this read, so that the
  // next part of that name starts looking after it.
  std::map<std::string, int> nameNumbers_;
};

class TgPOP3 : public TgSocket {
 public:
  // The most text one RETR or TOP may bring (the lines with their CR LF):
  // far above real mail, whose attachments of tens of MB grow by a third in
  // Base64, and a bound for a server that sends without end.
  static constexpr size_t kMessageLimit = size_t{256} << 20;

  explicit TgPOP3(int bufferSize);
  ~TgPOP3() override = default;

  std::string UserId;
  std::string Password;
  std::string AttachPath;
  bool DeleteOnRead = false;
  int32_t MailCount = 0;
  size_t MessageLimit = kMessageLimit;
  TMailMessage Message;

  std::function<void(bool& retry)> OnLoginFailed;
  std::function<void(bool& supplied)> OnUserIdNeeded;
  std::function<void(TgPOP3&)> OnMessageStart;
  std::function<void(TgPOP3&)> OnMessageRead;
  std::function<void(TgPOP3&)> OnDeleted;
  std::function<void(TgPOP3&)> OnDeleteFailed;

  // Connects and logs in; on failure the connection is closed again.
  void Connect() override;
  // QUIT (its failure ignored) and close.
  void Disconnect() override;
  // RETR: the whole message into Message; with DeleteOnRead, DELE once it
  // was read and parsed.
  void Retrieve(int32_t number);
  // TOP number 1: the header and the first body line; Message.Number is set.
  void RetrieveHeader(int32_t number);
  void Delete(int32_t number);
  // One reply line: "+OK" or EProtocolError ("-ERR": code 500, else 999).
  void CheckReply();

 private:
  void LogIn();
  void SendLogin();
  // The lines up to the "." line, dot-unstuffed, cut as Parse cuts; logged as
  // replies: every line, or (logAll false) those up to the first empty one.
  // A connection that ends before the "." line raises EProtocolError, text
  // beyond MessageLimit ESocketError (10040); any failure closes the
  // connection. announced is the size the server gave, 0 when none.
  TTextLines ReadMultiLine(bool logAll, size_t announced);
  TTextLines ReadMessageLines(bool logAll, size_t announced);
};
