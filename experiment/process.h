#pragma once
// Starting programs with an argument vector (never through a shell), in a
// folder of their choosing, each in its own process group so that it and
// whatever it starts can be stopped together. A started child is told to
// die with the thread that started it, so an engine never outlives a runner
// killed outright.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace pellumar {

struct SpawnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ExitInfo {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  long long peakMemoryKb = 0;  // largest resident size of it and the children it waited for
  double cpuSeconds = 0;       // user and system time of the same
};

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string folder;             // working folder; empty: the current one
  std::string stdoutPath;         // created or truncated; empty: /dev/null
  std::string stderrPath;
  std::vector<std::string> environment;  // "NAME=value" added to this process's own
  // Handles that win over folder and the paths: the caller opened them as
  // it saw fit (without following links, say). Not closed by start().
  int folderFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // A session of its own (setsid) and no parent-death signal: a program the
  // user started to outlive us (the engine of Start), not one of our runs.
  bool ownSession = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Starts the child on the calling thread; it receives SIGKILL when that
  // thread ends, unless it has a session of its own. Throws SpawnError
  // naming the program and the reason.
  static ChildProcess start(const SpawnRequest& request);

  pid_t pid() const { return pid_; }
  // Becomes readable when the child has ended; -1 where the system has none
  // (then poll exited() now and then).
  int waitFd() const { return waitFd_; }
  // The exit, once the child has ended; reaps it (by its pid alone).
  std::optional<ExitInfo> exited();
  // Signals the child's whole process group, also after the child itself
  // has ended, until the group is known to be empty.
  void signalGroup(int signal);
  // True once the child has ended and no process of its group is left
  // (a zombie nobody reaps counts as gone: it can do nothing more).
  bool groupGone();

 private:
  pid_t pid_ = -1;
  int waitFd_ = -1;
  std::optional<ExitInfo> exit_;
  bool groupGone_ = false;
};

// Starts children from a thread of its own that lives as long as this
// object, whatever thread asks: a child dies with the thread that started
// it, so that must never be a thread that may end before the child should.
class Launcher {
 public:
  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  ChildProcess start(const SpawnRequest& request);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool done_ = false;  // job_ has run
  bool quit_ = false;
  std::thread thread_;
};

struct Captured {
  ExitInfo exit;
  std::string out;
  std::string err;
  bool timedOut = false;  // stopped after the time allowed
};

// Runs a program (looked up on the PATH when argv[0] has no "/") to its end
// and returns what it printed. With a limit (seconds, > 0) it is stopped,
// with whatever it started, once the limit has passed. Throws SpawnError
// when it cannot be started.
Captured runCaptured(const std::vector<std::string>& argv, double limitSeconds = 0);

// The absolute path of this program.
std::string selfPath();

// Who a process is beyond its pid, which the system reuses: when it started
// (clock ticks after boot) and the boot it belongs to.
struct ProcessIdentity {
  long long pid = 0;
  unsigned long long start = 0;
  std::string boot;
};
// This process's identity.
ProcessIdentity selfIdentity();
// The start of a living process (a zombie is not living); nullopt when
// there is none with that pid.
std::optional<unsigned long long> processStart(pid_t pid);
// The boot id of this machine's current boot.
const std::string& bootId();
// True when a process of this machine still runs that is the one named.
bool isAlive(const ProcessIdentity& who);
// True when some living process of the group is left.
bool groupHasLiveMembers(pid_t pgid);

}  // namespace pellumar
