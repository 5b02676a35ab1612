#pragma once
// Starting programs with an argument vector (never through a shell), in a
// folder of their choosing, each in its own process group so that it and
// whatever it starts can be stopped together.
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pellumar {

struct SpawnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ExitInfo {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
};

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string folder;             // working folder; empty: the current one
  std::string stdoutPath;         // created or truncated; empty: /dev/null
  std::string stderrPath;
  std::vector<std::string> environment;  // "NAME=value" added to this process's own
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Throws SpawnError naming the program and the reason.
  static ChildProcess start(const SpawnRequest& request);

  pid_t pid() const { return pid_; }
  // Becomes readable when the child has ended; -1 where the system has none
  // (then poll exited() now and then).
  int waitFd() const { return waitFd_; }
  // The exit, once the child has ended; reaps it.
  std::optional<ExitInfo> exited();
  // Signals the child's whole process group.
  void signalGroup(int signal) const;

 private:
  pid_t pid_ = -1;
  int waitFd_ = -1;
  std::optional<ExitInfo> exit_;
};

struct Captured {
  ExitInfo exit;
  std::string out;
  std::string err;
};

// Runs a program (looked up on the PATH when argv[0] has no "/") to its end
// and returns what it printed. Throws SpawnError when it cannot be started.
Captured runCaptured(const std::vector<std::string>& argv);

// The absolute path of this program.
std::string selfPath();

}  // namespace pellumar
