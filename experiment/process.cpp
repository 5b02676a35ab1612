/*
 * Starts child programs and keeps track of them on Linux. ChildProcess::start forks, puts the
 * child in its own group or session, resets its signals, folder and standard streams, and then
 * execs the program. A failure before exec comes back over a close-on-exec pipe; end of file on
 * that pipe means exec succeeded. Launcher runs start on one long-lived thread because the
 * parent-death signal follows the thread that forked. runCaptured uses posix_spawnp with pipes and
 * a timeout in stages. The /proc readers identify a process by its pid, start time and boot id, so
 * a reused pid is not taken for the old process.
 */
#include "experiment/process.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pellumar {
namespace {

ExitInfo decode(int status, const struct rusage* ru = nullptr) {
  ExitInfo e;
  if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  if (ru) {
    e.peakMemoryKb = ru->ru_maxrss;
    e.cpuSeconds = static_cast<double>(ru->ru_utime.tv_sec + ru->ru_stime.tv_sec) +
                   static_cast<double>(ru->ru_utime.tv_usec + ru->ru_stime.tv_usec) / 1e6;
  }
  return e;
}

// The pointers point into the strings' own buffers, so the strings must stay alive and unchanged
// while the pointers are used; the trailing nullptr ends the list as execve expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Extra entries replace inherited ones of the same name, and the rest keeps environ's order. For
// example, PATH=/bin and HOME=/h with extra {"HOME=/x"} gives PATH=/bin, HOME=/x. An entry without
// '=' is compared by its whole text.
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

// The steady clock does not jump when the wall clock is set, so the deadlines below hold.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What failed in the child before its program ran, sent back through a pipe.
enum ChildStep : int { kFolder, kOutput, kExec };

// Between fork and exec only async-signal-safe calls: the parent may have
// other threads, whose locks the child does not own.
[[noreturn]] void childFail(int pipeFd, ChildStep step) {
  // The parent reads these two ints as one report. _exit skips atexit handlers and does not flush
  // stdio buffers copied from the parent.
  int report[2] = {step, errno};
  ssize_t ignored = ::write(pipeFd, report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

// Returns -1 when the open fails; the caller reports that as kOutput. The mode is reduced by the
// umask.
int openOrNull(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

}  // namespace

// The source is left at -1 so its destructor does not close the pidfd that this object now owns.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(o.pid_), waitFd_(o.waitFd_), exit_(o.exit_), groupGone_(o.groupGone_) {
  o.pid_ = -1;
  o.waitFd_ = -1;
}

// Swapping hands this object's old pidfd to o, whose destructor closes it.
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  std::swap(pid_, o.pid_);
  std::swap(waitFd_, o.waitFd_);
  std::swap(exit_, o.exit_);
  std::swap(groupGone_, o.groupGone_);
  return *this;
}

ChildProcess::~ChildProcess() {
  if (waitFd_ >= 0) ::close(waitFd_);
  // A child still running is not waited for here; it dies with the thread
  // that started it at the latest.
}

// argv and the environment are copied and their pointers prepared before the fork, so the child
// only uses memory that already exists.
ChildProcess ChildProcess::start(const SpawnRequest& r) {
  if (r.argv.empty()) throw SpawnError("no program given");
  std::vector<std::string> argv = r.argv, env = environmentWith(r.environment);
  auto av = pointers(argv), ev = pointers(env);
  const char* program = argv[0].c_str();
  const char* folder = r.folder.empty() ? nullptr : r.folder.c_str();
  const char* outPath = r.stdoutPath.empty() ? "/dev/null" : r.stdoutPath.c_str();
  const char* errPath = r.stderrPath.empty() ? "/dev/null" : r.stderrPath.c_str();
  int report[2];
  // The write end closes itself when exec succeeds, so the parent reads 0 bytes. On failure the
  // child writes all 8 bytes.
  if (::pipe2(report, O_CLOEXEC) != 0) throw SpawnError(std::string("cannot make a pipe: ") + std::strerror(errno));
  // Taken before the fork so the child can tell whether its parent changed.
  const pid_t parent = ::getpid();

  const bool ownSession = r.ownSession;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (ownSession) {
      ::setsid();
    } else {
      ::setpgid(0, 0);
      // Killed when the starting thread ends, by any way; if the parent is
      // gone already, nobody would ever stop this child.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died between fork and prctl, the death signal was never armed. The child has
      // been reparented by then, so getppid differs and the child exits.
      if (::getppid() != parent) ::_exit(127);
    }
    // Ignored signals and the signal mask survive exec. Every signal is set back to its default
    // and the mask is cleared, so the program starts clean. The calls for SIGKILL and SIGSTOP
    // fail, and their result is not used.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // folderFd takes precedence over folder; with neither, the child keeps the parent's working
    // folder.
    if (r.folderFd >= 0 ? ::fchdir(r.folderFd) != 0 : folder && ::chdir(folder) != 0) childFail(report[1], kFolder);
    int in = ::open("/dev/null", O_RDONLY);
    // A handle the caller gave is used as it is; otherwise the path, or /dev/null, is opened.
    int out = r.stdoutFd >= 0 ? r.stdoutFd : openOrNull(outPath);
    int err = r.stderrFd >= 0 ? r.stderrFd : openOrNull(errPath);
    if (in < 0 || out < 0 || err < 0) childFail(report[1], kOutput);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) childFail(report[1], kOutput);
    // Nothing else of the parent's reaches the program.
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    ::execve(program, av.data(), ev.data());
    childFail(report[1], kExec);
  }
  // errno is saved before close can change it.
  int forkErr = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    throw SpawnError("cannot start " + argv[0] + ": " + std::strerror(forkErr));
  }
  // Also here, so the group exists whichever runs first; a session leader
  // to be must not become a group leader first (setsid would then fail).
  if (!ownSession) ::setpgid(pid, pid);
  int failed[2] = {0, 0};
  ssize_t n;
  // The parent closed its own write end first; otherwise this read would never see end of file.
  while ((n = ::read(report[0], failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A full report means the child failed. It is reaped here so no zombie is left behind.
  if (n == static_cast<ssize_t>(sizeof failed)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string where = failed[0] == kFolder ? " in " + (r.folder.empty() ? std::string("its folder") : r.folder)
                        : failed[0] == kOutput ? " (its output files)"
                                                : "";
    throw SpawnError("cannot start " + argv[0] + where + ": " + std::strerror(failed[1]));
  }
  ChildProcess c;
  c.pid_ = pid;
  // pidfd_open can fail; waitFd_ is then -1 and callers poll exited() instead.
  c.waitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (c.waitFd_ >= 0) ::fcntl(c.waitFd_, F_SETFD, FD_CLOEXEC);
  return c;
}

// Returns the cached exit, or nullopt while the child runs (WNOHANG). wait4 both reaps the child
// and reports its resource use.
std::optional<ExitInfo> ChildProcess::exited() {
  if (exit_ || pid_ < 0) return exit_;
  int status = 0;
  struct rusage ru {};
  pid_t r = ::wait4(pid_, &status, WNOHANG, &ru);
  if (r == pid_) {
    exit_ = decode(status, &ru);
    if (waitFd_ >= 0) {
      ::close(waitFd_);
      waitFd_ = -1;
    }
  }
  return exit_;
}

void ChildProcess::signalGroup(int signal) {
  // A negative pid signals the whole group. Once the group is known to be gone, no signal is sent,
  // since its id may belong to a later group.
  if (pid_ > 0 && !groupGone_) ::kill(-pid_, signal);
}

bool ChildProcess::groupGone() {
  if (groupGone_) return true;
  if (!exited()) return false;
  // The group's id stays taken while any member lives, so it names no
  // stranger's group until it is empty.
  if ((::kill(-pid_, 0) != 0 && errno == ESRCH) || !groupHasLiveMembers(pid_)) groupGone_ = true;
  return groupGone_;
}

// thread_ is declared after mutex_, cv_ and the flags, so they exist before loop runs.
Launcher::Launcher() : thread_([this] { loop(); }) {}

Launcher::~Launcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so loop cannot check the predicate and then miss the notify.
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Launcher::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // done_ keeps the same job from running again when the thread is woken spuriously or by
    // another notify.
    cv_.wait(lock, [&] { return quit_ || (job_ && !done_); });
    if (quit_) return;
    // The job runs with the mutex held; start waits on cv_ meanwhile, which releases the mutex.
    job_();
    done_ = true;
    cv_.notify_all();
  }
}

ChildProcess Launcher::start(const SpawnRequest& request) {
  ChildProcess child;
  std::exception_ptr failure;
  std::unique_lock<std::mutex> lock(mutex_);
  // The lambda holds references to this frame's locals. That works only because start waits below
  // until done_ is set.
  job_ = [&] {
    try {
      child = ChildProcess::start(request);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  done_ = false;
  cv_.notify_all();
  cv_.wait(lock, [&] { return done_; });
  // Cleared so job_ no longer refers to locals that go out of scope on return.
  job_ = nullptr;
  lock.unlock();
  // An exception raised on the launcher thread is carried over and rethrown on the caller's
  // thread.
  if (failure) std::rethrow_exception(failure);
  return child;
}

Captured runCaptured(const std::vector<std::string>& argvIn, double limitSeconds) {
  if (argvIn.empty()) throw SpawnError("no program given");
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw SpawnError(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw SpawnError(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Every signal is set to its default in the child and the mask is emptied, matching what
  // ChildProcess::start does by hand.
  posix_spawnattr_setsigdefault(&attr, &all);
  // Its own group, so that a command kept too long is stopped with whatever
  // it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv = argvIn, env = environmentWith({});
  auto av = pointers(argv), ev = pointers(env);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, av.data(), ev.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw SpawnError("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  Captured c;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&c.out, &c.err};
  int open = 2;
  char buf[4096];
  // TERM at the limit, KILL a second later, and a second after that stop
  // waiting for output that whatever escaped the group may still hold.
  double deadline = limitSeconds > 0 ? steadySeconds() + limitSeconds : 0;
  int stage = 0;
  while (open > 0) {
    int ms = -1;
    if (deadline > 0) {
      double now = steadySeconds();
      if (now >= deadline) {
        if (stage == 2) break;
        ::kill(-pid, stage == 0 ? SIGTERM : SIGKILL);
        c.timedOut = true;
        ++stage;
        deadline = now + 1;
      }
      // The extra millisecond keeps poll from waking just before the deadline and spinning.
      ms = static_cast<int>((deadline - now) * 1000) + 1;
    }
    int ready = ::poll(fds, 2, ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so end of file gets read and the pipe is closed.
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
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // A final KILL reaches any member that is still left in the group.
  if (c.timedOut) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Decoded without rusage, so peakMemoryKb and cpuSeconds stay 0.
  c.exit = decode(status);
  return c;
}

std::string selfPath() {
  char buf[PATH_MAX];
  // readlink does not add a NUL, so exactly n bytes are copied; the result is empty on failure.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// The fields of /proc/PID/stat after the command name, which may itself
// hold spaces and parentheses: state, ppid, pgrp, ... starttime (the 20th).
bool statFields(pid_t pid, char* state, long long* pgrp, unsigned long long* start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The last ')' is used because the command name itself may contain ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return false;
  ++p;
  long long ppid = 0;
  unsigned long long fields[17] = {};
  char st = 0;
  int used = 0;
  // %n is not counted in sscanf's result, so 3 means state, ppid and pgrp were all read.
  if (std::sscanf(p, " %c %lld %lld%n", &st, &ppid, pgrp, &used) != 3) return false;
  p += used;
  // session ... itrealvalue (16 fields), then starttime.
  for (auto& f : fields) {
    char* end = nullptr;
    f = std::strtoull(p, &end, 10);
    // No digits here means the line was cut short or is malformed.
    if (end == p) return false;
    p = end;
  }
  *state = st;
  *start = fields[16];
  return true;
}

}  // namespace

std::optional<unsigned long long> processStart(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  char state;
  long long pgrp;
  unsigned long long start;
  // State 'Z' (zombie) and 'X' (dead) both count as not living.
  if (!statFields(pid, &state, &pgrp, &start) || state == 'Z' || state == 'X') return std::nullopt;
  return start;
}

const std::string& bootId() {
  // Read once; a function-local static is initialised only once, even with several threads.
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string s;
    std::getline(in, s);
    return s;
  }();
  return id;
}

ProcessIdentity selfIdentity() {
  ProcessIdentity me;
  me.pid = ::getpid();
  // 0 when /proc/self/stat cannot be read.
  me.start = processStart(::getpid()).value_or(0);
  me.boot = bootId();
  return me;
}

bool isAlive(const ProcessIdentity& who) {
  // A pid above INT_MAX cannot be a pid_t, and start ticks from another boot cannot be compared.
  // Matching start ticks rule out a reused pid.
  if (who.pid <= 0 || who.pid > INT_MAX || who.boot != bootId()) return false;
  auto start = processStart(static_cast<pid_t>(who.pid));
  return start && *start == who.start;
}

bool groupHasLiveMembers(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  // groupGone then stays false, and the group keeps being signalled.
  if (!proc) return true;  // cannot tell: assume it lives
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries that are not wholly numeric, such as "self", are skipped.
    if (*end || pid <= 0) continue;
    char state;
    long long pgrp;
    unsigned long long start;
    // A process that ends between readdir and open makes statFields fail and is simply skipped.
    if (statFields(static_cast<pid_t>(pid), &state, &pgrp, &start) && pgrp == pgid && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace pellumar
