// The RegExp object: a regular expression with exec, test, replace and split,
// and the members that describe its latest match ("$1" to "$9", "lastMatch",
// "lastParen", "leftContext", "rightContext", "index", "lastIndex", "input").
//
// The engine's RegExp singleton holds the same members for the script as a
// whole: a RegExp object that a script makes with new is connected to it when
// it is created (AttachToEngine), and every match of such an object is copied
// onto the singleton. RegExp objects made by native code (the String methods)
// are not connected, and neither is the singleton itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ecma_type.h"
#include "support/regexpr.h"

class TJArrayObject;

class TJRegExpObject : public TJObject {
 public:
  static const TJClassInfo Class;

  // new RegExp([pattern [, flags]]): flags of at most two characters set
  // ignoreCase ("i") and global ("g"); a longer flags text changes neither.
  // The pattern is compiled at its first use, and then kept for every later
  // one until source or ignoreCase changes.
  TJRegExpObject(TJObjectFactory* factory, const TJValueList* args);

  // Match events. Only the engine connection sets them; a script never sees
  // them. OnMatchStart fires when a match has been found, before its members
  // are written; OnSubMatch once per group of each match; OnExecEnd once after
  // an exec that found anything has recorded every match.
  std::function<void(TJRegExpObject& sender)> OnMatchStart;
  std::function<void(TJRegExpObject& sender, int32_t group, const TJValue& text)> OnSubMatch;
  std::function<void(TJRegExpObject& sender)> OnExecEnd;

  // The script methods, also used by the String object's pattern methods.
  // Matcher failures (a pattern that does not compile, a match that exceeds
  // the backtracking limit) raise "ERegExp" with the expression text.
  // exec(text): the Array of the whole match (of every match when global), or
  // undefined; rewrites the match members.
  void Exec(const TJValueList& args, TJValue& result);
  // test(text): whether exec finds anything.
  void Test(const TJValueList& args, TJValue& result);
  // replace(text [, replacement]): every match replaced by the literal
  // replacement; the match members stay as they are.
  void Replace(const TJValueList& args, TJValue& result);
  // split(text [, limit]): an Array of the pieces between the matches, at
  // most limit of them; the match members stay as they are.
  void Split(const TJValueList& args, TJValue& result);

  // Whether new RegExp(pattern, flags) with these arguments would match
  // exactly the bytes of the pattern text and nothing else: no byte of it has
  // a meaning in the pattern syntax, and the flags do not make a letter of it
  // match its other case. The String methods split without a RegExp object then.
  static bool MatchesOnlyItself(const TJValueList& args);

  const std::string& Source() const noexcept { return matcher_.Expression(); }
  bool IsGlobal() const noexcept { return global_; }
  bool IgnoresCase() const noexcept { return matcher_.ModifierI(); }

  // Sets the match members to their values before any match.
  void ResetMatchMembers();

  // Connects the match events to the engine's RegExp singleton.
  void AttachToEngine(TJEngine& engine) override;
  // A match member that refers to a value of the ending run gets its reset
  // value back instead of vanishing; other such members go as usual.
  void DropValues(const std::function<bool(const TJValue&)>& drop) override;

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  // The step of exec for the match the matcher holds: the match and its
  // groups into the members, the engine told.
  void RecordMatch();
  // The text of a group (0: the whole match) of the match the matcher holds,
  // sharing the subject's bytes; empty for a group that took no part.
  TJValue MatchedText(int32_t group) const;
  // The texts of the groups above nine that a match of a global exec had,
  // by group number.
  using THighGroups = std::array<std::optional<std::string>, TRegExpr::kMaxSubExprs + 1>;
  void NoteHighGroups(THighGroups& groups) const;
  // The members as recording every match of a walk in turn leaves them, for
  // its last match, which the matcher holds, after the earlier ones.
  void RecordLastMatch(const THighGroups& earlier);
  // The matching of exec after its reset: every match into the result array
  // (if any), the members of the last one, the engine told; whether anything
  // matched.
  bool MatchAll(const TJValue& subject, TJArrayObject* matches);

  // The match members by number: 1 to 14 are the groups "$1" to "$14", the
  // others follow (numbered in the source file).
  static constexpr int32_t kMatchMemberCount = TRegExpr::kMaxSubExprs + 8;
  // PutMember with the name's hash worked out once and the entry's position
  // remembered from the last write.
  void PutMatchMember(int32_t member, const TJValue& value);
  TJValue* StoredMatchMember(int32_t member);
  // The member's value as FindMember finds it; undefined when there is none.
  void FindMatchMember(int32_t member, TJValue& value);
  // Runs a matcher operation, turning its failure into the script error.
  template <typename F>
  void Guarded(F operation);

  void GetIgnoreCase(TJValue& value);
  void SetIgnoreCase(const TJValue& value);
  void GetGlobal(TJValue& value);
  void SetGlobal(const TJValue& value);
  void GetSource(TJValue& value);
  void SetSource(const TJValue& value);

  bool global_ = false;
  TRegExpr matcher_;
  TJValue subject_;  // the text of the last exec or test, which the matcher reads in place
  std::array<int32_t, kMatchMemberCount> memberHints_{};  // where each match member's entry was last found
};
