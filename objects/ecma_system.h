// The system objects: Win32 (sleeping, starting programs, shell verbs,
// pending window events), Keyboard and Mouse (the live state of keys,
// buttons and pointer), Clipboard (its text), Mutex (a named mutex shared
// between processes) and Dialog (the file dialogs and the folder browser).
// All but Mutex keep no state: every call asks the system, or the desktop
// backend of platform/dialog_backend.h, afresh, so they answer as a machine
// without a display does when there is none.
#pragma once

#include <memory>

#include "engine/ecma_type.h"
#include "platform/dialog_backend.h"
#include "support/myclasses.h"

class TJWin32Object : public TJObject {
 public:
  static const TJClassInfo Class;
  TJWin32Object(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];

  void Sleep(const TJValueList& args, TJValue& result);
  void WinExec(const TJValueList& args, TJValue& result);
  void ProcessMessages(const TJValueList& args, TJValue& result);
  void ShellExecute(const TJValueList& args, TJValue& result);
};

class TJKeyboard : public TJObject {
 public:
  static const TJClassInfo Class;
  TJKeyboard(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void IsDown(const TJValueList& args, TJValue& result);
  template <int VirtualKey>
  void GetKey(TJValue& value);
};

class TJMouse : public TJObject {
 public:
  static const TJClassInfo Class;
  TJMouse(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJPropertyEntry kProperties[];

  template <platform::MouseButton Button>
  void GetButton(TJValue& value);
  void GetX(TJValue& value);
  void GetY(TJValue& value);
};

class TJClipboard : public TJObject {
 public:
  static const TJClassInfo Class;
  TJClipboard(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void HasText(const TJValueList& args, TJValue& result);
  void GetAsText(TJValue& value);
  void SetAsText(const TJValue& value);
};

class TJMutexObject : public TJObject {
 public:
  static const TJClassInfo Class;
  // new Mutex([name]): opens the named mutex or creates it; without a name,
  // or with the empty one, a mutex of this object alone. "EWin32Error" with
  // "Mutex error" when the system can neither open nor create it.
  TJMutexObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Lock(const TJValueList& args, TJValue& result);
  void Unlock(const TJValueList& args, TJValue& result);
  void TryLock(const TJValueList& args, TJValue& result);
  void GetTimeout(TJValue& value);
  void SetTimeout(const TJValue& value);
  void GetExisted(TJValue& value);

  std::unique_ptr<TMutex> mutex_;
};

class TJDialogObject : public TJObject {
 public:
  static const TJClassInfo Class;
  TJDialogObject(TJObjectFactory* factory, const TJValueList* args);

 private:
  static const TJMethodEntry kMethods[];

  void OpenFile(const TJValueList& args, TJValue& result);
  void OpenFiles(const TJValueList& args, TJValue& result);
  void SaveFile(const TJValueList& args, TJValue& result);
  void OpenFolder(const TJValueList& args, TJValue& result);
};
