/*
 * Finds a run's declared output by walking its pattern one path component at a time through the
 * run folder, never through a link, then reads the file whole or only its leading whole lines and
 * parses it into a table. takeMetrics reads each declared output at most once and reduces the
 * tables into metric values. writeMetricsFile stores those values in metrics.json, and
 * readMetricsFile reads them back, returning nullopt for anything it cannot use so that the caller
 * takes them again from the outputs. recordRunMetrics joins taking and writing, and turns a
 * failure into a message.
 */
#include "experiment/run_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "experiment/json_text.h"
#include "experiment/run_folder.h"
#include "io/atomic_file.h"
#include "io/unique_fd.h"

namespace pellumar {

namespace {

using json = Json;

// These are the characters fnmatch treats specially; a component without them is looked up by
// name, so hidden names and attempt-K folders are reached when written outright.
bool hasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

// Splits on '/', dropping empty and "." components: "./out//a*.csv" gives {"out", "a*.csv"}, and a
// leading slash is dropped, so "/x" is looked up inside the run folder. ".." is kept here;
// readMatched refuses it.
std::vector<std::string> components(const std::string& pattern) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : pattern) {
    if (c == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

// Walks the pattern through the folders below dir, never through a link.
struct Matcher {
  std::vector<std::string> parts;
  std::vector<std::string> found;  // relative paths of regular files
  std::vector<std::string> links;  // links that matched and were not followed
  UniqueFd first;                  // the first file found, open
  int openError = 0;

  // index selects the component matched in dir, and prefix is the relative path walked so far.
  // Only the first regular file found is opened, because finding more than one is reported as an
  // error anyway.
  void walk(int dir, std::size_t index, const std::string& prefix) {
    const std::string& part = parts[index];
    const bool last = index + 1 == parts.size();
    std::vector<std::string> names;
    if (hasWildcard(part)) {
      // The descriptor is duplicated because closedir closes the one it was given, and dir is
      // still needed below and belongs to the caller.
      int copy = ::dup(dir);
      DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
      if (!d) {
        if (copy >= 0) ::close(copy);
        return;
      }
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!last && name.rfind("attempt-", 0) == 0) continue;  // earlier attempts of the run
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" never matches a hidden
        // name.
        if (::fnmatch(part.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
      }
      ::closedir(d);
      // readdir's order is arbitrary; sorting fixes which match comes first and the order in which
      // matches are listed.
      std::sort(names.begin(), names.end());
    } else {
      names.push_back(part);
    }
    for (const std::string& name : names) {
      struct stat st {};
      // A name that vanished or cannot be examined is skipped.
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string path = prefix + name;
      // Links are kept only to explain an empty result, at any depth; they are neither followed
      // nor counted as matches.
      if (S_ISLNK(st.st_mode)) {
        links.push_back(path);
      } else if (last) {
        if (!S_ISREG(st.st_mode)) continue;
        if (found.empty()) {
          // Opened without following a link that took the file's place since.
          UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
          struct stat opened {};
          // A file that cannot be opened still counts as found, with first left empty, so the
          // output is reported unreadable with this errno rather than as missing.
          if (!fd) openError = errno;
          else if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
          first = std::move(fd);
        }
        found.push_back(path);
      } else if (S_ISDIR(st.st_mode)) {
        // If a link took the folder's place after fstatat, O_NOFOLLOW makes the open fail and the
        // subtree is skipped.
        UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) walk(sub.get(), index + 1, path + "/");
      }
    }
  }
};

// Reads up to limit bytes; *cut says whether the file went on beyond.
bool readAll(int fd, std::string& out, std::size_t limit = std::string::npos, bool* cut = nullptr) {
  struct stat st {};
  // With no limit, min(npos, size) reserves the whole file size.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(std::min(limit, static_cast<std::size_t>(st.st_size)));
  char buf[65536];
  for (;;) {
    // One byte more than the limit tells a cut.
    const std::size_t want = limit == std::string::npos ? sizeof buf : std::min(sizeof buf, limit - out.size() + 1);
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      out.resize(limit);
      if (cut) *cut = true;
      return true;
    }
  }
}

// A head of a table ends at its last whole line.
void wholeLines(std::string& text, bool cut) {
  // Example: a cut head "a,b\n1,2\n3," becomes "a,b\n1,2\n"; a cut head with no newline becomes
  // empty.
  if (!cut) return;
  const std::size_t end = text.rfind('\n');
  text.resize(end == std::string::npos ? 0 : end + 1);
}

// Shows at most three names: five names give "a, b, c, ...".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > 3) out += ", ...";
  return out;
}

}  // namespace

namespace {

OutputFile readMatched(const std::string& runDir, const OutputDeclaration& output, std::size_t limit) {
  OutputFile result;
  // Each failure returns a copy of result carrying why and reason.
  auto fail = [&](MissingWhy why, std::string reason) {
    result.why = why;
    result.reason = std::move(reason);
    return result;
  };
  UniqueFd dir(::open(runDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(MissingWhy::NoFile, "cannot open the run folder: " + std::string(std::strerror(errno)));
  Matcher m;
  m.parts = components(output.file);
  // A pattern of nothing but slashes and dots has no components.
  if (m.parts.empty()) return fail(MissingWhy::NoFile, "no file matches " + output.file);
  // Declarations are checked for this when read; a pattern from elsewhere
  // (a row being typed) must not lead out of the run folder either.
  if (std::find(m.parts.begin(), m.parts.end(), "..") != m.parts.end())
    return fail(MissingWhy::NoFile, output.file + " leads out of the run folder");
  m.walk(dir.get(), 0, "");
  if (m.found.empty()) {
    std::string reason = "no file matches " + output.file;
    if (!m.links.empty()) reason += " (links are not followed: " + listed(m.links) + ")";
    return fail(MissingWhy::NoFile, reason);
  }
  // Several matches are an error, not a choice; the first three are listed in walk order, sorted
  // within each folder.
  if (m.found.size() > 1)
    return fail(MissingWhy::SeveralFiles,
                std::to_string(m.found.size()) + " files match " + output.file + ": " + listed(m.found));
  result.file = m.found.front();
  std::string text;
  bool cut = false;
  // If the file was opened, errno comes from the failed read; otherwise the error saved when
  // openat failed is reported.
  if (!m.first || !readAll(m.first.get(), text, limit, &cut))
    return fail(MissingWhy::Unreadable,
                "cannot read " + result.file + ": " + std::strerror(m.first ? errno : m.openError));
  // Drops the partial last line of a cut head so that the parser never sees a truncated row.
  wholeLines(text, cut);
  try {
    result.table = parseOutputTable(text, output.separator);
  } catch (const TableError& e) {
    return fail(MissingWhy::Unreadable, result.file + ": " + e.what());
  }
  return result;
}

}  // namespace

OutputFile readRunOutput(const std::string& runDir, const OutputDeclaration& output) {
  return readMatched(runDir, output, std::string::npos);
}

OutputFile readRunOutputHead(const std::string& runDir, const OutputDeclaration& output, std::size_t bytes) {
  return readMatched(runDir, output, bytes);
}

// Opened with O_NONBLOCK so that a FIFO cannot block the open; fstat then refuses anything that is
// not a plain file. result.file holds the path as given, also on failure.
OutputFile readOutputFileHead(const std::string& path, Separator separator, std::size_t bytes) {
  OutputFile result;
  result.file = path;
  auto fail = [&](std::string reason) {
    result.why = MissingWhy::Unreadable;
    result.reason = path + ": " + std::move(reason);
    return result;
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a plain file");
  std::string text;
  bool cut = false;
  if (!readAll(fd.get(), text, bytes, &cut)) return fail(std::strerror(errno));
  wholeLines(text, cut);
  try {
    result.table = parseOutputTable(text, separator);
  } catch (const TableError& e) {
    return fail(e.what());
  }
  return result;
}

std::vector<MetricValue> takeMetrics(const std::string& runDir, const Measures& measures, const TableVisitor& visitor) {
  // Caches each output's result by index. The visitor gets an output's table only the first time
  // it is read, and only when it parsed.
  std::vector<std::optional<OutputFile>> read(measures.outputs.size());
  auto outputFile = [&](std::size_t i) -> const OutputFile& {
    if (!read[i]) {
      read[i] = readRunOutput(runDir, measures.outputs[i]);
      if (visitor && read[i]->table) visitor(measures.outputs[i], *read[i]->table);
    }
    return *read[i];
  };
  if (visitor)
    for (std::size_t i = 0; i < measures.outputs.size(); ++i) outputFile(i);
  std::vector<MetricValue> values;
  values.reserve(measures.metrics.size());
  for (const MetricDeclaration& m : measures.metrics) {
    std::size_t i = 0;
    while (i < measures.outputs.size() && measures.outputs[i].name != m.output) ++i;
    if (i == measures.outputs.size()) {
      values.push_back(MetricValue::lacking(MissingWhy::NoFile, "no output is named " + m.output));
      continue;
    }
    const OutputFile& f = outputFile(i);
    if (!f.table) {
      values.push_back(MetricValue::lacking(f.why, f.reason));
      continue;
    }
    MetricValue v = reduceTable(*f.table, m, measures.outputs[i]);
    // Prefixes a reduction's reason with the matched file so the message says where the value was
    // sought.
    if (!v.present()) v.reason = f.file + ": " + v.reason;
    values.push_back(std::move(v));
  }
  return values;
}

const MetricValue* RunMetrics::find(const std::string& name) const {
  // Linear search; the first entry with the name wins, and nullptr is returned when there is none.
  for (const auto& [n, v] : values)
    if (n == name) return &v;
  return nullptr;
}

void writeMetricsFile(const std::string& runDir, const std::string& declarations, const Measures& measures,
                      const std::vector<MetricValue>& values) {
  json j;
  j["format"] = 1;
  j["declarations"] = declarations;
  j["taken"] = utcNow();
  json metrics = json::object();
  // Values pair with metrics by position; extra entries in either list are not written.
  for (std::size_t i = 0; i < measures.metrics.size() && i < values.size(); ++i) {
    const MetricValue& v = values[i];
    json m;
    m["value"] = v.value ? json(*v.value) : json(nullptr);
    if (!v.present()) {
      const MissingInfo* info = missingInfo(v.why);
      // Uses the key of the missing reason, or "unreadable" when missingInfo knows no key for it.
      m["why"] = info ? std::string(info->key) : std::string("unreadable");
      m["reason"] = v.reason;
    }
    metrics[measures.metrics[i].name] = std::move(m);
  }
  j["metrics"] = std::move(metrics);
  replaceFileQuickly(runDir + "/" + runs_folder::kMetrics, jsonText(j) + "\n");
}

std::optional<RunMetrics> readMetricsFile(const std::string& runDir) {
  std::optional<std::string> text;
  try {
    text = readSmallFile(runDir + "/" + runs_folder::kMetrics, kMaxMetricsBytes);
  } catch (const std::exception&) {
    // A file that is too large, a link, or not a plain file is ignored here rather than reported.
    return std::nullopt;  // too large, a link or no plain file: taken again from the outputs
  }
  if (!text) return std::nullopt;
  json j = parseJsonOrDiscarded(*text);
  if (!j.is_object() || !j.contains("metrics") || !j["metrics"].is_object()) return std::nullopt;
  RunMetrics r;
  if (j.contains("declarations") && j["declarations"].is_string()) r.declarations = j["declarations"].get<std::string>();
  for (const auto& [name, m] : j["metrics"].items()) {
    MetricValue v;
    // One malformed metric entry discards the whole file.
    if (!m.is_object()) return std::nullopt;
    if (m.contains("value") && m["value"].is_number()) {
      v.value = m["value"].get<double>();
    } else {
      v.why = MissingWhy::Unreadable;
      if (m.contains("why") && m["why"].is_string())
        v.why = missingFromKey(m["why"].get<std::string>()).value_or(MissingWhy::Unreadable);
      if (m.contains("reason") && m["reason"].is_string()) v.reason = m["reason"].get<std::string>();
    }
    r.values.emplace_back(name, std::move(v));
  }
  return r;
}

std::string recordRunMetrics(const std::string& runDir, const Measures& measures, const std::string& declarations) {
  // With no metrics declared, no metrics.json is written and the empty string means success.
  if (measures.metrics.empty()) return {};
  try {
    writeMetricsFile(runDir, declarations, measures, takeMetrics(runDir, measures));
  } catch (const std::exception& e) {
    // Failures from reading outputs or saving the file become the message for the run's note,
    // instead of an exception.
    return std::string("metrics not written: ") + e.what();
  }
  return {};
}

}  // namespace pellumar
