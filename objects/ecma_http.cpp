/*
 * Gives scripts an HTTP and an HTTPS client over one shared class, which reaches either through a
 * TgHTTP pointer; the two differ in the client they create, their error texts and the write
 * methods. A request copies its arguments, rebuilds the client's header from the script's header
 * object and runs the network step inside Guarded; once a response is read, it is copied into the
 * response object. This happens in one call, as with get, or in steps: request, then response,
 * then read, readln or capture.
 */
#include "objects/ecma_http.h"

#include <limits>
#include <vector>

#include "net/gSocketHttps.h"

namespace {

constexpr int kBufferSize = 65536;

}  // namespace

// --- What HTTP and HTTPS share ---------------------------------------------------

const TJMethodEntry TJHttpClientObject::kMethods[] = {
    {"get", JMethod<&TJHttpClientObject::Get>},
    {"getFile", JMethod<&TJHttpClientObject::GetFile>},
    {"post", JMethod<&TJHttpClientObject::Post>},
    {"head", JMethod<&TJHttpClientObject::Head>},
    {"request", JMethod<&TJHttpClientObject::Request>},
    {"response", JMethod<&TJHttpClientObject::Response>},
    {"capture", JMethod<&TJHttpClientObject::Capture>},
    {"read", JMethod<&TJHttpClientObject::Read>},
    {"readln", JMethod<&TJHttpClientObject::ReadLine>},
    {"connect", JMethod<&TJHttpClientObject::Connect>},
    {"open", JMethod<&TJHttpClientObject::Connect>},
    {"disconnect", JMethod<&TJHttpClientObject::Disconnect>},
    {"close", JMethod<&TJHttpClientObject::Disconnect>},
};

// requestHeader has no setter: scripts fill the members of the object it gives out, and
// PrepareHeaders reads them at the next request.
const TJPropertyEntry TJHttpClientObject::kProperties[] = {
    {"requestHeader", TJPropertyType::Object, JGetter<&TJHttpClientObject::GetRequestHeader>, nullptr},
    {"responseHeader", TJPropertyType::Object, JGetter<&TJHttpClientObject::GetResponseHeader>, nullptr},
    {"version", TJPropertyType::String, JGetter<&TJHttpClientObject::GetVersion>,
     JSetter<&TJHttpClientObject::SetVersion>},
    {"length", TJPropertyType::Integer, JGetter<&TJHttpClientObject::GetLength>, nullptr},
    {"autoRedirect", TJPropertyType::Boolean, JGetter<&TJHttpClientObject::GetAutoRedirect>,
     JSetter<&TJHttpClientObject::SetAutoRedirect>},
    {"proxy", TJPropertyType::String, JGetter<&TJHttpClientObject::GetProxy>, JSetter<&TJHttpClientObject::SetProxy>},
};

const TJClassInfo TJHttpClientObject::Class = JClass<TJHttpClientObject>({
    .name = "HttpClient",
    .parent = &TJBaseSocketObject::Class,
    .methods = kMethods,
    .properties = kProperties,
});

// The caller hands over the client it made, and cls makes the object an HTTP or an HTTPS one.
// Without a factory both header objects stay empty, which is why each later use of them is tested
// first.
TJHttpClientObject::TJHttpClientObject(TJObjectFactory* factory, const TJValueList* args, const TJClassInfo& cls,
                                       std::unique_ptr<TgHTTP> client, const TMessages& messages)
    : TJBaseSocketObject(factory, args, cls), client_(std::move(client)), messages_(messages) {
  RouteLog(*client_);
  if (factory) {
    requestHeader_ = factory->Make<TJObject>(nullptr);
    response_ = factory->Make<TJResponseObject>(nullptr);
  }
}

// client_ is destroyed after this body has run. With OnLog cleared, whatever it still logs while
// closing reaches no handler on an object already being torn down.
TJHttpClientObject::~TJHttpClientObject() { client_->OnLog = nullptr; }

void TJHttpClientObject::ReleaseReferences() {
  requestHeader_ = TJPtr<TJObject>();
  response_ = TJPtr<TJResponseObject>();
  TJBaseSocketObject::ReleaseReferences();
}

void TJHttpClientObject::PrepareHeaders() {
  // Done on each call, and before the test for the header object, so that a header the script has
  // since removed does not linger from the previous request.
  client_->RequestHeader.Reset();
  if (!requestHeader_) return;
  std::vector<std::string> names;
  requestHeader_->GetPropertyNames(names);
  for (const std::string& name : names) {
    TJValue value;
    // Only members holding a string are passed on: a header given as the number 5 is left out,
    // while "5" is set.
    if (requestHeader_->FindMember(name, value) && value.IsString()) {
      client_->RequestHeader.SetValue(name, std::string(value.StringValue()));
    }
  }
}

// Runs one network step, then refreshes the response object from the client. If Guarded throws,
// Fill is not reached and the response object keeps the previous answer. The callers' lambdas
// capture locals by reference, so work has to finish before Guarded returns.
template <typename Work>
void TJHttpClientObject::Filled(const char* message, Work&& work) {
  Guarded(message, work);
  if (response_) response_->Fill(*client_);
}

void TJHttpClientObject::Get(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const std::string url = args.Item(0).AsString();
  PrepareHeaders();
  Filled(messages_.get, [&] { result.SetString(client_->Get(url)); });
}

void TJHttpClientObject::GetFile(const TJValueList& args, TJValue&) {
  if (!args.Has(2)) return;
  const std::string url = args.Item(0).AsString();
  const std::string fileName = args.Item(1).AsString();
  PrepareHeaders();
  // Shares the text of get, so a failing getFile is reported as a get error; result is not set.
  Filled(messages_.get, [&] { client_->GetFile(url, fileName); });
}

void TJHttpClientObject::Post(const TJValueList& args, TJValue& result) {
  if (!args.Has(2)) return;
  const std::string url = args.Item(0).AsString();
  const std::string body = args.Item(1).AsString();
  PrepareHeaders();
  Filled(messages_.post, [&] { result.SetString(client_->Post(url, body)); });
}

void TJHttpClientObject::Head(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string url = args.Item(0).AsString();
  PrepareHeaders();
  Filled(messages_.head, [&] { client_->Head(url); });
}

void TJHttpClientObject::Request(const TJValueList& args, TJValue&) {
  if (!args.Has(2)) return;
  const std::string method = args.Item(0).AsString();
  const std::string url = args.Item(1).AsString();
  const std::string body = args.Has(3) ? args.Item(2).AsString() : std::string();
  PrepareHeaders();
  // Guarded and not Filled, because no response has been read yet: the response object keeps its
  // old contents until response() is called.
  Guarded(messages_.request, [&] { client_->SendRequest(method, url, body); });
}

void TJHttpClientObject::Response(const TJValueList&, TJValue&) {
  // The second half of request(). It prepares no headers, since those belong to the request
  // already sent.
  Filled(messages_.response, [&] { client_->ReadResponse(); });
}

void TJHttpClientObject::Capture(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string fileName = args.Item(0).AsString();
  Guarded(messages_.capture, [&] { client_->CaptureToFile(fileName); });
}

void TJHttpClientObject::Read(const TJValueList& args, TJValue& result) {
  // Without an argument the client gets -1; a number from the script, 0 included, is passed
  // through.
  const int64_t size = args.Has(1) ? args.Item(0).AsInteger() : -1;
  Guarded(messages_.read, [&] { result.SetString(client_->Read(size)); });
}

void TJHttpClientObject::ReadLine(const TJValueList&, TJValue& result) {
  Guarded(messages_.readln, [&] { result.SetString(client_->ReadLine()); });
}

// Listed only in the HTTP table, as is WriteLine; the HTTPS texts for both are null.
void TJHttpClientObject::Write(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string text = args.Item(0).AsString();
  Guarded(messages_.write, [&] { client_->Write(text); });
}

void TJHttpClientObject::WriteLine(const TJValueList& args, TJValue&) {
  // Unlike write, writeln without an argument still acts: it passes an empty text to the client.
  const std::string text = args.Has(1) ? args.Item(0).AsString() : std::string();
  Guarded(messages_.writeln, [&] { client_->WriteLine(text); });
}

void TJHttpClientObject::Connect(const TJValueList&, TJValue&) {
  Guarded(messages_.connect, [&] { client_->Connect(); });
}

void TJHttpClientObject::Disconnect(const TJValueList&, TJValue&) {
  Guarded(messages_.disconnect, [&] { client_->Disconnect(); });
}

void TJHttpClientObject::GetRequestHeader(TJValue& value) {
  if (requestHeader_) value.SetObject(requestHeader_.get());
}

// The same object each time: Filled refills it in place, so a reference the script has kept shows
// the newest response.
void TJHttpClientObject::GetResponseHeader(TJValue& value) {
  if (response_) value.SetObject(response_.get());
}

void TJHttpClientObject::GetVersion(TJValue& value) { value.SetString(client_->Version); }

void TJHttpClientObject::SetVersion(const TJValue& value) { client_->Version = value.StringValue(); }

// Lengths are 64 bits wide: one beyond the integers reaches scripts as a double.
void TJHttpClientObject::GetLength(TJValue& value) {
  const int64_t length = client_->ContentLength;
  // 2147483647 still goes out as an integer, 2147483648 as a double; a double holds whole numbers
  // exactly up to 2 to the power 53.
  if (length >= std::numeric_limits<int32_t>::min() && length <= std::numeric_limits<int32_t>::max()) {
    value.SetInteger(static_cast<int32_t>(length));
  } else {
    value.SetDouble(static_cast<double>(length));
  }
}

void TJHttpClientObject::GetAutoRedirect(TJValue& value) { value.SetBool(client_->AutoRedirect); }

void TJHttpClientObject::SetAutoRedirect(const TJValue& value) { client_->AutoRedirect = value.BoolValue(); }

void TJHttpClientObject::GetProxy(TJValue& value) { value.SetString(client_->Proxy); }

void TJHttpClientObject::SetProxy(const TJValue& value) { client_->Proxy = value.StringValue(); }

// --- HTTP --------------------------------------------------------------------------

const TJMethodEntry TJHTTPObject::kMethods[] = {
    {"write", JMethod<&TJHTTPObject::Write>},
    {"writeln", JMethod<&TJHTTPObject::WriteLine>},
};

// Designated initialisers must follow the field order of TMessages, so a new text belongs at the
// place where its field is declared.
const TJHttpClientObject::TMessages TJHTTPObject::kMessages = {
    .get = "HTTP.get error",
    .post = "HTTP.post error",
    .head = "HTTP.head error",
    .request = "HTTP.request error",
    .response = "HTTP.response error",
    .capture = "HTTP.capture error",
    .read = "HTTP.read error",
    .readln = "HTTP.readln error",
    .write = "HTTP.write error",
    .writeln = "HTTP.writeln error",
    .connect = "HTTP.connect error",
    .disconnect = "HTTP.disconnect error",
};

const TJClassInfo TJHTTPObject::Class = JClass<TJHTTPObject>({
    .name = "HTTP",
    .parent = &TJHttpClientObject::Class,
    .methods = kMethods,
});

TJHTTPObject::TJHTTPObject(TJObjectFactory* factory, const TJValueList* args)
    : TJHttpClientObject(factory, args, Class, std::make_unique<TgHTTP>(kBufferSize), kMessages) {}

// --- HTTPS -------------------------------------------------------------------------

// HTTPS has no write and no writeln.
const TJHttpClientObject::TMessages TJHTTPSObject::kMessages = {
    .get = "HTTPS.get error",
    .post = "HTTPS.post error",
    .head = "HTTPS.head error",
    .request = "HTTPS.request error",
    .response = "HTTPS.response error",
    .capture = "HTTPS.capture error",
    .read = "HTTPS.read error",
    .readln = "HTTPS.readln error",
    .write = nullptr,
    .writeln = nullptr,
    .connect = "HTTPS.connect error",
    .disconnect = "HTTPS.disconnect error",
};

// No method table: the script methods come from the parent. Adding write or writeln here would
// also need texts in kMessages, since the shared bodies pass those to Guarded.
const TJClassInfo TJHTTPSObject::Class = JClass<TJHTTPSObject>({
    .name = "HTTPS",
    .parent = &TJHttpClientObject::Class,
});

// The TgHTTPS is handed up as a TgHTTP pointer, so the shared methods need no separate case for
// HTTPS.
TJHTTPSObject::TJHTTPSObject(TJObjectFactory* factory, const TJValueList* args)
    : TJHttpClientObject(factory, args, Class, std::make_unique<TgHTTPS>(kBufferSize), kMessages) {}
