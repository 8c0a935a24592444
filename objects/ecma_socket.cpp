/*
 * Gives scripts a TCP connection by binding script methods and properties to a TgSocket client
 * that each object owns. A script call arrives through the method table, has its arguments
 * converted, and runs the client's operation inside Guarded, which turns any EgSocket into a
 * script error with that method's fixed text. The base class keeps the debug switch and output
 * function, and reaches the timeout through virtual accessors that the derived class forwards to
 * its client. Log output needs two steps: RouteLog ties the client to the object, and DebugOutput
 * must be filled, either by AttachToEngine or by Accept copying it.
 */
#include "objects/ecma_socket.h"

#include "engine/ecma_engine.h"

namespace {

constexpr int kBufferSize = 65536;

}  // namespace

// --- The base of the socket objects -------------------------------------------

const TJPropertyEntry TJBaseSocketObject::kProperties[] = {
    {"timeout", TJPropertyType::Integer, JGetter<&TJBaseSocketObject::GetTimeoutProperty>,
     JSetter<&TJBaseSocketObject::SetTimeoutProperty>},
    {"debug", TJPropertyType::Boolean, JGetter<&TJBaseSocketObject::GetDebug>, JSetter<&TJBaseSocketObject::SetDebug>},
};

const TJClassInfo TJBaseSocketObject::Class = JClass<TJBaseSocketObject>({
    .name = "BaseSocket",
    .properties = kProperties,
});

// The arguments are ignored here; cls is the derived class's own description, handed on so that
// the object is registered under that class and not under BaseSocket.
TJBaseSocketObject::TJBaseSocketObject(TJObjectFactory* factory, const TJValueList*, const TJClassInfo& cls)
    : TJObject(factory, cls) {}

void TJBaseSocketObject::AttachToEngine(TJEngine& engine) {
  TJObject::AttachToEngine(engine);
  // The lambda keeps a plain pointer, which does not prolong the engine's life, so DebugOutput may
  // run only while the engine exists.
  TJEngine* owner = &engine;
  DebugOutput = [owner](const std::string& text) { owner->WriteOut(text); };
}

void TJBaseSocketObject::RouteLog(TgSocket& client) {
  // Each message is one piece of output as it is, without a line break.
  client.OnLog = [this](TgSocket&, const std::string& message) {
    // Debug is read for each message, so a script can switch logging at any moment without
    // reconnecting. DebugOutput is empty until it is assigned, and calling an empty std::function
    // would throw.
    if (Debug && DebugOutput) DebugOutput(message);
  };
}

void TJBaseSocketObject::GetDebug(TJValue& value) { value.SetBool(Debug); }

void TJBaseSocketObject::SetDebug(const TJValue& value) { Debug = value.BoolValue(); }

// GetTimeout is virtual: the base holds no timeout of its own, and the value comes from the
// derived object's client.
void TJBaseSocketObject::GetTimeoutProperty(TJValue& value) { value.SetInteger(GetTimeout()); }

void TJBaseSocketObject::SetTimeoutProperty(const TJValue& value) { SetTimeout(value.IntegerValue()); }

// --- TCPSocket -------------------------------------------------------------------

const TJMethodEntry TJTCPSocketObject::kMethods[] = {
    {"connect", JMethod<&TJTCPSocketObject::Connect>},
    {"open", JMethod<&TJTCPSocketObject::Connect>},
    {"disconnect", JMethod<&TJTCPSocketObject::Disconnect>},
    {"close", JMethod<&TJTCPSocketObject::Disconnect>},
    {"abort", JMethod<&TJTCPSocketObject::Abort>},
    {"read", JMethod<&TJTCPSocketObject::Read>},
    {"readln", JMethod<&TJTCPSocketObject::ReadLine>},
    {"write", JMethod<&TJTCPSocketObject::Write>},
    {"writeln", JMethod<&TJTCPSocketObject::WriteLine>},
    {"capture", JMethod<&TJTCPSocketObject::Capture>},
    {"sendFile", JMethod<&TJTCPSocketObject::SendFile>},
    {"bind", JMethod<&TJTCPSocketObject::Bind>},
    {"accept", JMethod<&TJTCPSocketObject::Accept>},
    {"isConnected", JMethod<&TJTCPSocketObject::IsConnected>},
};

const TJPropertyEntry TJTCPSocketObject::kProperties[] = {
    {"host", TJPropertyType::String, JGetter<&TJTCPSocketObject::GetHost>, JSetter<&TJTCPSocketObject::SetHost>},
    {"port", TJPropertyType::Integer, JGetter<&TJTCPSocketObject::GetPort>, JSetter<&TJTCPSocketObject::SetPort>},
};

// Naming the base class as parent is what gives TCPSocket the timeout and debug properties, which
// its own table lacks.
const TJClassInfo TJTCPSocketObject::Class = JClass<TJTCPSocketObject>({
    .name = "TCPSocket",
    .parent = &TJBaseSocketObject::Class,
    .methods = kMethods,
    .properties = kProperties,
});

TJTCPSocketObject::TJTCPSocketObject(TJObjectFactory* factory, const TJValueList* args)
    : TJBaseSocketObject(factory, args, Class) {
  if (HasArguments(args, 1)) {
    const int handle = args->Item(0).AsInteger();
    Guarded("TCPSocket.create error", [&] { socket_ = TgSocket::CreateForHandle(handle, kBufferSize); });
  } else {
    socket_ = std::make_unique<TgSocket>(kBufferSize);
  }
  // Both branches above must have filled socket_ by now, since it is dereferenced here.
  RouteLog(*socket_);
}

TJTCPSocketObject::~TJTCPSocketObject() {
  // socket_ is destroyed only after this body, so the handler, which captures this object, is
  // taken off first; nothing the client logs while being destroyed can then reach it.
  if (socket_) socket_->OnLog = nullptr;
}

void TJTCPSocketObject::Connect(const TJValueList&, TJValue&) {
  Guarded("TCPSocket.connect error", [&] { socket_->Connect(); });
}

void TJTCPSocketObject::Disconnect(const TJValueList&, TJValue&) {
  Guarded("TCPSocket.disconnect error", [&] { socket_->Disconnect(); });
}

void TJTCPSocketObject::Abort(const TJValueList&, TJValue&) {
  Guarded("TCPSocket.abort error", [&] { socket_->Abort(); });
}

void TJTCPSocketObject::Read(const TJValueList& args, TJValue& result) {
  // Without an argument the size passed on is -1, which keeps "no size given" distinct from a
  // requested 0.
  const int64_t size = args.Has(1) ? args.Item(0).AsInteger() : -1;
  Guarded("TCPSocket.read error", [&] { result.SetString(socket_->Read(size)); });
}

void TJTCPSocketObject::ReadLine(const TJValueList&, TJValue& result) {
  Guarded("TCPSocket.readln error", [&] { result.SetString(socket_->ReadLine()); });
}

// Without an argument nothing is sent and no error is raised, unlike writeln.
void TJTCPSocketObject::Write(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string text = args.Item(0).AsString();
  Guarded("TCPSocket.write error", [&] { socket_->Write(text); });
}

void TJTCPSocketObject::WriteLine(const TJValueList& args, TJValue&) {
  // A missing argument becomes the empty text, so writeln() still calls the client.
  const std::string text = args.Has(1) ? args.Item(0).AsString() : std::string();
  Guarded("TCPSocket.writeln error", [&] { socket_->WriteLine(text); });
}

void TJTCPSocketObject::Capture(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string fileName = args.Item(0).AsString();
  Guarded("TCPSocket.capture error", [&] { socket_->CaptureToFile(fileName); });
}

void TJTCPSocketObject::SendFile(const TJValueList& args, TJValue&) {
  if (!args.Has(1)) return;
  const std::string fileName = args.Item(0).AsString();
  Guarded("TCPSocket.sendFile error", [&] { socket_->SendFile(fileName); });
}

// The script name is bind, but the client is told to listen; this comes before accept.
void TJTCPSocketObject::Bind(const TJValueList&, TJValue&) {
  Guarded("TCPSocket.bind error", [&] { socket_->Listen(); });
}

void TJTCPSocketObject::Accept(const TJValueList&, TJValue& result) {
  int handle = -1;
  Guarded("TCPSocket.accept error", [&] { handle = socket_->Accept(); });
  // Covers a client that reports failure by a negative handle instead of an exception; both cases
  // give the script the same message.
  if (handle < 0) RaiseError(TJErrorClass::ESocketError, "TCPSocket.accept error");
  TJObjectFactory* factory = ResultFactory();
  if (!factory) return;
  TJValueList args;
  // The handle travels as the constructor's single argument, which selects the branch that wraps
  // an existing connection.
  args.Add(TJValue::Integer(handle));
  TJPtr<TJTCPSocketObject> accepted = factory->Make<TJTCPSocketObject>(&args);
  // The accepted object gets this one's output function, but its Debug starts as false, so the
  // script must turn logging on for each accepted connection.
  accepted->DebugOutput = DebugOutput;
  result.SetObject(accepted.get());
}

void TJTCPSocketObject::IsConnected(const TJValueList&, TJValue& result) { result.SetBool(socket_->IsConnected()); }

void TJTCPSocketObject::GetHost(TJValue& value) { value.SetString(socket_->Host); }

void TJTCPSocketObject::SetHost(const TJValue& value) { socket_->Host = value.StringValue(); }

// Reads back what SetPort stored: after a script sets 70000 the result is 4464, the low 16 bits.
void TJTCPSocketObject::GetPort(TJValue& value) { value.SetInteger(socket_->Port); }

// The port is 16 bits wide: 65536 wraps to 0.
void TJTCPSocketObject::SetPort(const TJValue& value) { socket_->Port = static_cast<uint16_t>(value.IntegerValue()); }
