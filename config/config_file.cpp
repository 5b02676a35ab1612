#include "config/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <system_error>

namespace pellumar {
namespace {

constexpr const char* kWhitespace = " \n\t\v\r\f";

bool blankOnly(const std::string& s) {
  return s.find_first_not_of(kWhitespace) == std::string::npos;
}

// Reads lines ended by LF, CR LF or a lone CR, and counts them. Reading
// fails only when no character at all is left; a stream gone bad (a read
// error, no memory) throws instead of looking like the end.
class LineSource {
 public:
  explicit LineSource(std::istream& is) : is_(is) {}
  bool readable() const { return segmentsLeft_ || is_.good(); }
  long lineNumber() const { return line_; }
  bool next(std::string& line) {
    if (!segmentsLeft_) {
      if (!is_.good() || !std::getline(is_, chunk_)) return false;
      // A CR before the LF goes with it; one at the very end ends the line too.
      if (!chunk_.empty() && chunk_.back() == '\r') chunk_.pop_back();
      if (line_ == 0 && chunk_.compare(0, 3, "\xEF\xBB\xBF") == 0) chunk_.erase(0, 3);
      segmentsLeft_ = true;
      segment_ = 0;
    }
    ++line_;
    auto cr = chunk_.find('\r', segment_);
    if (cr == std::string::npos) {
      line.assign(chunk_, segment_);
      segmentsLeft_ = false;
    } else {
      line.assign(chunk_, segment_, cr - segment_);
      segment_ = cr + 1;
    }
    return true;
  }

 private:
  std::istream& is_;
  std::string chunk_;  // up to the next LF, split further at lone CRs
  std::size_t segment_ = 0;
  bool segmentsLeft_ = false;
  long line_ = 0;
};

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

void cutComment(std::string& line, const std::string& comment) {
  if (comment.empty()) return;
  auto pos = line.find(comment);
  if (pos != std::string::npos) line.erase(pos);
}

}  // namespace

ConfigFile::file_not_found::file_not_found(std::string filename_, std::string reason_)
    : file_not_found("cannot open \"" + filename_ + "\": " + reason_, filename_, reason_) {}

ConfigFile::file_not_found::file_not_found(std::string what, std::string filename_, std::string reason_)
    : std::runtime_error(what), filename(std::move(filename_)), reason(std::move(reason_)) {}

ConfigFile::read_error::read_error(std::string filename_, std::string reason_)
    : file_not_found("cannot read \"" + filename_ + "\": " + reason_, filename_, reason_) {}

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
  try {
    in >> *this;
  } catch (const read_error& e) {
    throw read_error(filename, e.reason);
  }
}

namespace {

void parse(std::istream& is, const std::string& delim, const std::string& comm,
           const std::string& sentry, std::map<std::string, std::string>& contents,
           std::map<std::string, int>& lines, std::vector<ConfigFile::Reshaped>& reshaped) {
  LineSource src(is);
  std::string pending;
  bool havePending = false;
  long pendingLine = 0;
  std::string line, next;

  while (src.readable() || havePending) {
    long lineNo;
    if (havePending) {
      line.swap(pending);
      havePending = false;
      lineNo = pendingLine;
    } else if (!src.next(line)) {
      break;
    } else {
      lineNo = src.lineNumber();
    }
    cutComment(line, comm);
    if (!sentry.empty() && line.find(sentry) != std::string::npos) break;
    auto delimPos = line.find(delim);
    if (delimPos == std::string::npos) continue;

    std::string key = line.substr(0, delimPos);
    std::string value = line.substr(delimPos + delim.size());
    bool joined = false;

    // Continuation lines belong to the value until an empty line, a line
    // with a delimiter, or the sentry; a comment-only line does not end it.
    while (src.readable()) {
      if (!src.next(next)) break;
      if (blankOnly(next)) {
        pending.swap(next);
        havePending = true;
        pendingLine = src.lineNumber();
        break;
      }
      cutComment(next, comm);
      if (next.find(delim) != std::string::npos ||
          (!sentry.empty() && next.find(sentry) != std::string::npos)) {
        pending.swap(next);
        havePending = true;
        pendingLine = src.lineNumber();
        break;
      }
      if (blankOnly(next)) continue;
      ConfigFile::trim(value);
      ConfigFile::trim(next);
      if (!value.empty()) value += ' ';
      value += next;
      joined = true;
    }

    ConfigFile::trim(key);
    ConfigFile::trim(value);
    bool replaced = false;
    for (char& c : value)
      if (isControl(c)) {
        c = ' ';
        replaced = true;
      }
    if (replaced) ConfigFile::trim(value);
    if (joined || replaced) reshaped.push_back({key, lineNo, joined, replaced});
    lines[key] = static_cast<int>(lineNo);
    contents[std::move(key)] = std::move(value);
  }
}

}  // namespace

std::istream& operator>>(std::istream& is, ConfigFile& cf) {
  // A stream that goes bad throws here, so that a read error or a lack of
  // memory is never taken for the end of the file.
  const auto mask = is.exceptions();
  auto restore = [&] {
    try {
      is.exceptions(mask);
    } catch (const std::ios_base::failure&) {
    }
  };
  try {
    is.exceptions(mask | std::ios::badbit);
    parse(is, cf.delimiter, cf.comment, cf.sentry, cf.contents, cf.lines, cf.reshapedValues);
  } catch (const std::bad_alloc&) {
    restore();
    throw ConfigFile::read_error("", "not enough memory to read it");
  } catch (const std::ios_base::failure& e) {
    restore();
    int err = e.code().category() == std::system_category() ? e.code().value() : EIO;
    throw ConfigFile::read_error("", std::strerror(err));
  }
  restore();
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
