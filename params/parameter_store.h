#pragma once
// The parameter store: one value per configuration key, named exactly as the
// key and starting at its built-in default. The members come from the
// catalogue table, so a key is written down only once.
#include <string>

namespace pellumar {

using ParamInt = int;
using ParamReal = double;
using ParamText = std::string;

struct ParameterStore {
#define PELLUMAR_SECTION(text, blanks)
#define PELLUMAR_MIRROR(key, source, trailer, blanks, unit, min, max, meaning)
#define PELLUMAR_KEY(type, key, def, trailer, blanks, write, unit, min, max, meaning) Param##type key = def;
#define PELLUMAR_CHOICES(key, other, fallback)
#define PELLUMAR_CHOICE(key, code, label)
#define PELLUMAR_WHEN(...)
#define PELLUMAR_FORCED(key, value)
#define PELLUMAR_DERIVED(key, source, kind, code)
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
#undef PELLUMAR_CHOICES
#undef PELLUMAR_CHOICE
#undef PELLUMAR_WHEN
#undef PELLUMAR_FORCED
#undef PELLUMAR_DERIVED

  // Defined in one file: each goes over every key, and made inline in each
  // file that makes, copies or drops a store they cost it a second to compile.
  ParameterStore();
  ParameterStore(const ParameterStore&);
  ParameterStore(ParameterStore&&) noexcept;
  ParameterStore& operator=(const ParameterStore&);
  ParameterStore& operator=(ParameterStore&&) noexcept;
  ~ParameterStore();
};

}  // namespace pellumar
