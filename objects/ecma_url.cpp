/*
 * Gives scripts three objects over the network library's records, each reached through a property
 * table. URL keeps one split record: its properties read and write the fields, and the whole
 * address is joined again at each read. Response is filled from an HTTP client after a reply; it
 * copies the status, turns the headers into string members and passes the cookies on to the Cookie
 * object it owns, which does the same with its values. Cookie and Response make their inner object
 * in the constructor and let it go in ReleaseReferences.
 */
#include "objects/ecma_url.h"

// --- URL -------------------------------------------------------------------

const TJPropertyEntry TJURLInfoObject::kProperties[] = {
    {"url", TJPropertyType::String, JGetter<&TJURLInfoObject::GetUrl>, JSetter<&TJURLInfoObject::SetUrl>},
    {"uri", TJPropertyType::String, JGetter<&TJURLInfoObject::GetUrl>, JSetter<&TJURLInfoObject::SetUrl>},
    {"href", TJPropertyType::String, JGetter<&TJURLInfoObject::GetUrl>, JSetter<&TJURLInfoObject::SetUrl>},
    {"protocol", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Protocol>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Protocol>>},
    {"scheme", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Protocol>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Protocol>>},
    {"username", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::UserName>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::UserName>>},
    {"user", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::UserName>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::UserName>>},
    {"userid", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::UserName>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::UserName>>},
    {"password", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Password>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Password>>},
    {"pass", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Password>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Password>>},
    {"host", TJPropertyType::String, JGetter<&TJURLInfoObject::GetHost>, JSetter<&TJURLInfoObject::SetHost>},
    {"hostname", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::HostName>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::HostName>>},
    {"port", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Port>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Port>>},
    {"path", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Path>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Path>>},
    {"directory", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Directory>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Directory>>},
    {"dir", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Directory>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Directory>>},
    {"filename", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::FileName>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::FileName>>},
    {"query", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Query>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Query>>},
    {"search", TJPropertyType::String, JGetter<&TJURLInfoObject::GetPart<&TUrlInfo::Query>>,
     JSetter<&TJURLInfoObject::SetPart<&TUrlInfo::Query>>},
};

const TJClassInfo TJURLInfoObject::Class = JClass<TJURLInfoObject>({
    .name = "URL",
    .properties = kProperties,
});

// Without an argument info_ keeps its default state; otherwise the argument is converted to a
// string first, so a value of another type is split by its text.
TJURLInfoObject::TJURLInfoObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  if (HasArguments(args, 1)) info_ = SplitUrl(args->Item(0).AsString());
}

// The field is a template argument, so one body serves every plain part, and aliases such as
// protocol and scheme name the same instantiation and cannot drift apart.
template <std::string TUrlInfo::*Part>
void TJURLInfoObject::GetPart(TJValue& value) {
  value.SetString(info_.*Part);
}

// Changes this one field and nothing else: a new path, for example, does not touch the stored
// directory or filename.
template <std::string TUrlInfo::*Part>
void TJURLInfoObject::SetPart(const TJValue& value) {
  info_.*Part = value.StringValue();
}

// Joins the parts at each read, so a part set just before is taken from the current record. It
// works on a copy because clearing the fragment in info_ itself would lose it on a mere read.
void TJURLInfoObject::GetUrl(TJValue& value) {
  // The fragment is kept by the record but is no part of what url shows.
  TUrlInfo shown = info_;
  shown.Fragment.clear();
  value.SetString(BuildUrl(shown));
}

// Replaces the whole record, so parts set one by one earlier do not survive.
void TJURLInfoObject::SetUrl(const TJValue& value) { info_ = SplitUrl(value.StringValue()); }

// Host name and port together, such as "localhost:8080"; with an empty port the colon is left out
// too.
void TJURLInfoObject::GetHost(TJValue& value) {
  value.SetString(info_.Port.empty() ? info_.HostName : info_.HostName + ":" + info_.Port);
}

// Splits at the first colon: "localhost:8080" has it at index 9, giving the name "localhost" and
// the port "8080". A text ending in the colon empties the port.
void TJURLInfoObject::SetHost(const TJValue& value) {
  const std::string_view text = value.StringValue();
  const size_t colon = text.find(':');
  // Without a colon only the name changes and the port set before stays.
  if (colon == std::string::npos) {
    info_.HostName = text;
    return;
  }
  info_.HostName = text.substr(0, colon);
  info_.Port = text.substr(colon + 1);
}

// --- Cookie ----------------------------------------------------------------

const TJPropertyEntry TJCookieObject::kProperties[] = {
    {"domain", TJPropertyType::String, JGetter<&TJCookieObject::GetDomain>, JSetter<&TJCookieObject::SetDomain>},
    {"path", TJPropertyType::String, JGetter<&TJCookieObject::GetPath>, JSetter<&TJCookieObject::SetPath>},
    {"expires", TJPropertyType::Object, JGetter<&TJCookieObject::GetExpires>, nullptr},
};

const TJClassInfo TJCookieObject::Class = JClass<TJCookieObject>({
    .name = "Cookie",
    .properties = kProperties,
});

// With no factory there is nothing to make the date with, so expires_ stays null and GetExpires
// has to allow for that.
TJCookieObject::TJCookieObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {
  if (factory) expires_ = factory->Make<TJDateObject>(nullptr);
}

// Drops this object's own reference before the base class releases what it holds.
void TJCookieObject::ReleaseReferences() {
  expires_ = TJPtr<TJDateObject>();
  TJObject::ReleaseReferences();
}

// The old members are cleared first, or names missing from the new jar would linger from the last
// one. The loop reads the object's own copy, so the members match what cookie_ holds.
void TJCookieObject::Assign(const TCookie& cookie) {
  cookie_.Assign(cookie);
  ClearDataMembers();
  for (const std::string& name : cookie_.Values.KeyList()) {
    PutMember(name, TJValue::String(cookie_.Values.GetString(name)));
  }
}

void TJCookieObject::GetDomain(TJValue& value) { value.SetString(cookie_.Domain); }

void TJCookieObject::SetDomain(const TJValue& value) { cookie_.Domain = value.StringValue(); }

void TJCookieObject::GetPath(TJValue& value) { value.SetString(cookie_.Path); }

void TJCookieObject::SetPath(const TJValue& value) { cookie_.Path = value.StringValue(); }

// One date object serves all reads and is set again from the jar each time, so a script's change
// to it lasts only until the next read. Without a date object the value is left as it came.
void TJCookieObject::GetExpires(TJValue& value) {
  if (!expires_) return;
  expires_->SetFromLocal(cookie_.Expires);
  value.SetObject(expires_.get());
}

// --- Response --------------------------------------------------------------

const TJPropertyEntry TJResponseObject::kProperties[] = {
    {"cookie", TJPropertyType::Object, JGetter<&TJResponseObject::GetCookie>, nullptr},
    {"code", TJPropertyType::Integer, JGetter<&TJResponseObject::GetCode>, nullptr},
    {"text", TJPropertyType::String, JGetter<&TJResponseObject::GetText>, nullptr},
};

// None of the three properties has a setter; their values come from Fill.
const TJClassInfo TJResponseObject::Class = JClass<TJResponseObject>({
    .name = "Response",
    .properties = kProperties,
});

TJResponseObject::TJResponseObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {
  if (factory) cookie_ = factory->Make<TJCookieObject>(nullptr);
}

void TJResponseObject::ReleaseReferences() {
  cookie_ = TJPtr<TJCookieObject>();
  TJObject::ReleaseReferences();
}

// Runs again for each response on the same object, so the previous headers must go first. The
// Cookie object is refilled rather than replaced, so a script that kept it sees the new cookies.
void TJResponseObject::Fill(const TgHTTP& client) {
  ClearDataMembers();
  code_ = client.ReplyCode;
  text_ = client.ReplyText;
  if (cookie_) cookie_->Assign(client.ResponseHeader.Cookies);
  // The client keeps the header names lower-cased.
  const TStringHashTable& headers = client.ResponseHeader.Values;
  for (const std::string& name : headers.KeyList()) {
    PutMember(name, TJValue::String(headers.GetString(name)));
  }
}

// Collects the base class's names in a list of its own, so the filter never touches names the
// caller already had. A name passes only if its member is found and holds a string; it is moved
// out last, after the lookup has used it.
void TJResponseObject::GetPropertyNames(std::vector<std::string>& names) {
  std::vector<std::string> all;
  TJObject::GetPropertyNames(all);
  for (std::string& name : all) {
    TJValue member;
    if (FindMember(name, member) && member.IsString()) names.push_back(std::move(name));
  }
}

// Hands out the owned object itself, not a copy; when there is none, the value is left as it came.
void TJResponseObject::GetCookie(TJValue& value) {
  if (cookie_) value.SetObject(cookie_.get());
}

void TJResponseObject::GetCode(TJValue& value) { value.SetInteger(code_); }

void TJResponseObject::GetText(TJValue& value) { value.SetString(text_); }
