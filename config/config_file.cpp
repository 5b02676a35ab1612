/*
 * Reads a configuration file or stream whole, then parses it into a map of key to value, a map of
 * key to the line its value starts on, and a list of values reshaped into one line. LineSource
 * hands parse one line at a time. A line that ends a continuation is held in pending and parsed
 * next as a line of its own. The line map holds views of the value map's keys, so copying rebuilds
 * it. Failures to open or read become Unreadable or ReadError.
 */
#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <string_view>
#include <system_error>

namespace pellumar {
namespace {

constexpr const char* kWhitespace = " \n\t\v\r\f";

bool blankOnly(const std::string& s) {
  return s.find_first_not_of(kWhitespace) == std::string::npos;
}

// Splits text into lines ended by LF, CR LF or a lone CR, and counts them;
// a byte order mark at the start is passed over.
class LineSource {
 public:
  explicit LineSource(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }
  bool readable() const { return segmentsLeft_ || at_ < text_.size(); }
  long lineNumber() const { return line_; }
  bool next(std::string& line) {
    if (!segmentsLeft_) {
      if (at_ >= text_.size()) return false;
      const std::size_t lf = std::min(text_.find('\n', at_), text_.size());
      chunk_ = text_.substr(at_, lf - at_);
      at_ = lf + 1;
      // A CR before the LF goes with it; one at the very end ends the line too.
      if (!chunk_.empty() && chunk_.back() == '\r') chunk_.remove_suffix(1);
      segmentsLeft_ = true;
      segment_ = 0;
    }
    ++line_;
    auto cr = chunk_.find('\r', segment_);
    if (cr == std::string_view::npos) {
      line.assign(chunk_.substr(segment_));
      segmentsLeft_ = false;
    } else {
      line.assign(chunk_.substr(segment_, cr - segment_));
      segment_ = cr + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::string_view chunk_;  // up to the next LF, split further at lone CRs
  std::size_t segment_ = 0;
  bool segmentsLeft_ = false;
  long line_ = 0;
};

void parse(std::string_view text, const std::string& delim, const std::string& comm,
           const std::string& sentry, std::map<std::string, std::string>& contents,
           std::map<std::string_view, int, std::less<>>& lines, std::vector<ConfigFile::Reshaped>& reshaped);

// The whole of a file: a read error or a lack of memory is never taken for
// its end.
std::string readWholeFile(const std::string& filename) {
  // An errno of 0 is reported as ENOENT so that the reason always names an error.
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ConfigFile::Unreadable(filename, std::strerror(errno ? errno : ENOENT));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // A folder can be opened read-only, so it is caught here; if fstat fails, st stays zeroed and
  // reading goes on.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw ConfigFile::Unreadable(filename, "it is a folder");
  std::string text;
  try {
    // A regular file's size plus one lets the read that returns 0 end the loop without a resize:
    // 100 bytes give a 101-byte buffer, reads of 100 and then 0, and a final resize to 100. Other
    // files start at 4096 bytes and double when full.
    text.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    std::size_t have = 0;
    for (;;) {
      if (have == text.size()) text.resize(text.size() * 2);
      const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ConfigFile::ReadError(filename, std::strerror(errno));
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    text.resize(have);
  } catch (const std::bad_alloc&) {
    throw ConfigFile::ReadError(filename, "not enough memory to read it");
  }
  return text;
}

// The cast keeps bytes from 0x80 up, as in UTF-8, from counting as controls where char is signed.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

void cutComment(std::string& line, const std::string& comment) {
  // An empty marker turns comments off: find of an empty string would give 0 and erase the whole
  // line.
  if (comment.empty()) return;
  auto pos = line.find(comment);
  if (pos != std::string::npos) line.erase(pos);
}

}  // namespace

ConfigFile::Unreadable::Unreadable(std::string filename_, std::string reason_)
    : Unreadable("cannot open \"" + filename_ + "\": " + reason_, filename_, reason_) {}

ConfigFile::Unreadable::Unreadable(std::string what, std::string filename_, std::string reason_)
    : std::runtime_error(what), filename(std::move(filename_)), reason(std::move(reason_)) {}

ConfigFile::ReadError::ReadError(std::string filename_, std::string reason_)
    : Unreadable("cannot read \"" + filename_ + "\": " + reason_, filename_, reason_) {}

ConfigFile::ConfigFile() : delimiter("="), comment("#"), sentry() {}

ConfigFile::ConfigFile(const ConfigFile& other)
    : delimiter(other.delimiter),
      comment(other.comment),
      sentry(other.sentry),
      contents(other.contents),
      reshapedValues(other.reshapedValues) {
  // The views in other.lines name other's keys; each is re-keyed to the equal key in this object's
  // own contents.
  for (const auto& [key, value] : contents)
    if (auto it = other.lines.find(key); it != other.lines.end()) lines.emplace(key, it->second);
}

ConfigFile& ConfigFile::operator=(const ConfigFile& other) {
  // Copies through the copy constructor so that lines is rebuilt, then moves in; a moved map keeps
  // its nodes, so the views stay valid.
  if (this != &other) *this = ConfigFile(other);
  return *this;
}

ConfigFile::ConfigFile(std::istream& in, std::string delimiter_, std::string comment_,
                       std::string sentry_)
    : delimiter(std::move(delimiter_)), comment(std::move(comment_)), sentry(std::move(sentry_)) {
  in >> *this;
}

ConfigFile::ConfigFile(std::string filename, std::string delimiter_, std::string comment_,
                       std::string sentry_)
    : delimiter(std::move(delimiter_)), comment(std::move(comment_)), sentry(std::move(sentry_)) {
  const std::string text = readWholeFile(filename);
  try {
    // Only a lack of memory while parsing is turned into ReadError here, carrying the file name.
    parse(text, delimiter, comment, sentry, contents, lines, reshapedValues);
  } catch (const std::bad_alloc&) {
    throw ReadError(filename, "not enough memory to read it");
  }
}

namespace {

void parse(std::string_view text, const std::string& delim, const std::string& comm,
           const std::string& sentry, std::map<std::string, std::string>& contents,
           std::map<std::string_view, int, std::less<>>& lines, std::vector<ConfigFile::Reshaped>& reshaped) {
  LineSource src(text);
  std::string pending;
  bool havePending = false;
  long pendingLine = 0;
  std::string line, next;

  // The loop goes on while a held-back line remains, even once the source is exhausted, and that
  // line keeps the number it was read at.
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
    // The sentry is sought after the comment is cut, so one inside a comment does not end the
    // data.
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
      // A blank line, tested before comments are cut, ends the value; held back, it is then
      // dropped for having no delimiter.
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
      // A comment-only line is blank once cut: skipped without ending the value.
      if (blankOnly(next)) continue;
      ConfigFile::trim(value);
      ConfigFile::trim(next);
      // Example: "K = 1 2" then "  3 # note" give "1 2 3"; an empty first value takes the next
      // line without a leading space.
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
    // A control at an edge that trim keeps, such as 0x01, has just become a space, hence the
    // second trim.
    if (replaced) ConfigFile::trim(value);
    if (joined || replaced) reshaped.push_back({key, lineNo, joined, replaced});
    // A repeated key keeps its node and takes the later value, so the last one wins; its view in
    // lines stays valid and only the line number changes.
    auto entry = contents.insert_or_assign(std::move(key), std::move(value)).first;
    lines.insert_or_assign(std::string_view(entry->first), static_cast<int>(lineNo));
  }
}

}  // namespace

std::istream& operator>>(std::istream& is, ConfigFile& cf) {
  // A stream that goes bad throws here, so that a read error or a lack of
  // memory is never taken for the end of the file.
  const auto mask = is.exceptions();
  // Reading to the end sets eofbit and failbit, so restoring a mask that includes them throws at
  // once; that throw is dropped.
  auto restore = [&] {
    try {
      is.exceptions(mask);
    } catch (const std::ios_base::failure&) {
    }
  };
  try {
    is.exceptions(mask | std::ios::badbit);
    std::string text;
    char piece[4096];
    while (is.read(piece, sizeof piece) || is.gcount() > 0) text.append(piece, static_cast<std::size_t>(is.gcount()));
    parse(text, cf.delimiter, cf.comment, cf.sentry, cf.contents, cf.lines, cf.reshapedValues);
  } catch (const std::bad_alloc&) {
    restore();
    throw ConfigFile::ReadError("", "not enough memory to read it");
  } catch (const std::ios_base::failure& e) {
    restore();
    // A code outside the system category is reported as EIO.
    int err = e.code().category() == std::system_category() ? e.code().value() : EIO;
    throw ConfigFile::ReadError("", std::strerror(err));
  }
  restore();
  return is;
}

std::ostream& operator<<(std::ostream& os, const ConfigFile& cf) {
  // Keys come out in sorted map order, each line ended by LF; comments and the sentry are not
  // written.
  for (const auto& [k, v] : cf.contents) os << k << ' ' << cf.delimiter << ' ' << v << '\n' << std::flush;
  return os;
}

void ConfigFile::trim(std::string& s) {
  auto first = s.find_first_not_of(kWhitespace);
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(s.find_last_not_of(kWhitespace) + 1);
  s.erase(0, first);
}

bool ConfigFile::keyExists(const std::string& key) const { return contents.count(key) != 0; }

void ConfigFile::remove(const std::string& key) {
  lines.erase(key);  // first: it names the key in contents
  contents.erase(key);
}

int ConfigFile::lineOf(const std::string& key) const {
  auto it = lines.find(key);
  return it == lines.end() ? 0 : it->second;
}

Conversion ConfigFile::convertInto(int& var, const std::string& text) {
  auto r = parseLeadingInt(text);
  // var changes only for a usable status, but the status is returned either way.
  if (usable(r.status)) var = r.value;
  return r.status;
}

Conversion ConfigFile::convertInto(double& var, const std::string& text) {
  auto r = parseLeadingReal(text);
  if (usable(r.status)) var = r.value;
  return r.status;
}

Conversion ConfigFile::convertInto(std::string& var, const std::string& text) {
  var = text;
  return Conversion::Clean;
}

namespace {
template <class T>
bool readEntry(const std::map<std::string, std::string>& contents, T& var, const std::string& key,
               Conversion* status) {
  auto it = contents.find(key);
  // An absent key returns before status is written, so status keeps the caller's value.
  if (it == contents.end()) return false;
  Conversion c = ConfigFile::convertInto(var, it->second);
  if (status) *status = c;
  return true;
}
}  // namespace

bool ConfigFile::readInto(int& var, const std::string& key, Conversion* status) const {
  return readEntry(contents, var, key, status);
}
bool ConfigFile::readInto(double& var, const std::string& key, Conversion* status) const {
  return readEntry(contents, var, key, status);
}
bool ConfigFile::readInto(std::string& var, const std::string& key, Conversion* status) const {
  return readEntry(contents, var, key, status);
}

}  // namespace pellumar
