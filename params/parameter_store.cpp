/*
 * Defines the store's special members out of line and defaulted, so the copying and destroying of
 * every catalogue key is compiled in this file alone.
 */
#include "params/parameter_store.h"

namespace pellumar {

ParameterStore::ParameterStore() = default;
ParameterStore::ParameterStore(const ParameterStore&) = default;
ParameterStore::ParameterStore(ParameterStore&&) noexcept = default;
ParameterStore& ParameterStore::operator=(const ParameterStore&) = default;
ParameterStore& ParameterStore::operator=(ParameterStore&&) noexcept = default;
ParameterStore::~ParameterStore() = default;

}  // namespace pellumar
