/*
 * Gives scripts a mail message object and the POP3 and SMTP clients that fill or send one. A read
 * runs the client under Guarded, moves the client's Message into the object's single Mail and
 * returns that Mail; a send goes the other way, copying the Mail into the client's Message first.
 * Inside a Mail, names that are not declared properties fall through to the message headers.
 * Message and body texts are cached as script values, and both caches are dropped when a message
 * is taken or cleared.
 */
#include "objects/ecma_mail.h"

namespace {

// value := the script string of text, made into cache first when it holds none.
void Show(TJValue& cache, std::string_view text, TJValue& value) {
  // As a view: SetString of a std::string takes a copy of it first.
  if (!cache.IsString()) cache.SetString(text);
  // The cached value is handed out as it stands, with no comparison against text, so whoever
  // replaces the message has to reset the cache beforehand.
  value = cache;
}

}  // namespace

// --- Mail ------------------------------------------------------------------------

const TJMethodEntry TJMailObject::kMethods[] = {
    {"clear", JMethod<&TJMailObject::Clear>},
};

// A name in this table cannot be written as a header: SetValue passes it to TJObject even where
// the setter is null, so mail.number = 5 does not reach the header table.
const TJPropertyEntry TJMailObject::kProperties[] = {
    {"number", TJPropertyType::Integer, JGetter<&TJMailObject::GetNumber>, nullptr},
    {"length", TJPropertyType::Integer, JGetter<&TJMailObject::GetLength>, nullptr},
    {"attachments", TJPropertyType::Object, JGetter<&TJMailObject::GetAttachments>, nullptr},
    {"header", TJPropertyType::String, JGetter<&TJMailObject::GetHeader>, nullptr},
    {"body", TJPropertyType::String, JGetter<&TJMailObject::GetBody>, nullptr},
    {"message", TJPropertyType::String, JGetter<&TJMailObject::GetMessage>, JSetter<&TJMailObject::SetMessage>},
};

const TJClassInfo TJMailObject::Class = JClass<TJMailObject>({
    .name = "Mail",
    .methods = kMethods,
    .properties = kProperties,
});

// Without a factory there is no attachment list, which is one reason why the methods below test
// attachments_ before they use it.
TJMailObject::TJMailObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {
  if (factory) attachments_ = factory->Make<TJStringsObject>(nullptr);
}

// Drops the list and the cached values before the base class releases its own. The Mail can still
// be called afterwards: ShowAttachments, CopyForSending and GetAttachments accept the null list.
void TJMailObject::ReleaseReferences() {
  attachments_ = TJPtr<TJStringsObject>();
  ForgetShownTexts();
  TJObject::ReleaseReferences();
}

// Refills the existing list instead of making a new one, so a script that kept mail.attachments in
// a variable sees the new paths too.
void TJMailObject::ShowAttachments() {
  if (!attachments_) return;
  attachments_->List().Clear();
  for (const std::string& path : message_.Attachments) attachments_->List().Add(path);
}

// Undefined is what makes Show build a new string, since it tests the cache with IsString.
void TJMailObject::ForgetShownTexts() {
  shownText_.SetUndefined();
  shownBody_.SetUndefined();
}

// message_ has to be replaced first, because ShowAttachments reads the paths from it. Paths a
// script had added to the list are lost here.
void TJMailObject::Take(TMailMessage& message) {
  message_.Take(message);
  ForgetShownTexts();
  ShowAttachments();
}

// The script's list decides what is attached, not the paths inside message_. Those are cleared
// separately so that none remain in the copy when there is no list.
void TJMailObject::CopyForSending(TMailMessage& target) {
  target.Assign(message_);
  target.Attachments.clear();
  if (attachments_) target.Attachments = attachments_->List().Items();
}

// Looks for a declared property, then a member, then a header; a name found in none of them goes
// to TJObject for its usual answer. Contains makes the decision, so a header that is present but
// empty is still returned as a string.
void TJMailObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  if (!ClassInfo().FindProperty(name)) {
    if (FindMember(name, out)) return;
    const std::string key(name);
    if (message_.Headers.Contains(key)) {
      out.SetString(message_.GetHeader(key));
      return;
    }
  }
  TJObject::GetValue(name, indexStyle, out);
}

// Anything but a declared property becomes header text through AsString, so mail.Priority = 3
// stores the text of 3 and creates no member.
void TJMailObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  if (ClassInfo().FindProperty(name)) {
    TJObject::SetValue(name, value, indexStyle);
    return;
  }
  message_.Headers.AddString(std::string(name), value.AsString());
}

bool TJMailObject::HasKey(std::string_view name) {
  return TJObject::HasKey(name) || message_.Headers.Contains(std::string(name));
}

// Members win over headers of the same name, the same order as in GetValue.
bool TJMailObject::LookupKey(std::string_view name, uint32_t hash, TJValue& out, TJKeyMiss*) {
  // No miss record: headers come and go without changing member keys.
  if (TJObject::LookupKey(name, hash, out, nullptr)) return true;
  const std::string key(name);
  if (!message_.Headers.Contains(key)) return false;
  out.SetString(message_.GetHeader(key));
  return true;
}

// Here the header goes first, unlike in lookups: where a header and a member share a name, one
// removal takes the header and leaves the member.
bool TJMailObject::RemoveKey(std::string_view name) {
  const std::string key(name);
  if (!message_.Headers.Contains(key)) return TJObject::RemoveKey(name);
  message_.Headers.Delete(key);
  return true;
}

// Appends to names without clearing it, and lists headers alone, not members or properties.
void TJMailObject::GetPropertyNames(std::vector<std::string>& names) {
  const std::vector<std::string>& keys = message_.Headers.KeyList();
  names.insert(names.end(), keys.begin(), keys.end());
}

// Refilling the list from the cleared message also drops paths the script had added for sending.
void TJMailObject::Clear(const TJValueList&, TJValue&) {
  message_.Clear();
  ForgetShownTexts();
  ShowAttachments();
}

void TJMailObject::GetNumber(TJValue& value) { value.SetInteger(message_.Number); }

void TJMailObject::GetLength(TJValue& value) { value.SetInteger(message_.Length); }

void TJMailObject::GetAttachments(TJValue& value) {
  if (attachments_) value.SetObject(attachments_.get());
}

void TJMailObject::GetHeader(TJValue& value) { value.SetString(message_.HeaderText()); }

// BodyText() is called on every read, cached or not; what the cache saves is building the script
// string again.
void TJMailObject::GetBody(TJValue& value) {
  Show(message_.TextIsBody() ? shownText_ : shownBody_, message_.BodyText(), value);
}

void TJMailObject::GetMessage(TJValue& value) { Show(shownText_, message_.Text(), value); }

void TJMailObject::SetMessage(const TJValue& value) {
  message_.SetText(std::string(value.StringValue()));
  // The script's own string is the one to show.
  shownText_ = value;
}

// --- POP3 ------------------------------------------------------------------------

const TJMethodEntry TJPOP3Object::kMethods[] = {
    {"connect", JMethod<&TJPOP3Object::Connect>},
    {"open", JMethod<&TJPOP3Object::Connect>},
    {"disconnect", JMethod<&TJPOP3Object::Disconnect>},
    {"close", JMethod<&TJPOP3Object::Disconnect>},
    {"getMail", JMethod<&TJPOP3Object::GetMail>},
    {"getSummary", JMethod<&TJPOP3Object::GetSummary>},
    {"delete", JMethod<&TJPOP3Object::Delete>},
};

const TJPropertyEntry TJPOP3Object::kProperties[] = {
    {"host", TJPropertyType::String, JGetter<&TJPOP3Object::GetHost>, JSetter<&TJPOP3Object::SetHost>},
    {"port", TJPropertyType::Integer, JGetter<&TJPOP3Object::GetPort>, JSetter<&TJPOP3Object::SetPort>},
    {"userid", TJPropertyType::String, JGetter<&TJPOP3Object::GetUserId>, JSetter<&TJPOP3Object::SetUserId>},
    {"password", TJPropertyType::String, JGetter<&TJPOP3Object::GetPassword>, JSetter<&TJPOP3Object::SetPassword>},
    {"attachPath", TJPropertyType::String, JGetter<&TJPOP3Object::GetAttachPath>,
     JSetter<&TJPOP3Object::SetAttachPath>},
    {"deleteOnRead", TJPropertyType::Boolean, JGetter<&TJPOP3Object::GetDeleteOnRead>,
     JSetter<&TJPOP3Object::SetDeleteOnRead>},
    {"mailCount", TJPropertyType::Integer, JGetter<&TJPOP3Object::GetMailCount>, nullptr},
    {"length", TJPropertyType::Integer, JGetter<&TJPOP3Object::GetMailCount>, nullptr},
    {"mail", TJPropertyType::Object, JGetter<&TJPOP3Object::GetMailProperty>, nullptr},
};

// The parent is the socket class, since TJMailClientObject has no class record that could be named
// here.
const TJClassInfo TJPOP3Object::Class = JClass<TJPOP3Object>({
    .name = "POP3",
    .parent = &TJBaseSocketObject::Class,
    .methods = kMethods,
    .properties = kProperties,
});

TJPOP3Object::TJPOP3Object(TJObjectFactory* factory, const TJValueList* args)
    : TJMailClientObject(factory, args, Class) {}

// Every read returns the same Mail object. After a = getMail(1) and b = getMail(2), both variables
// show message 2.
void TJPOP3Object::ShowMessage(TJValue& result) {
  if (!mail_) return;
  // The client's copy is not needed again: the next read clears it.
  mail_->Take(client_->Message);
  result.SetObject(mail_.get());
}

// Also bound to "open", so a failure there carries the text "POP3.connect" as well.
void TJPOP3Object::Connect(const TJValueList&, TJValue&) {
  Guarded("POP3.connect", [&] { client_->Connect(); });
}

void TJPOP3Object::Disconnect(const TJValueList&, TJValue&) {
  Guarded("POP3.disconnect", [&] { client_->Disconnect(); });
}

// Without an argument nothing is requested and the result is left untouched. The number goes to
// the client unchecked, and ShowMessage has to follow the retrieval because it empties the
// client's Message into the Mail.
void TJPOP3Object::GetMail(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const int32_t number = args.Item(0).AsInteger();
  Guarded("POP3.getMail", [&] { client_->Retrieve(number); });
  ShowMessage(result);
}

// Same path as GetMail, but through RetrieveHeader; it replaces the contents of the same Mail.
void TJPOP3Object::GetSummary(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const int32_t number = args.Item(0).AsInteger();
  Guarded("POP3.getSummary", [&] { client_->RetrieveHeader(number); });
  ShowMessage(result);
}

// Leaves the Mail alone, so the message read last stays available to the script.
void TJPOP3Object::Delete(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const int32_t number = args.Item(0).AsInteger();
  Guarded("POP3.delete", [&] { client_->Delete(number); });
}

void TJPOP3Object::GetUserId(TJValue& value) { value.SetString(client_->UserId); }

void TJPOP3Object::SetUserId(const TJValue& value) { client_->UserId = value.StringValue(); }

void TJPOP3Object::GetPassword(TJValue& value) { value.SetString(client_->Password); }

void TJPOP3Object::SetPassword(const TJValue& value) { client_->Password = value.StringValue(); }

void TJPOP3Object::GetAttachPath(TJValue& value) { value.SetString(client_->AttachPath); }

void TJPOP3Object::SetAttachPath(const TJValue& value) { client_->AttachPath = value.StringValue(); }

void TJPOP3Object::GetDeleteOnRead(TJValue& value) { value.SetBool(client_->DeleteOnRead); }

void TJPOP3Object::SetDeleteOnRead(const TJValue& value) { client_->DeleteOnRead = value.BoolValue(); }

// Serves both mailCount and length from the client's field; nothing is requested from the server
// here.
void TJPOP3Object::GetMailCount(TJValue& value) { value.SetInteger(client_->MailCount); }

// --- SMTP ------------------------------------------------------------------------

const TJMethodEntry TJSMTPObject::kMethods[] = {
    {"connect", JMethod<&TJSMTPObject::Connect>},
    {"open", JMethod<&TJSMTPObject::Connect>},
    {"disconnect", JMethod<&TJSMTPObject::Disconnect>},
    {"close", JMethod<&TJSMTPObject::Disconnect>},
    {"sendMail", JMethod<&TJSMTPObject::SendMail>},
};

const TJPropertyEntry TJSMTPObject::kProperties[] = {
    {"host", TJPropertyType::String, JGetter<&TJSMTPObject::GetHost>, JSetter<&TJSMTPObject::SetHost>},
    {"port", TJPropertyType::Integer, JGetter<&TJSMTPObject::GetPort>, JSetter<&TJSMTPObject::SetPort>},
    {"mail", TJPropertyType::Object, JGetter<&TJSMTPObject::GetMailProperty>, nullptr},
};

const TJClassInfo TJSMTPObject::Class = JClass<TJSMTPObject>({
    .name = "SMTP",
    .parent = &TJBaseSocketObject::Class,
    .methods = kMethods,
    .properties = kProperties,
});

TJSMTPObject::TJSMTPObject(TJObjectFactory* factory, const TJValueList* args)
    : TJMailClientObject(factory, args, Class) {}

void TJSMTPObject::Connect(const TJValueList&, TJValue&) {
  Guarded("SMTP.connect", [&] { client_->Connect(); });
}

void TJSMTPObject::Disconnect(const TJValueList&, TJValue&) {
  Guarded("SMTP.disconnect", [&] { client_->Disconnect(); });
}

// The client gets a copy, so the Mail keeps its message and can be changed and sent again. The
// copy is made outside Guarded, so an exception while copying does not get the "SMTP.sendMail"
// message. With no Mail, the client sends whatever its own Message holds.
void TJSMTPObject::SendMail(const TJValueList&, TJValue&) {
  if (mail_) mail_->CopyForSending(client_->Message);
  Guarded("SMTP.sendMail", [&] { client_->SendMessage(); });
}
