// The system ANSI code page and its conversions to and from UTF-16.
//
// All script text is a byte string in the active code page: 932 (Shift_JIS /
// CP932) when the locale's character set is Shift_JIS or CP932, otherwise 65001
// (UTF-8). The environment variable JVSCRIPT_CODEPAGE overrides the locale so
// that legacy Shift_JIS scripts run on a UTF-8 system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kCodePageShiftJis = 932;
constexpr int kCodePageUtf8 = 65001;

constexpr const char* kCodePageVariable = "JVSCRIPT_CODEPAGE";

// The code page a name stands for, in any case: "932", "cp932", "sjis",
// "shift_jis" (or "shift-jis") give 932; "65001", "utf-8", "utf8" give 65001;
// any other name 0.
int CodePageNamed(std::string_view name);
// What is wrong with JVSCRIPT_CODEPAGE: a message naming the value when it
// names no code page, empty when it is unset, empty or valid. The hosts
// refuse to run with such a value; the code page then follows the locale.
std::string CodePageSettingError();

// The active code page, decided once on first use (locale and override), so
// the program must have called setlocale before anything converts text.
int ActiveCodePage();
// For tests and hosts: forces the active code page (932, or 65001 for any
// other value but 0); 0 forgets the choice, so the next use decides afresh.
void SetActiveCodePage(int codePage);

// Conversions between the active code page and UTF-16. Bytes that the code
// page cannot decode survive a round trip unchanged: AnsiToWide maps each of
// them to a code unit that WideToAnsi turns back into the same byte.
//
// That code unit is the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF, as
// only bytes from 0x80 up can be undecodable); a lone surrogate of that range
// always turns back into its byte, so code that builds text in UTF-16 may use
// it to ask for a raw byte. A character the code page lacks becomes "?". Under
// 65001 any other lone surrogate is written in the three-byte form of its
// value, which reads back as three escaped bytes and is stable from then on.
// CP932 gives some characters two byte pairs; both read as the character, and
// writing it gives the pair the system prefers.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Conversions between the active code page and the C library's wide
// characters (wchar_t, UTF-32 here), for text handed to and read from native
// functions. The UTF-16 steps are those above: an undecodable byte travels as
// its lone surrogate; a wide character outside Unicode reads as U+FFFD.
std::wstring AnsiToSystemWide(std::string_view text);
std::string SystemWideToAnsi(std::wstring_view text);

// The same conversions for UTF-8 text whatever the active code page, with the
// same treatment of undecodable bytes and lone surrogates.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// The CP932 bytes of a character beyond ASCII, whatever the active code page:
// one byte (the half-width katakana) or lead * 256 + trail; 0 when CP932 has
// no such character.
uint16_t Cp932CodeOf(char16_t unit);

// The same conversions for CP932 text whatever the active code page (mail
// headers carry Japanese text in it on every system).
std::u16string Cp932ToWide(std::string_view text);
std::string WideToCp932(std::u16string_view text);

// True when the byte starts a multi-byte character of the active code page.
bool IsLeadByte(unsigned char byte);

// Upper and lower case of the single-byte letters A-Z / a-z; bytes of
// multi-byte characters (trail bytes included) stay as they are.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// A message text written in the sources as UTF-8 (the Japanese texts), in the
// active code page.
std::string LocalText(std::string_view utf8);

}  // namespace platform
