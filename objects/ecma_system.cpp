/*
 * Lets scripts reach the system around them: starting programs, waiting, keys and mouse, the
 * clipboard, a mutex and the file dialogs. Most routines are thin: they take the script arguments,
 * ask the platform layer and put its answer in the result. Keyboard, mouse, clipboard, dialogs and
 * event processing go through the active dialog backend, which is fetched anew at each call, so
 * nothing is cached here. The mutex class differs in owning an object, which is made in its
 * constructor and used by all its methods.
 */
#include "objects/ecma_system.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "objects/ecma_strings.h"
#include "platform/application.h"
#include "platform/process.h"

namespace {

using platform::ActiveDialogBackend;
using platform::MouseButton;

// Virtual-key codes of the modifier keys.
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;  // Alt

// The title of a dialog: the first argument, or the program's name when it
// is missing or empty.
std::string DialogTitle(const TJValueList& args) {
  std::string title = args.Has(1) ? args.Item(0).AsString() : std::string();
  return title.empty() ? platform::ProgramName() : title;
}

// The second dialog argument, handed to the backend as an empty text when the script leaves it
// out.
std::string DialogStart(const TJValueList& args) { return args.Has(2) ? args.Item(1).AsString() : std::string(); }

// No path gives null, which a script can tell apart from any string, even an empty one.
void SetPathResult(const std::optional<std::string>& path, TJValue& result) {
  if (path) {
    result.SetString(*path);
  } else {
    result.SetNull();
  }
}

}  // namespace

// --- Win32 -----------------------------------------------------------------

const TJMethodEntry TJWin32Object::kMethods[] = {
    {"sleep", JMethod<&TJWin32Object::Sleep>},
    {"WinExec", JMethod<&TJWin32Object::WinExec>},
    {"processMessages", JMethod<&TJWin32Object::ProcessMessages>},
    {"shellExecute", JMethod<&TJWin32Object::ShellExecute>},
};

const TJClassInfo TJWin32Object::Class = JClass<TJWin32Object>({
    .name = "Win32",
    .methods = kMethods,
});

TJWin32Object::TJWin32Object(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// Without an argument the call does nothing and raises no error, unlike WinExec and ShellExecute
// below.
void TJWin32Object::Sleep(const TJValueList& args, TJValue&) {
  if (args.Has(1)) platform::Sleep(args.Item(0).AsInteger());
}

// Only a missing command raises an error. What the platform answers about the start comes back as
// true or false, so the script has to test the result.
void TJWin32Object::WinExec(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) RaiseError(TJErrorClass::EWin32Error, "WinExec error");
  result.SetBool(platform::WinExec(args.Item(0).AsString()));
}

void TJWin32Object::ProcessMessages(const TJValueList&, TJValue&) { ActiveDialogBackend().ProcessEvents(); }

// The first two arguments are required; parameters and directory may be left out from the end. A
// call with two arguments passes empty texts for both, and to give a directory the script must
// also give the parameters.
void TJWin32Object::ShellExecute(const TJValueList& args, TJValue& result) {
  if (!args.Has(2)) RaiseError(TJErrorClass::EWin32Error, "shellExecute error");
  const std::string parameters = args.Has(3) ? args.Item(2).AsString() : std::string();
  const std::string directory = args.Has(4) ? args.Item(3).AsString() : std::string();
  result.SetBool(platform::ShellExecute(args.Item(0).AsString(), args.Item(1).AsString(), parameters, directory));
}

// --- Keyboard --------------------------------------------------------------

const TJMethodEntry TJKeyboard::kMethods[] = {
    {"isDown", JMethod<&TJKeyboard::IsDown>},
};

// One getter template serves all three keys, with the key code fixed in each table entry. There
// are no setters.
const TJPropertyEntry TJKeyboard::kProperties[] = {
    {"shift", TJPropertyType::Boolean, JGetter<&TJKeyboard::GetKey<kVkShift>>, nullptr},
    {"ctrl", TJPropertyType::Boolean, JGetter<&TJKeyboard::GetKey<kVkControl>>, nullptr},
    {"alt", TJPropertyType::Boolean, JGetter<&TJKeyboard::GetKey<kVkMenu>>, nullptr},
};

const TJClassInfo TJKeyboard::Class = JClass<TJKeyboard>({
    .name = "Keyboard",
    .methods = kMethods,
    .properties = kProperties,
});

TJKeyboard::TJKeyboard(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// With no argument or an empty text the result is left as the caller set it, not set to false. The
// byte is made unsigned before it becomes a key code: the byte 0xA0 has to give 160, where a
// signed char would give -96.
void TJKeyboard::IsDown(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  const std::string key = args.Item(0).AsString();
  if (key.empty()) return;
  // The first byte is the virtual-key code: 'A' the A key, 'a' the keypad's 1.
  result.SetBool(ActiveDialogBackend().IsKeyDown(static_cast<unsigned char>(key[0])));
}

// The key is a template parameter because a property getter receives nothing but the value to
// fill. The state is asked for at each read, so two reads in a row may differ.
template <int VirtualKey>
void TJKeyboard::GetKey(TJValue& value) {
  value.SetBool(ActiveDialogBackend().IsKeyDown(VirtualKey));
}

// --- Mouse -----------------------------------------------------------------

const TJPropertyEntry TJMouse::kProperties[] = {
    {"lbutton", TJPropertyType::Boolean, JGetter<&TJMouse::GetButton<MouseButton::Left>>, nullptr},
    {"mbutton", TJPropertyType::Boolean, JGetter<&TJMouse::GetButton<MouseButton::Middle>>, nullptr},
    {"rbutton", TJPropertyType::Boolean, JGetter<&TJMouse::GetButton<MouseButton::Right>>, nullptr},
    {"x", TJPropertyType::Integer, JGetter<&TJMouse::GetX>, nullptr},
    {"y", TJPropertyType::Integer, JGetter<&TJMouse::GetY>, nullptr},
};

const TJClassInfo TJMouse::Class = JClass<TJMouse>({
    .name = "Mouse",
    .properties = kProperties,
});

TJMouse::TJMouse(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// Works like the key getter above, with the button chosen at compile time by the table entry.
template <MouseButton Button>
void TJMouse::GetButton(TJValue& value) {
  value.SetBool(ActiveDialogBackend().IsMouseButtonDown(Button));
}

// x and y each ask for the pointer on their own. If the mouse moves between the two reads, the
// pair may describe a point where it never was.
void TJMouse::GetX(TJValue& value) { value.SetInteger(ActiveDialogBackend().Pointer().x); }

void TJMouse::GetY(TJValue& value) { value.SetInteger(ActiveDialogBackend().Pointer().y); }

// --- Clipboard -------------------------------------------------------------

const TJMethodEntry TJClipboard::kMethods[] = {
    {"hasText", JMethod<&TJClipboard::HasText>},
};

const TJPropertyEntry TJClipboard::kProperties[] = {
    {"asText", TJPropertyType::String, JGetter<&TJClipboard::GetAsText>, JSetter<&TJClipboard::SetAsText>},
};

const TJClassInfo TJClipboard::Class = JClass<TJClipboard>({
    .name = "Clipboard",
    .methods = kMethods,
    .properties = kProperties,
});

TJClipboard::TJClipboard(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// The answer holds for the moment of the call; the clipboard can change before a following read of
// asText.
void TJClipboard::HasText(const TJValueList&, TJValue& result) {
  result.SetBool(ActiveDialogBackend().HasClipboardText());
}

void TJClipboard::GetAsText(TJValue& value) { value.SetString(ActiveDialogBackend().ClipboardText()); }

// The backend is given a string of its own, made from the text of the value.
void TJClipboard::SetAsText(const TJValue& value) {
  ActiveDialogBackend().SetClipboardText(std::string(value.StringValue()));
}

// --- Mutex -----------------------------------------------------------------

const TJMethodEntry TJMutexObject::kMethods[] = {
    {"lock", JMethod<&TJMutexObject::Lock>},
    {"unlock", JMethod<&TJMutexObject::Unlock>},
    {"tryLock", JMethod<&TJMutexObject::TryLock>},
};

const TJPropertyEntry TJMutexObject::kProperties[] = {
    {"timeout", TJPropertyType::Integer, JGetter<&TJMutexObject::GetTimeout>, JSetter<&TJMutexObject::SetTimeout>},
    {"existed", TJPropertyType::Boolean, JGetter<&TJMutexObject::GetExisted>, nullptr},
};

const TJClassInfo TJMutexObject::Class = JClass<TJMutexObject>({
    .name = "Mutex",
    .methods = kMethods,
    .properties = kProperties,
});

// Without an argument the mutex gets an empty name. The object is created before the body runs, so
// the check can ask it directly; if the error is raised, the unique_ptr releases it again.
TJMutexObject::TJMutexObject(TJObjectFactory* factory, const TJValueList* args)
    : TJObject(factory, Class),
      mutex_(std::make_unique<TMutex>(HasArguments(args, 1) ? args->Item(0).AsString() : std::string())) {
  // Locking a mutex that is not there would only pretend to serialise.
  if (!mutex_->IsOpen()) RaiseError(TJErrorClass::EWin32Error, "Mutex error");
}

void TJMutexObject::Lock(const TJValueList&, TJValue&) { mutex_->Lock(); }

void TJMutexObject::Unlock(const TJValueList&, TJValue&) { mutex_->Unlock(); }

// Unlike lock, this hands the mutex's answer to the script, which must look at it before relying
// on the lock.
void TJMutexObject::TryLock(const TJValueList&, TJValue& result) { result.SetBool(mutex_->TryLock()); }

// A time stored by SetTimeout lies between 0 and 2147483647, so it reads back unchanged through
// this cast.
void TJMutexObject::GetTimeout(TJValue& value) { value.SetInteger(static_cast<int32_t>(mutex_->Timeout())); }

// The clamp has to come before the cast: -1 is stored as 0, while cast directly it would be
// 4294967295. A time of 250 is stored as it is.
void TJMutexObject::SetTimeout(const TJValue& value) {
  // A negative time would become an endless wait as an unsigned count.
  mutex_->SetTimeout(static_cast<uint32_t>(std::max<int32_t>(value.IntegerValue(), 0)));
}

void TJMutexObject::GetExisted(TJValue& value) { value.SetBool(mutex_->Existed()); }

// --- Dialog ----------------------------------------------------------------

const TJMethodEntry TJDialogObject::kMethods[] = {
    {"openFile", JMethod<&TJDialogObject::OpenFile>},
    {"openFiles", JMethod<&TJDialogObject::OpenFiles>},
    {"saveFile", JMethod<&TJDialogObject::SaveFile>},
    {"openFolder", JMethod<&TJDialogObject::OpenFolder>},
};

const TJClassInfo TJDialogObject::Class = JClass<TJDialogObject>({
    .name = "Dialog",
    .methods = kMethods,
});

TJDialogObject::TJDialogObject(TJObjectFactory* factory, const TJValueList*) : TJObject(factory, Class) {}

// The title and start text come from the shared helpers, so the dialog methods all take their
// arguments in the same order.
void TJDialogObject::OpenFile(const TJValueList& args, TJValue& result) {
  SetPathResult(ActiveDialogBackend().OpenFile(DialogTitle(args), DialogStart(args)), result);
}

void TJDialogObject::OpenFiles(const TJValueList& args, TJValue& result) {
  TJObjectFactory* factory = ResultFactory();
  // Without a factory no list can be made, so the method returns before a dialog is shown and
  // leaves the result alone.
  if (!factory) return;
  const std::vector<std::string> paths = ActiveDialogBackend().OpenFiles(DialogTitle(args), DialogStart(args));
  // If the backend returns no paths, the script gets an empty list and not null, unlike the
  // methods for a single path. The local pointer keeps the list alive until the result has been
  // given it.
  TJPtr<TJStringsObject> list = factory->Make<TJStringsObject>(nullptr);
  for (const std::string& path : paths) list->List().Add(path);
  result.SetObject(list.get());
}

void TJDialogObject::SaveFile(const TJValueList& args, TJValue& result) {
  SetPathResult(ActiveDialogBackend().SaveFile(DialogTitle(args), DialogStart(args)), result);
}

// The chosen folder comes back as one path or null, just as for a file.
void TJDialogObject::OpenFolder(const TJValueList& args, TJValue& result) {
  SetPathResult(ActiveDialogBackend().BrowseFolder(DialogTitle(args), DialogStart(args)), result);
}
