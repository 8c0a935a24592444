// Calls a native method of an object as the evaluator does: reads the method
// as a member, then calls the function record behind it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "engine/ecma_type.h"

namespace engine_test {

inline TJValue CallMethod(TJObject& object, std::string_view name, const TJValueList& args = {}) {
  TJValue method;
  object.GetValue(name, false, method);
  TJFunction* record = method.FunctionValue();
  EXPECT_NE(record, nullptr) << name;
  TJValue result;
  if (record) record->NativeRoutine(*record->NativeObject, args, result);
  return result;
}

}  // namespace engine_test
