#include "config/config_writer.h"

#include "io/atomic_file.h"
#include "params/catalogue.h"

namespace pellumar {
namespace {

constexpr const char* kEol = "\r\n";

void blanks(std::string& out, int n) {
  for (int i = 0; i < n; ++i) out += kEol;
}

// A text value stays on its line: a control character (a line break, a
// tab) is written as a space, as the reader would read it.
void appendOneLine(std::string& out, std::string_view text) {
  std::size_t from = out.size();
  out += text;
  for (std::size_t i = from; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7f) out[i] = ' ';
}

}  // namespace

std::string configText(const ParameterStore& store) {
  std::string out;
  out.reserve(40000);
  out += kConfigHeader;
  out += kEol;
  blanks(out, kConfigHeaderBlanks);

  const auto sections = catalogueSections();
  int section = -1;
  for (const auto& key : catalogueKeys()) {
    if (key.write == WriteRule::NotWritten) continue;
    if (key.section != section) {
      section = key.section;
      out += sections[section].comment;
      out += kEol;
      blanks(out, sections[section].blanksAfter);
    }
    out += key.name;
    out += " = ";
    switch (key.write) {
      case WriteRule::ConstantOne: out += '1'; break;
      case WriteRule::Empty: break;
      default: appendOneLine(out, valueText(store, key)); break;
    }
    out += key.trailer;
    // The file ends with the last key line and its line end.
    out += kEol;
    blanks(out, key.blanksAfter);
  }
  // The last key line carries 0 blanks; nothing follows it.
  return out;
}

void saveConfigFile(const ParameterStore& store, const std::string& path) {
  writeFileAtomically(path, configText(store));
}

}  // namespace pellumar
