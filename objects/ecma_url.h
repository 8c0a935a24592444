// TJURLInfoObject, TJCookieObject and TJResponseObject: the network
// library's records for scripts. A URL takes a web address apart and puts it
// together again; a Cookie shows the cookie jar of a response; a Response
// holds the status and the headers of the last response of an HTTP or HTTPS
// object, one string member per header.
#pragma once

#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "net/cookielib.h"
#include "net/gSocketHttp.h"
#include "net/gSocketMisc.h"
#include "objects/ecma_date.h"

class TJURLInfoObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new URL([text]): the parts of the text's string form, or all empty.
  TJURLInfoObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJPropertyEntry kProperties[];

  // One getter and setter per part of the record.
  template <std::string TUrlInfo::*Part>
  void GetPart(TJValue& value);
  template <std::string TUrlInfo::*Part>
  void SetPart(const TJValue& value);

  void GetUrl(TJValue& value);
  void SetUrl(const TJValue& value);
  void GetHost(TJValue& value);
  void SetHost(const TJValue& value);

  TUrlInfo info_;
};

class TJCookieObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new Cookie(): no values, no domain, path "/", no expiry; arguments are
  // ignored.
  TJCookieObject(TJObjectFactory* factory, const TJValueList* args);

  // A copy of the jar; its names and values become the string members.
  void Assign(const TCookie& cookie);

  void ReleaseReferences() override;

 private:
  static const TJPropertyEntry kProperties[];

  void GetDomain(TJValue& value);
  void SetDomain(const TJValue& value);
  void GetPath(TJValue& value);
  void SetPath(const TJValue& value);
  void GetExpires(TJValue& value);

  TCookie cookie_;
  TJPtr<TJDateObject> expires_;  // shown again at every read of expires
};

class TJResponseObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new Response(): code 0, empty text, no headers, an empty Cookie.
  TJResponseObject(TJObjectFactory* factory, const TJValueList* args);

  // What the client's last response said, in place of what the object held.
  void Fill(const TgHTTP& client);

  // The header names only: the string members.
  void GetPropertyNames(std::vector<std::string>& names) override;
  void ReleaseReferences() override;

 private:
  static const TJPropertyEntry kProperties[];

  void GetCookie(TJValue& value);
  void GetCode(TJValue& value);
  void GetText(TJValue& value);

  TJPtr<TJCookieObject> cookie_;
  int32_t code_ = 0;
  std::string text_;
};
