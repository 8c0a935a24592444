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

// What POP3 and SMTP share: a client of their kind with its host and port,
// and the Mail it reads into or sends from. Scripts see no class of its own:
// each client object's tables name these members.
template <typename Client>
class TJMailClientObject : public TJBaseSocketObject {
 public:
  void ReleaseReferences() override {
    mail_ = TJPtr<TJMailObject>();
    TJBaseSocketObject::ReleaseReferences();
  }

 protected:
  // The client's own port, timeout 30.
  TJMailClientObject(TJObjectFactory* factory, const TJValueList* args, const TJClassInfo& cls)
      : TJBaseSocketObject(factory, args, cls), client_(std::make_unique<Client>(kBufferSize)) {
    client_->Timeout = kTimeout;
    RouteLog(*client_);
    if (factory) mail_ = factory->Make<TJMailObject>(nullptr);
  }
  ~TJMailClientObject() override { client_->OnLog = nullptr; }

  int32_t GetTimeout() override { return client_->Timeout; }
  void SetTimeout(int32_t seconds) override { client_->Timeout = seconds; }

  void GetHost(TJValue& value) { value.SetString(client_->Host); }
  void SetHost(const TJValue& value) { client_->Host = value.StringValue(); }
  void GetPort(TJValue& value) { value.SetInteger(client_->Port); }
  // The port is 16 bits wide: 65536 wraps to 0.
  void SetPort(const TJValue& value) { client_->Port = static_cast<uint16_t>(value.IntegerValue()); }
  void GetMailProperty(TJValue& value) {
    if (mail_) value.SetObject(mail_.get());
  }

  std::unique_ptr<Client> client_;
  TJPtr<TJMailObject> mail_;

 private:
  static constexpr int kBufferSize = 65536;
  static constexpr int32_t kTimeout = 30;
};

class TJPOP3Object : public TJMailClientObject<TgPOP3> {
 public:
  static const TJClassInfo Class;
  // new POP3(): port 110, timeout 30; arguments are ignored.
  TJPOP3Object(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);
  void GetMail(const TJValueList& args, TJValue& result);
  void GetSummary(const TJValueList& args, TJValue& result);
  void Delete(const TJValueList& args, TJValue& result);

  void GetUserId(TJValue& value);
  void SetUserId(const TJValue& value);
  void GetPassword(TJValue& value);
  void SetPassword(const TJValue& value);
  void GetAttachPath(TJValue& value);
  void SetAttachPath(const TJValue& value);
  void GetDeleteOnRead(TJValue& value);
  void SetDeleteOnRead(const TJValue& value);
  void GetMailCount(TJValue& value);

  // The Mail after a read, as the result.
  void ShowMessage(TJValue& result);
};

class TJSMTPObject : public TJMailClientObject<TgSMTP> {
 public:
  static const TJClassInfo Class;
  // new SMTP(): port 25, timeout 30; arguments are ignored.
  TJSMTPObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);
  void SendMail(const TJValueList& args, TJValue& result);
};
