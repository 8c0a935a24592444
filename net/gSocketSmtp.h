// The SMTP client: greeting and HELO on connect, then for each message MAIL
// FROM with the From header's address, one RCPT TO for each address of the
// To header, DATA with the built text, and QUIT on disconnect.
//
// The envelope takes bare addresses: "Name <addr>" gives addr, and a To that
// lists several addresses gives one recipient each; the header lines go out
// as the caller wrote them. A To without any address fails before MAIL FROM.
//
// The message is made ready before MAIL FROM, so a header that would break
// it or an attachment that cannot be read fails while no transaction is
// open. The data is sent line by line as RFC 5321 wants it: cut at CR LF,
// lone CR and lone LF, each line ended with CR LF, a leading "." doubled, so
// that no body line can end the data early; the body goes out in pieces of
// bounded size as it is made, never as a whole stuffed copy of the message. Replies may span several lines ("250-"); the
// last one gives the code. A failure inside a transaction sends RSET, so the
// next message on the same connection starts clean.
#pragma once

#include <initializer_list>
#include <string>

#include "net/gSocket.h"
#include "net/gSocketPop3.h"

class TgSMTP : public TgSocket {
 public:
  explicit TgSMTP(int bufferSize);
  // Disconnects first, so a connected client sends QUIT.
  ~TgSMTP() override;

  TMailMessage Message;  // the message to send

  // Connect, the greeting (220) and HELO (250); on failure the connection is
  // closed again.
  void Connect() override;
  // QUIT (not waiting for its reply) and close.
  void Disconnect() override;
  // One reply, all its lines: ReplyCode from the last line's first three
  // characters (999 when they are no number), ReplyText from its fifth on.
  // A code of 400 or more raises EProtocolError "SMTP".
  void ReadCode();
  // Sends Message over the open connection.
  void SendMessage();

 private:
  // Raises EProtocolError "SMTP" unless ReplyCode is one of the codes.
  void Expect(std::initializer_list<int> codes) const;
  void SendData(const TMailMessage::TOutgoing& message);
  // RSET, its failure ignored.
  void Reset();
};
