// TJHTTPObject and TJHTTPSObject: web access for scripts over the HTTP and
// HTTPS clients. Both are TJHttpClientObject, which holds the client, the
// request-header object (a plain object whose string members go out as
// headers) and the Response of the last successful operation, and offers the
// one-call operations (get, getFile, post, head) and the low-level mode
// (request, response, then read, readln or capture, and disconnect). HTTP adds
// write and writeln; each class names its own fixed failure messages.
#pragma once

#include <memory>
#include <string>

#include "engine/ecma_type.h"
#include "net/gSocketHttp.h"
#include "objects/ecma_url.h"
#include "objects/ecma_socket.h"

class TJHttpClientObject : public TJBaseSocketObject {
 public:
  static const TJClassInfo Class;
  ~TJHttpClientObject() override;

  void ReleaseReferences() override;

 protected:
  // The failure message of each operation.
  struct TMessages {
    const char* get;
    const char* post;
    const char* head;
    const char* request;
    const char* response;
    const char* capture;
    const char* read;
    const char* readln;
    const char* write;
    const char* writeln;
    const char* connect;
    const char* disconnect;
  };

  TJHttpClientObject(TJObjectFactory* factory, const TJValueList* args, const TJClassInfo& cls,
                     std::unique_ptr<TgHTTP> client, const TMessages& messages);

  int32_t GetTimeout() override { return client_->Timeout; }
  void SetTimeout(int32_t seconds) override { client_->Timeout = seconds; }

  void Write(const TJValueList& args, TJValue& result);
  void WriteLine(const TJValueList& args, TJValue& result);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Get(const TJValueList& args, TJValue& result);
  void GetFile(const TJValueList& args, TJValue& result);
  void Post(const TJValueList& args, TJValue& result);
  void Head(const TJValueList& args, TJValue& result);
  void Request(const TJValueList& args, TJValue& result);
  void Response(const TJValueList& args, TJValue& result);
  void Capture(const TJValueList& args, TJValue& result);
  void Read(const TJValueList& args, TJValue& result);
  void ReadLine(const TJValueList& args, TJValue& result);
  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);

  void GetRequestHeader(TJValue& value);
  void GetResponseHeader(TJValue& value);
  void GetVersion(TJValue& value);
  void SetVersion(const TJValue& value);
  void GetLength(TJValue& value);
  void GetAutoRedirect(TJValue& value);
  void SetAutoRedirect(const TJValue& value);
  void GetProxy(TJValue& value);
  void SetProxy(const TJValue& value);

  // The client's request headers: its defaults and the script's string
  // members of the request-header object.
  void PrepareHeaders();
  // The work, guarded with the message; on success the Response takes what
  // the client's last response said.
  template <typename Work>
  void Filled(const char* message, Work&& work);

  std::unique_ptr<TgHTTP> client_;
  const TMessages& messages_;
  TJPtr<TJObject> requestHeader_;
  TJPtr<TJResponseObject> response_;
};

class TJHTTPObject : public TJHttpClientObject {
 public:
  static const TJClassInfo Class;
  // new HTTP(): arguments are ignored.
  TJHTTPObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TMessages kMessages;
};

class TJHTTPSObject : public TJHttpClientObject {
 public:
  static const TJClassInfo Class;
  // new HTTPS(): arguments are ignored.
  TJHTTPSObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TMessages kMessages;
};
