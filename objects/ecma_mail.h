// Mail, POP3 and SMTP: mail for scripts. Mail wraps one message and shows
// its headers as members (mail.Subject, mail['X-Mailer']; names without
// regard to case); POP3 reads a mailbox into its own Mail, SMTP sends its own
// Mail. Every failure of the clients becomes "ESocketError" with the
// method's fixed message.
//
// mail.attachments is a string list of the Mail's own: after a read it holds
// the paths of the files saved; for a message to send, the files it lists
// are attached.
#pragma once

#include <memory>
#include <string>

#include "engine/ecma_type.h"
#include "net/gSocketPop3.h"
#include "net/gSocketSmtp.h"
#include "objects/ecma_socket.h"
#include "objects/ecma_strings.h"

class TJMailObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new Mail(): an empty message; arguments are ignored.
  TJMailObject(TJObjectFactory* factory, const TJValueList* args);

  // The Mail takes the message's fields, leaving it cleared; the attachment
  // list shows its paths.
  void Take(TMailMessage& message);
  // The message as it is to be sent: a copy with the files of the attachment list.
  void CopyForSending(TMailMessage& target);

  // Names that are neither properties nor members are headers.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  bool HasKey(std::string_view name) override;
  bool LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss* miss = nullptr) override;
  bool RemoveKey(std::string_view name) override;
  // The header names, in the header table's order.
  void GetPropertyNames(std::vector<std::string>& names) override;
  void ReleaseReferences() override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Clear(const TJValueList& args, TJValue& result);

  void GetNumber(TJValue& value);
  void GetLength(TJValue& value);
  void GetAttachments(TJValue& value);
  void GetHeader(TJValue& value);
  void GetBody(TJValue& value);
  void GetMessage(TJValue& value);
  void SetMessage(const TJValue& value);

  void ShowAttachments();
  // The message changed: the texts shown before are gone.
  void ForgetShownTexts();

  TMailMessage message_;
  TJPtr<TJStringsObject> attachments_;
  // The message text and the raw body as the script was last given them:
  // a large message becomes a script string once, however often it is
  // read. For a single-part message both are shownText_. Undefined until read.
  TJValue shownText_;
  TJValue shownBody_;
};

class TJPOP3Object : public TJBaseSocketObject {
 public:
  static const TJClassInfo Class;
  // new POP3(): port 110, timeout 30; arguments are ignored.
  TJPOP3Object(TJObjectFactory* factory, const TJValueList* args);
  ~TJPOP3Object() override;

  void ReleaseReferences() override;

 protected:
  int32_t GetTimeout() override { return client_->Timeout; }
  void SetTimeout(int32_t seconds) override { client_->Timeout = seconds; }

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);
  void GetMail(const TJValueList& args, TJValue& result);
  void GetSummary(const TJValueList& args, TJValue& result);
  void Delete(const TJValueList& args, TJValue& result);

  void GetHost(TJValue& value);
  void SetHost(const TJValue& value);
  void GetPort(TJValue& value);
  void SetPort(const TJValue& value);
  void GetUserId(TJValue& value);
  void SetUserId(const TJValue& value);
  void GetPassword(TJValue& value);
  void SetPassword(const TJValue& value);
  void GetAttachPath(TJValue& value);
  void SetAttachPath(const TJValue& value);
  void GetDeleteOnRead(TJValue& value);
  void SetDeleteOnRead(const TJValue& value);
  void GetMailCount(TJValue& value);
  void GetMailProperty(TJValue& value);

  // The Mail after a read, as the result.
  void ShowMessage(TJValue& result);

  std::unique_ptr<TgPOP3> client_;
  TJPtr<TJMailObject> mail_;
};

class TJSMTPObject : public TJBaseSocketObject {
 public:
  static const TJClassInfo Class;
  // new SMTP(): port 25, timeout 30; arguments are ignored.
  TJSMTPObject(TJObjectFactory* factory, const TJValueList* args);
  ~TJSMTPObject() override;

  void ReleaseReferences() override;

 protected:
  int32_t GetTimeout() override { return client_->Timeout; }
  void SetTimeout(int32_t seconds) override { client_->Timeout = seconds; }

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);
  void SendMail(const TJValueList& args, TJValue& result);

  void GetHost(TJValue& value);
  void SetHost(const TJValue& value);
  void GetPort(TJValue& value);
  void SetPort(const TJValue& value);
  void GetMailProperty(TJValue& value);

  std::unique_ptr<TgSMTP> client_;
  TJPtr<TJMailObject> mail_;
};
