// Base64 (the MIME alphabet with "=" padding) and the encoded words of mail
// headers built on it: Japanese text travels as ISO-2022-JP words, other
// non-ASCII text of a UTF-8 system as UTF-8 words.
#pragma once

#include <string>
#include <string_view>

// Every 3 bytes become 4 characters; the last group is padded with "=". One
// line, no line breaks.
std::string Base64Encode(std::string_view bytes);

// Groups of four alphabet characters. Every character that is neither in the
// alphabet nor "=" is skipped wherever it stands (line breaks, blanks, tabs),
// as mail bodies need; "=" in the third or fourth place ends a group early,
// elsewhere it counts as zero bits. A last group of 2 or 3 characters gives 1
// or 2 bytes, a lone last character nothing. Never fails.
std::string Base64Decode(std::string_view text);

// Base64Decode in pieces: the text given to Add in any number of calls,
// then Finish, gives the bytes Base64Decode gives for all of it at once, so
// a large body can be decoded as it is read.
class TBase64Decoder {
 public:
  // Appends the bytes of every group the text completes.
  void Add(std::string_view text, std::string& out);
  // Appends the bytes of an incomplete last group and starts afresh.
  void Finish(std::string& out);

 private:
  void Emit(size_t count, std::string& out) const;
  char group_[4] = {};
  size_t filled_ = 0;
};

// Header text in the active code page with its non-ASCII runs as encoded
// words of at most 75 characters, separated by one blank. Blanks between two
// such runs go inside the words, so DecodeHeader gives the text back.
//   CP932: runs of double-byte characters become ISO-2022-JP words, each a
//   complete sequence ending in ESC ( B; single bytes are copied.
//   UTF-8: a run of non-ASCII characters becomes ISO-2022-JP words when all
//   of it is in JIS X 0208, otherwise UTF-8 words.
std::string EncodeHeader(std::string_view text);

// The whole text as encoded words, as EncodeHeader makes them, its ASCII
// characters inside the words too: a display name beyond ASCII, whose
// quotes, commas and other specials must not stand outside a word.
std::string EncodePhrase(std::string_view text);

// The encoded words ("=?ISO-2022-JP?B?", "=?UTF-8?B?" and "?Q?" forms, any
// letter case) decoded into the active code page; white space between two
// adjacent words is dropped. Under CP932 the whole text is converted from
// JIS afterwards, so raw JIS sequences outside words become Shift_JIS too.
// A prefix without its closing "?=" is removed and the rest kept as it is.
std::string DecodeHeader(std::string_view text);
