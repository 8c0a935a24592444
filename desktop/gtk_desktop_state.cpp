// The desktop's state for the GTK module: the clipboard, keys, mouse buttons
// and the pointer, and the handling of waiting events.
//
// On X11 keys, buttons and the pointer are the global state of the display,
// whichever window has the focus: the key map and the pointer are asked of
// the X server. Other windowing systems (Wayland) give a program no global
// state: there Shift, Ctrl and Alt are those of the program's own focused
// window, other keys read as up, and the pointer and its buttons are those
// last seen over the program's own windows.
//
// The clipboard belongs, under X11, to the program that put text on it and
// lives as long as that program answers for it: the text a script puts is
// served whenever the script handles events (a box or dialog is open, or it
// asks for pending events), and at its end handed to the desktop's
// clipboard keeper when one runs, as every desktop has.
#include "desktop/gtk_desktop_state.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <vector>

namespace desktop {

namespace {

using platform::desktop::Button;

// Windows virtual-key codes beyond the letters, digits, keypad digits and
// function keys, with the X key symbols of their keys.
struct KeyName {
  int virtualKey;
  std::array<KeySym, 2> symbols;  // NoSymbol where there is one key only
};

constexpr KeyName kNamedKeys[] = {
    {0x08, {XK_BackSpace, NoSymbol}},
    {0x09, {XK_Tab, XK_ISO_Left_Tab}},
    {0x0D, {XK_Return, XK_KP_Enter}},
    {0x10, {XK_Shift_L, XK_Shift_R}},
    {0x11, {XK_Control_L, XK_Control_R}},
    {0x12, {XK_Alt_L, XK_Alt_R}},
    {0x13, {XK_Pause, NoSymbol}},
    {0x14, {XK_Caps_Lock, NoSymbol}},
    {0x1B, {XK_Escape, NoSymbol}},
    {0x20, {XK_space, NoSymbol}},
    {0x21, {XK_Prior, NoSymbol}},
    {0x22, {XK_Next, NoSymbol}},
    {0x23, {XK_End, NoSymbol}},
    {0x24, {XK_Home, NoSymbol}},
    {0x25, {XK_Left, NoSymbol}},
    {0x26, {XK_Up, NoSymbol}},
    {0x27, {XK_Right, NoSymbol}},
    {0x28, {XK_Down, NoSymbol}},
    {0x2C, {XK_Print, NoSymbol}},
    {0x2D, {XK_Insert, NoSymbol}},
    {0x2E, {XK_Delete, NoSymbol}},
    {0x5B, {XK_Super_L, NoSymbol}},
    {0x5C, {XK_Super_R, NoSymbol}},
    {0x5D, {XK_Menu, NoSymbol}},
    {0x6A, {XK_KP_Multiply, NoSymbol}},
    {0x6B, {XK_KP_Add, NoSymbol}},
    {0x6C, {XK_KP_Separator, NoSymbol}},
    {0x6D, {XK_KP_Subtract, NoSymbol}},
    {0x6E, {XK_KP_Decimal, NoSymbol}},
    {0x6F, {XK_KP_Divide, NoSymbol}},
    {0x90, {XK_Num_Lock, NoSymbol}},
    {0x91, {XK_Scroll_Lock, NoSymbol}},
    {0xA0, {XK_Shift_L, NoSymbol}},
    {0xA1, {XK_Shift_R, NoSymbol}},
    {0xA2, {XK_Control_L, NoSymbol}},
    {0xA3, {XK_Control_R, NoSymbol}},
    {0xA4, {XK_Alt_L, NoSymbol}},
    {0xA5, {XK_Alt_R, NoSymbol}},
    {0xBA, {XK_semicolon, NoSymbol}},
    {0xBB, {XK_equal, NoSymbol}},
    {0xBC, {XK_comma, NoSymbol}},
    {0xBD, {XK_minus, NoSymbol}},
    {0xBE, {XK_period, NoSymbol}},
    {0xBF, {XK_slash, NoSymbol}},
    {0xC0, {XK_grave, NoSymbol}},
    {0xDB, {XK_bracketleft, NoSymbol}},
    {0xDC, {XK_backslash, NoSymbol}},
    {0xDD, {XK_bracketright, NoSymbol}},
    {0xDE, {XK_apostrophe, NoSymbol}},
};

// The virtual-key codes of the mouse buttons.
constexpr struct {
  int virtualKey;
  Button button;
} kButtonKeys[] = {{0x01, Button::kLeft}, {0x02, Button::kRight}, {0x04, Button::kMiddle}};

// The X key symbols of a virtual key; empty for a code no key has here.
std::vector<KeySym> SymbolsOf(int virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return {static_cast<KeySym>(XK_a + (virtualKey - 'A'))};
  if (virtualKey >= '0' && virtualKey <= '9') return {static_cast<KeySym>(XK_0 + (virtualKey - '0'))};
  if (virtualKey >= 0x60 && virtualKey <= 0x69) return {static_cast<KeySym>(XK_KP_0 + (virtualKey - 0x60))};
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return {static_cast<KeySym>(XK_F1 + (virtualKey - 0x70))};
  for (const KeyName& key : kNamedKeys) {
    if (key.virtualKey != virtualKey) continue;
    std::vector<KeySym> symbols;
    for (KeySym symbol : key.symbols) {
      if (symbol != NoSymbol) symbols.push_back(symbol);
    }
    return symbols;
  }
  return {};
}

// The X display behind GDK's, or nullptr under another windowing system.
Display* XDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

GdkDevice* PointerDevice() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

// The modifier a virtual key stands for, where the toolkit knows it for its
// own windows; 0 for other keys.
GdkModifierType ModifierOf(int virtualKey) {
  static constexpr struct {
    int virtualKey;
    GdkModifierType modifier;
  } kModifiers[] = {{0x10, GDK_SHIFT_MASK}, {0x11, GDK_CONTROL_MASK}, {0x12, GDK_MOD1_MASK}};
  for (const auto& entry : kModifiers) {
    if (entry.virtualKey == virtualKey) return entry.modifier;
  }
  return static_cast<GdkModifierType>(0);
}

unsigned ButtonNumber(Button button) {
  static constexpr unsigned kNumbers[] = {1, 2, 3};  // left, middle, right as the hardware counts them
  return kNumbers[static_cast<int>(button)];
}

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

std::optional<std::string> ClipboardText() {
  gchar* text = gtk_clipboard_wait_for_text(Clipboard());
  if (text == nullptr) return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

void SetClipboardText(const std::string& text) {
  GtkClipboard* clipboard = Clipboard();
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

bool HasClipboardText() { return gtk_clipboard_wait_is_text_available(Clipboard()); }

void KeepClipboard() { gtk_clipboard_store(Clipboard()); }

bool IsButtonDown(Button button) {
  const unsigned physical = ButtonNumber(button);
  if (Display* x = XDisplay()) {
    // The mask tells the buttons as mapped (swapped for left hands): the
    // map gives the physical button's logical number.
    unsigned char map[5] = {1, 2, 3, 4, 5};
    const int count = XGetPointerMapping(x, map, 5);
    const unsigned logical = static_cast<int>(physical) <= count ? map[physical - 1] : physical;
    Window root, child;
    int rootX, rootY, x2, y2;
    unsigned mask = 0;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &x2, &y2, &mask);
    return logical >= 1 && logical <= 5 && (mask & (Button1Mask << (logical - 1))) != 0;
  }
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(PointerDevice(), gdk_get_default_root_window(), nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK << (physical - 1))) != 0;
}

bool IsKeyDown(int virtualKey) {
  for (const auto& entry : kButtonKeys) {
    if (entry.virtualKey == virtualKey) return IsButtonDown(entry.button);
  }
  Display* x = XDisplay();
  if (x == nullptr) {
    const GdkModifierType modifier = ModifierOf(virtualKey);
    return modifier != 0 &&
           (gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(gdk_display_get_default())) & modifier) != 0;
  }
  char keys[32] = {};
  XQueryKeymap(x, keys);
  for (const KeySym symbol : SymbolsOf(virtualKey)) {
    const KeyCode code = XKeysymToKeycode(x, symbol);
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) return true;
  }
  return false;
}

platform::desktop::Point Pointer() {
  platform::desktop::Point point;
  if (Display* x = XDisplay()) {
    Window root, child;
    int windowX, windowY;
    unsigned mask;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &point.x, &point.y, &windowX, &windowY, &mask);
    return point;
  }
  gdk_device_get_position(PointerDevice(), nullptr, &point.x, &point.y);
  return point;
}

void HandlePendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace desktop
