// The catalogue of script error classes: every name an EJThrow carries, the
// language's own and those of every host object, each written once here.
// Code names a class by its enumerator (TJErrorClass::EFileError), so a
// misspelt class does not compile; scripts see the name exactly as written
// in the row (a catch variable, the "Exception: EFileError => ..." report).
// A new host object that needs a class of its own adds a row, in order.
#pragma once

#include <cstdint>
#include <string>

// One row per class: X(name) followed by what the class is for.
#define JVS_ERROR_CLASSES(X)                                                          \
  X(EActiveXError)   /* failed automation calls and automation object creation */    \
  X(EBase64Error)    /* Base64 object failures */                                     \
  X(ECallError)      /* calling a value that cannot be called */                      \
  X(ECRCError)       /* CRC object failures */                                        \
  X(EDirectoryError) /* Directory object failures */                                  \
  X(EDLLLoadError)   /* a DLL or entry point that cannot be loaded */                 \
  X(EDynaCalError)   /* a bad argument type letter of a DLL call */                   \
  X(EFileError)      /* File object failures */                                       \
  X(EIndexError)     /* an index outside an array, a string or a string list */       \
  X(EIniError)       /* Ini and RegIni object failures */                             \
  X(EKeyError)       /* reading a missing member in index style (o[k]) */             \
  X(ENameError)      /* undefined names and members */                                \
  X(EPropertyError)  /* reading a set-only property, writing a get-only one */        \
  X(ERegExp)         /* regular-expression failures */                                \
  X(ESocketError)    /* network object failures */                                    \
  X(EStackOverflow)  /* the native stack runs low (endless recursion or eval) */      \
  X(EStringError)    /* a string length out of range */                               \
  X(EStringsError)   /* string list failures */                                       \
  X(ESyntaxError)    /* break or continue outside a loop; super.name */               \
  X(EThrow)          /* the throw statement: the thrown value travels with it */      \
  X(ETypeError)      /* operands or statement operands of the wrong kind */           \
  X(EWin32Error)     /* Win32 object failures */                                      \
  X(EZDError)        /* division by zero */

enum class TJErrorClass : uint8_t {
#define JVS_ERROR_CLASS_ENUMERATOR(name) name,
  JVS_ERROR_CLASSES(JVS_ERROR_CLASS_ENUMERATOR)
#undef JVS_ERROR_CLASS_ENUMERATOR
};

// The name scripts see: "EFileError" for TJErrorClass::EFileError.
const std::string& ErrorClassName(TJErrorClass errorClass) noexcept;
