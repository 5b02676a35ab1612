/*
 * Starts the engine with its output in freshly made engine.out and engine.err, then follows it
 * through ChildProcess without blocking. start opens the folder once and makes both files relative
 * to that descriptor, which also becomes the child's folder. All three descriptors close when
 * start returns. ended caches the first end it sees, and the text helpers turn an end and the
 * error log's last line into a status message.
 */
#include "launch/engine_run.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "io/printable.h"
#include "io/unique_fd.h"

namespace pellumar {
namespace {

// A new file in place of name in the folder: whatever stood there (an old
// log, a link planted there) is unlinked, never written through.
int freshFile(int folderFd, const char* name, const std::string& folder) {
  // Unlinking first and then opening with O_EXCL and O_NOFOLLOW makes the open fail if the name
  // reappears in between, rather than writing through it. A missing file is not an error.
  if (::unlinkat(folderFd, name, 0) != 0 && errno != ENOENT)
    throw SpawnError("cannot replace " + folder + "/" + name + ": " + std::strerror(errno));
  const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw SpawnError("cannot make " + folder + "/" + name + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

EngineRun EngineRun::start(const std::string& program, const std::string& folderIn) {
  const std::string folder = folderIn.empty() ? "." : folderIn;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) throw SpawnError("cannot open the folder " + folder + ": " + std::strerror(errno));
  UniqueFd out(freshFile(dir.get(), kEngineOutFile, folder));
  // engine.out is already replaced when this runs, so a failure here leaves a new, empty
  // engine.out.
  UniqueFd err(freshFile(dir.get(), kEngineErrFile, folder));
  SpawnRequest request;
  request.argv = {program};
  request.folderFd = dir.get();
  request.stdoutFd = out.get();
  request.stderrFd = err.get();
  request.ownSession = true;
  EngineRun run;
  // If ChildProcess::start throws, the descriptors of the folder and both files close on the way
  // out.
  run.child_ = ChildProcess::start(request);
  run.started_ = std::chrono::steady_clock::now();
  return run;
}

double EngineRun::secondsRunning() const {
  if (end_) return end_->seconds;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::optional<EngineEnd> EngineRun::ended() {
  // The end is kept once seen, so the child is asked only until it has ended.
  if (end_) return end_;
  const std::optional<ExitInfo> exit = child_.exited();
  if (!exit) return std::nullopt;
  EngineEnd e;
  e.exitCode = exit->exitCode;
  e.signal = exit->signal;
  // This is computed before end_ is set, so it still measures from started_. It gives when the end
  // was noticed, which depends on how often ended is called.
  e.seconds = secondsRunning();
  end_ = e;
  return end_;
}

std::string durationText(double seconds) {
  // Rounds to whole seconds, with negatives as zero. 3725.4 gives 3725, that is "1 h 2 min 5 s",
  // and 59.6 gives "1 min 0 s".
  const long long s = std::llround(std::max(0.0, seconds));
  const std::string sec = std::to_string(s % 60) + " s";
  if (s < 60) return sec;
  const std::string min = std::to_string(s / 60 % 60) + " min " + sec;
  if (s < 3600) return min;
  return std::to_string(s / 3600) + " h " + min;
}

std::string lastLineOf(const std::string& path) {
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) return {};
  // The end of a long log is what says why the engine stopped.
  const off_t size = ::lseek(f.get(), 0, SEEK_END);
  if (size <= 0) return {};
  const off_t keep = 16384;
  // Only the last 16384 bytes are read, so a last line longer than that comes back missing its
  // start.
  const off_t from = size > keep ? size - keep : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  const ssize_t n = ::pread(f.get(), tail.data(), tail.size(), from);
  if (n <= 0) return {};
  tail.resize(static_cast<std::size_t>(n));
  std::string_view rest(tail);
  const char* blanks = " \t\r\n\v\f";
  while (!rest.empty()) {
    const auto end = rest.find_last_not_of(blanks);
    if (end == std::string_view::npos) return {};
    rest = rest.substr(0, end + 1);
    const auto start = rest.find_last_of("\n\r");
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    const auto first = line.find_first_not_of(blanks);
    if (first != std::string_view::npos) {
      line = line.substr(first);
      // A line too long to show whole is cut, as a status line would cut it.
      const std::size_t most = 300;
      if (line.size() > most) return printable(line.substr(0, most)) + "\u2026";
      return printable(line);
    }
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
  }
  return {};
}

std::string engineEndText(const EngineEnd& end, const std::string& lastErrorLine) {
  if (end.succeeded()) return "Engine finished after " + durationText(end.seconds);
  std::string how;
  if (end.signal != 0) {
    const char* name = ::strsignal(end.signal);
    how = "signal " + std::to_string(end.signal) + (name ? std::string(", ") + name : std::string());
  } else {
    how = "exit code " + std::to_string(end.exitCode);
  }
  const std::string text = "Engine failed (" + how + ")";
  return lastErrorLine.empty() ? text + "; " + kEngineErrFile + " is empty" : text + ": " + lastErrorLine;
}

}  // namespace pellumar
