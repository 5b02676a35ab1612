#include "experiment/process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pellumar {
namespace {

ExitInfo decode(int status) {
  ExitInfo e;
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

struct Attributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  Attributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // The child starts with default signal handling and nothing blocked,
    // whatever the runner set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~Attributes() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
};

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (std::string_view(x).substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& argvIn, Attributes& a, const std::vector<std::string>& extraEnv,
            bool searchPath = false) {
  if (argvIn.empty()) throw SpawnError("no program given");
  std::vector<std::string> argv = argvIn, env = environmentWith(extraEnv);
  auto av = pointers(argv), ev = pointers(env);
  pid_t pid;
  int rc = searchPath ? posix_spawnp(&pid, argv[0].c_str(), &a.actions, &a.attr, av.data(), ev.data())
                      : posix_spawn(&pid, argv[0].c_str(), &a.actions, &a.attr, av.data(), ev.data());
  if (rc != 0) throw SpawnError("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), waitFd_(o.waitFd_), exit_(o.exit_) {
  o.pid_ = -1;
  o.waitFd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  std::swap(pid_, o.pid_);
  std::swap(waitFd_, o.waitFd_);
  std::swap(exit_, o.exit_);
  return *this;
}

ChildProcess::~ChildProcess() {
  if (waitFd_ >= 0) ::close(waitFd_);
  // A child still running is not left a zombie forever: it is reaped when
  // it ends, by whoever waits next; here it is at least not waited for.
}

ChildProcess ChildProcess::start(const SpawnRequest& r) {
  Attributes a;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&a.attr, flags);
  posix_spawnattr_setpgroup(&a.attr, 0);
  if (!r.folder.empty()) posix_spawn_file_actions_addchdir_np(&a.actions, r.folder.c_str());
  posix_spawn_file_actions_addopen(&a.actions, 0, "/dev/null", O_RDONLY, 0);
  // The output files are opened after the change of folder: relative names
  // land in the run's folder.
  posix_spawn_file_actions_addopen(&a.actions, 1, r.stdoutPath.empty() ? "/dev/null" : r.stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&a.actions, 2, r.stderrPath.empty() ? "/dev/null" : r.stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ChildProcess c;
  c.pid_ = spawn(r.argv, a, r.environment);
  c.waitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, c.pid_, 0));
  if (c.waitFd_ >= 0) ::fcntl(c.waitFd_, F_SETFD, FD_CLOEXEC);
  return c;
}

std::optional<ExitInfo> ChildProcess::exited() {
  if (exit_ || pid_ < 0) return exit_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exit_ = decode(status);
    if (waitFd_ >= 0) {
      ::close(waitFd_);
      waitFd_ = -1;
    }
  }
  return exit_;
}

void ChildProcess::signalGroup(int signal) const {
  if (pid_ > 0 && !exit_) ::kill(-pid_, signal);
}

Captured runCaptured(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw SpawnError(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw SpawnError(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  Attributes a;
  posix_spawn_file_actions_addopen(&a.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&a.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&a.actions, err[1], 2);
  pid_t pid;
  try {
    pid = spawn(argv, a, {}, true);
  } catch (...) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    throw;
  }
  ::close(out[1]);
  ::close(err[1]);
  Captured c;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&c.out, &c.err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  c.exit = decode(status);
  return c;
}

std::string selfPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace pellumar
