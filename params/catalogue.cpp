#include "params/catalogue.h"

#include <unordered_map>
#include <vector>

#include "io/number_text.h"

namespace pellumar {
namespace {

struct Tables {
  std::vector<CatalogueKey> keys;
  std::vector<CatalogueSection> sections;
  std::unordered_map<std::string_view, const CatalogueKey*> byName;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    int section = -1;
#define PELLUMAR_SECTION(text, blanks) \
  t.sections.push_back({text, blanks});  \
  section = static_cast<int>(t.sections.size()) - 1;
#define PELLUMAR_KEY(type, key, def, trailer, blanks, load, write)                          \
  t.keys.push_back({#key, ValueType::type, MemberPtr{&ParameterStore::key}, trailer, blanks, \
                    LoadRule::load, WriteRule::write, section, {}});
#define PELLUMAR_MIRROR(key, source, trailer, blanks)                                         \
  t.keys.push_back({#key, ValueType::Real, MemberPtr{&ParameterStore::source}, trailer, blanks, \
                    LoadRule::Never, WriteRule::Mirror, section, #source});
#include "params/catalogue.def"
#undef PELLUMAR_SECTION
#undef PELLUMAR_MIRROR
#undef PELLUMAR_KEY
    for (const auto& k : t.keys) t.byName.emplace(k.name, &k);
    return t;
  }();
  return t;
}

}  // namespace

std::span<const CatalogueKey> catalogueKeys() { return tables().keys; }
std::span<const CatalogueSection> catalogueSections() { return tables().sections; }

const CatalogueKey* findKey(std::string_view name) {
  const auto& m = tables().byName;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

std::string valueText(const ParameterStore& store, const CatalogueKey& key) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& v = store.*member;
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ParamInt>) return formatInt(v);
        else if constexpr (std::is_same_v<V, ParamReal>) return formatReal(v);
        else return v;
      },
      key.member);
}

bool sameValue(const ParameterStore& a, const ParameterStore& b, const CatalogueKey& key) {
  return std::visit([&](auto member) { return a.*member == b.*member; }, key.member);
}

}  // namespace pellumar
