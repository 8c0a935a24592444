// TJBaseSocketObject and TJTCPSocketObject. The base is what every script
// object over a network client shares: the timeout and debug properties, the
// router that writes the client's log to the script's standard output while
// debug is on, and the one rule for failures: whatever the client raises
// becomes "ESocketError" with the method's fixed message, never the cause's.
// TCPSocket is a raw TCP connection for scripts, as a client or as a small
// server that binds, listens and accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/ecma_type.h"
#include "net/gSocket.h"

class TJBaseSocketObject : public TJObject {
 public:
  static const TJClassInfo Class;

  // Where the log goes while debug is on: the engine's standard output.
  void AttachToEngine(TJEngine& engine) override;

  bool Debug = false;
  std::function<void(const std::string&)> DebugOutput;

 protected:
  TJBaseSocketObject(TJObjectFactory* factory, const TJValueList* args, const TJClassInfo& cls);

  virtual int32_t GetTimeout() = 0;
  virtual void SetTimeout(int32_t seconds) = 0;

  // Connects the client's log to the router.
  void RouteLog(TgSocket& client);
  // Runs the work; a failure of the network library (any EgSocket) is raised
  // as "ESocketError" with the message.
  template <typename Work>
  void Guarded(const char* message, Work&& work) {
    try {
      work();
    } catch (const EgSocket&) {
      RaiseError(TJErrorClass::ESocketError, message);
    }
  }

 private:
  static const TJPropertyEntry kProperties[];

  void GetDebug(TJValue& value);
  void SetDebug(const TJValue& value);
  void GetTimeoutProperty(TJValue& value);
  void SetTimeoutProperty(const TJValue& value);
};

class TJTCPSocketObject : public TJBaseSocketObject {
 public:
  static const TJClassInfo Class;
  // new TCPSocket(): not connected, timeout 30, no host, port 0.
  // new TCPSocket(handle): the connection accept returned; "ESocketError"
  // for any other number.
  TJTCPSocketObject(TJObjectFactory* factory, const TJValueList* args);
  ~TJTCPSocketObject() override;

 protected:
  int32_t GetTimeout() override { return socket_->Timeout; }
  void SetTimeout(int32_t seconds) override { socket_->Timeout = seconds; }

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Connect(const TJValueList& args, TJValue& result);
  void Disconnect(const TJValueList& args, TJValue& result);
  void Abort(const TJValueList& args, TJValue& result);
  void Read(const TJValueList& args, TJValue& result);
  void ReadLine(const TJValueList& args, TJValue& result);
  void Write(const TJValueList& args, TJValue& result);
  void WriteLine(const TJValueList& args, TJValue& result);
  void Capture(const TJValueList& args, TJValue& result);
  void SendFile(const TJValueList& args, TJValue& result);
  void Bind(const TJValueList& args, TJValue& result);
  void Accept(const TJValueList& args, TJValue& result);
  void IsConnected(const TJValueList& args, TJValue& result);

  void GetHost(TJValue& value);
  void SetHost(const TJValue& value);
  void GetPort(TJValue& value);
  void SetPort(const TJValue& value);

  std::unique_ptr<TgSocket> socket_;
};
