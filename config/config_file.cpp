#include "config/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sys/stat.h>

namespace pellumar {
namespace {

constexpr const char* kWhitespace = " \n\t\v\r\f";

bool blankOnly(const std::string& s) {
  return s.find_first_not_of(kWhitespace) == std::string::npos;
}

// Reads lines the way a text-mode stream does: a CR right before the LF goes
// with it. Reading fails only when no character at all is left.
class LineSource {
 public:
  explicit LineSource(std::istream& is) : is_(is) {}
  bool readable() const { return readable_; }
  int number() const { return number_; }  // of the line read last, from 1
  bool next(std::string& line) {
    if (!readable_) return false;
    line.clear();
    if (!std::getline(is_, line)) {
      readable_ = false;
      return false;
    }
    ++number_;
    if (!is_.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    if (is_.eof()) readable_ = false;  // last line without a final line feed
    return true;
  }

 private:
  std::istream& is_;
  bool readable_ = true;
  int number_ = 0;
};

void cutComment(std::string& line, const std::string& comment) {
  if (comment.empty()) return;
  auto pos = line.find(comment);
  if (pos != std::string::npos) line.erase(pos);
}

}  // namespace

ConfigFile::file_not_found::file_not_found(std::string filename_, std::string reason_)
    : std::runtime_error("cannot open \"" + filename_ + "\": " + reason_),
      filename(std::move(filename_)),
      reason(std::move(reason_)) {}

ConfigFile::ConfigFile() : delimiter("="), comment("#"), sentry() {}

ConfigFile::ConfigFile(std::istream& in, std::string delimiter_, std::string comment_,
                       std::string sentry_)
    : delimiter(std::move(delimiter_)), comment(std::move(comment_)), sentry(std::move(sentry_)) {
  in >> *this;
}

ConfigFile::ConfigFile(std::string filename, std::string delimiter_, std::string comment_,
                       std::string sentry_)
    : delimiter(std::move(delimiter_)), comment(std::move(comment_)), sentry(std::move(sentry_)) {
  struct stat st {};
  if (::stat(filename.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw file_not_found(filename, "it is a folder");
  std::ifstream in(filename, std::ios::in | std::ios::binary);
  if (!in) throw file_not_found(filename, std::strerror(errno ? errno : ENOENT));
  in >> *this;
}

std::istream& operator>>(std::istream& is, ConfigFile& cf) {
  const std::string& delim = cf.delimiter;
  const std::string& comm = cf.comment;
  const std::string& sentry = cf.sentry;
  LineSource src(is);
  std::string pending;
  bool havePending = false;
  int lineNo = 0, pendingNo = 0;
  std::string line, next;

  while (src.readable() || havePending) {
    if (havePending) {
      line.swap(pending);
      lineNo = pendingNo;
      havePending = false;
    } else if (!src.next(line)) {
      break;
    } else {
      lineNo = src.number();
    }
    cutComment(line, comm);
    if (!sentry.empty() && line.find(sentry) != std::string::npos) break;
    auto delimPos = line.find(delim);
    if (delimPos == std::string::npos) continue;

    std::string key = line.substr(0, delimPos);
    std::string value = line.substr(delimPos + delim.size());

    // Continuation lines belong to the value until an empty line, a line
    // with a delimiter, or the sentry.
    while (src.readable()) {
      if (!src.next(next)) break;
      if (blankOnly(next)) {
        pending = next;
        pendingNo = src.number();
        havePending = true;
        break;
      }
      cutComment(next, comm);
      if (next.find(delim) != std::string::npos ||
          (!sentry.empty() && next.find(sentry) != std::string::npos)) {
        pending = next;
        pendingNo = src.number();
        havePending = true;
        break;
      }
      if (blankOnly(next)) {
        value += next;  // a comment-only line does not end the value
      } else {
        value += '\n';
        value += next;
      }
    }

    ConfigFile::trim(key);
    ConfigFile::trim(value);
    cf.contents[key] = value;
    cf.lines[key] = lineNo;
  }
  return is;
}

std::ostream& operator<<(std::ostream& os, const ConfigFile& cf) {
  for (const auto& [k, v] : cf.contents) os << k << ' ' << cf.delimiter << ' ' << v << '\n' << std::flush;
  return os;
}

void ConfigFile::trim(std::string& s) {
  auto first = s.find_first_not_of(kWhitespace);
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  auto last = s.find_last_not_of(kWhitespace);
  s = s.substr(first, last - first + 1);
}

bool ConfigFile::keyExists(const std::string& key) const { return contents.count(key) != 0; }

void ConfigFile::remove(const std::string& key) {
  contents.erase(key);
  lines.erase(key);
}

int ConfigFile::lineOf(const std::string& key) const {
  auto it = lines.find(key);
  return it == lines.end() ? 0 : it->second;
}

template <>
int ConfigFile::string_as_T<int>(const std::string& s) {
  auto r = parseLeadingInt(s);
  return usable(r.status) ? r.value : 0;
}
template <>
double ConfigFile::string_as_T<double>(const std::string& s) {
  auto r = parseLeadingReal(s);
  return usable(r.status) ? r.value : 0.0;
}
template <>
std::string ConfigFile::string_as_T<std::string>(const std::string& s) {
  return s;
}

bool ConfigFile::readInto(int& var, const std::string& key, Conversion* status) const {
  auto it = contents.find(key);
  if (it == contents.end()) return false;
  auto r = parseLeadingInt(it->second);
  if (status) *status = r.status;
  if (usable(r.status)) var = r.value;
  return true;
}

bool ConfigFile::readInto(double& var, const std::string& key, Conversion* status) const {
  auto it = contents.find(key);
  if (it == contents.end()) return false;
  auto r = parseLeadingReal(it->second);
  if (status) *status = r.status;
  if (usable(r.status)) var = r.value;
  return true;
}

bool ConfigFile::readInto(std::string& var, const std::string& key, Conversion* status) const {
  auto it = contents.find(key);
  if (it == contents.end()) return false;
  if (status) *status = Conversion::Clean;
  var = it->second;
  return true;
}

}  // namespace pellumar
