/*
 * Maps each error class to the name scripts see, and throws script errors.
 */
#include "engine/ecma_errors.h"

#include <array>

const std::string& ErrorClassName(TJErrorClass errorClass) noexcept {
  // Expands the same rows as the enum, so index 0 is "EActiveXError", matching its enumerator.
  static const std::array kNames = {
#define JVS_ERROR_CLASS_NAME(name) std::string(#name),
      JVS_ERROR_CLASSES(JVS_ERROR_CLASS_NAME)
#undef JVS_ERROR_CLASS_NAME
  };
  return kNames[static_cast<size_t>(errorClass)];
}

void RaiseError(TJErrorClass errorClass, std::string message) { throw EJThrow(errorClass, std::move(message)); }
