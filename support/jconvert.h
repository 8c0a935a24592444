// The three Japanese encodings of byte strings: ISO-2022-JP ("JIS", 7-bit with
// escape sequences), EUC-JP and Shift_JIS (the system code page). Converts text
// between them and guesses which one a text is in.
//
// Every routine is a pure function on bytes that never fails: bytes it does not
// recognise pass through unchanged, and so does a character or escape sequence
// cut short by the end of the text. Each runs in one pass over its input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What DetectCode found.
enum TKanjiCode : uint8_t {
  kcNone = 0,       // no Japanese text recognised (plain ASCII, or nothing decided)
  kcBinary = 1,     // control bytes below 8, or the byte 255
  kcJis = 2,        // JIS with the escape ESC $ B (JIS X 0208-1983)
  kcJisOld = 3,     // JIS with the escape ESC $ @ (JIS C 6226-1978)
  kcEuc = 4,        // EUC-JP
  kcSjis = 5,       // Shift_JIS
  kcEucOrSjis = 6,  // EUC-JP or Shift_JIS, undecided
};

// The escapes the converters write: into double-byte text, and back to single
// bytes. Text converted to JIS is not closed with the second one when it ends in
// double-byte mode; whoever embeds it (the mail header decoder) adds it.
inline constexpr std::string_view kJisEnterDoubleByte = "\033$B";
inline constexpr std::string_view kJisEnterSingleByte = "\033(J";

// Guesses the encoding from the byte patterns that only one encoding allows,
// reading until the first decisive pattern.
TKanjiCode DetectCode(std::string_view text);

// JIS input: every escape is taken as three bytes, ESC $ x entering double-byte
// mode and ESC ( x single-byte mode (any other keeps the mode), and is dropped.
std::string JisToEuc(std::string_view text);
std::string JisToSjis(std::string_view text);

// JIS output: half-width katakana become their full-width letters, a following
// voiced or semi-voiced mark merged into the letter where one exists. Line
// breaks and other single bytes return to single-byte mode first.
std::string EucToJis(std::string_view text);
std::string SjisToJis(std::string_view text);

// Half-width katakana stay half-width between these two.
std::string EucToSjis(std::string_view text);
std::string SjisToEuc(std::string_view text);

// The text converted from its detected encoding to `target` (kcJis, kcEuc or
// kcSjis). It comes back unchanged when it is already in the target encoding
// (either JIS escape counts as JIS), when the detection is kcNone, kcBinary or
// kcEucOrSjis, or for any other target.
std::string ConvertCode(std::string_view text, TKanjiCode target);
