// Speed as the user meets it: whole processes, started and waited for, each
// against a plain program doing the same, measured in one run.
//
//   bench_commands [--runs N] [setup] [config] [window]
//
// - setup: `pellumar-cli setup check` and `setup resave` of a 100 x 100 town
//   with 10 containers and 2 egg cohorts each (about 100 MB) against the
//   stdio program of the same format (stdio_setup). Goal: 5x each.
// - config: `pellumar-cli config check` of the default configuration against
//   `cat` of that file. Goal: under 1.5x.
// - window: the editor from its start to its first painted window
//   (PELLUMAR_EXIT_AFTER_FIRST_PAINT) with the default files, against a bare
//   Qt window holding as many widgets (bare_window). Goal: at most 1.3x. The
//   same with that town as the default setup: at most 0.3 s more, and at
//   most 1.5 x the file's size more memory.
//
// Runs are interleaved (ours, theirs, ours, ...) so that a busy machine
// slows both sides alike; each figure is the median of N runs (default 7,
// 31 for the short config runs). The processor time of each side is shown
// beside the wall-clock time, which alone is judged. Without a display the
// window runs on the off-screen platform. Exit code 0 when every goal is met.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A program that hangs is stopped after two minutes.
volatile pid_t running = 0;
void stopRunning(int) {
  if (running > 0) ::kill(running, SIGKILL);
}

struct Outcome {
  double seconds = 0;
  double cpu = 0;  // user and system time of the process and its threads
  long long peakKb = 0;
};

// Starts args with standard output to /dev/null (or to out when given) and
// waits for it; extraEnv is added to this program's environment.
Outcome runOnce(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& out = "/dev/null", bool anyExit = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore(extraEnv);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Qt's notes about the session would only clutter the report.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  running = pid;
  ::alarm(120);
  int status = 0;
  struct rusage usage {};
  pid_t done;
  while ((done = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  ::alarm(0);
  running = 0;
  if (done < 0) throw std::runtime_error("lost " + args[0]);
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  // config check exits 1 for warnings; every other program here exits 0.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !(anyExit && WEXITSTATUS(status) == 1))) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    throw std::runtime_error("failed: " + line);
  }
  const auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {d.count(), secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Contest {
  std::vector<double> ours, theirs;
  std::vector<double> oursCpu, theirsCpu;
  std::vector<long long> oursKb;
};

// Interleaved runs of both programs.
Contest race(int runs, const std::function<Outcome()>& ours, const std::function<Outcome()>& theirs) {
  Contest c;
  ours();  // warm the page cache and the dynamic loader's files
  theirs();
  for (int i = 0; i < runs; ++i) {
    // Each side starts with nothing of the other's left to write back: a
    // save that syncs would otherwise wait for the other side's output too.
    ::sync();
    Outcome o = ours();
    c.ours.push_back(o.seconds);
    c.oursCpu.push_back(o.cpu);
    c.oursKb.push_back(o.peakKb);
    ::sync();
    Outcome t = theirs();
    c.theirs.push_back(t.seconds);
    c.theirsCpu.push_back(t.cpu);
  }
  return c;
}

int failures = 0;

void verdict(bool met, const char* goal) {
  std::printf("    %s (goal: %s)\n", met ? "met" : "MISSED", goal);
  if (!met) ++failures;
}

// "ours is R x as fast as theirs" (a speed-up, at least the goal) or "ours
// takes R x the time of theirs" (a ratio, at most the goal).
enum class Goal { SpeedUp, Ratio };
void report(const char* what, const Contest& c, Goal kind, double goal) {
  const double o = median(c.ours), t = median(c.theirs);
  const bool speedUp = kind == Goal::SpeedUp;
  const double r = speedUp ? t / o : o / t;
  std::printf("%-28s ours %8.4f s   theirs %8.4f s   %s %5.2fx   (processor time %.4f s / %.4f s)\n", what, o, t,
              speedUp ? "speed-up" : "ratio", r, median(c.oursCpu), median(c.theirsCpu));
  char text[64];
  std::snprintf(text, sizeof text, "%s %.*fx", speedUp ? "at least" : "at most", speedUp ? 1 : 2, goal);
  verdict(speedUp ? r >= goal : r <= goal, text);
}

void copyFile(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void benchSetup(const fs::path& dir, const std::string& town, int runs) {
  const std::string cli = PELLUMAR_CLI, stdio = STDIO_SETUP;
  const std::string out1 = (dir / "ours-out.setup").string(), out2 = (dir / "stdio-out.setup").string();
  Contest check = race(
      runs, [&] { return runOnce({cli, "setup", "check", town}); },
      [&] { return runOnce({stdio, "check", town}); });
  report("setup check", check, Goal::SpeedUp, 5);
  Contest resave = race(
      runs, [&] { return runOnce({cli, "setup", "resave", town, out1}); },
      [&] { return runOnce({stdio, "resave", town, out2}); });
  report("setup resave", resave, Goal::SpeedUp, 5);
  if (std::system(("cmp -s '" + town + "' '" + out1 + "'").c_str()) != 0) {
    std::printf("    MISMATCH: setup resave did not write the town back byte for byte\n");
    ++failures;
  }
  fs::remove(out1);
  fs::remove(out2);
}

void benchConfig(int runs) {
  const std::string conf = std::string(PELLUMAR_DATA_DIR) + "/Default_Pellumar.conf";
  Contest c = race(
      runs, [&] { return runOnce({PELLUMAR_CLI, "config", "check", conf}, {}, "/dev/null", true); },
      [&] { return runOnce({"cat", conf}); });
  report("config check vs cat", c, Goal::Ratio, 1.5);
}

#ifdef PELLUMAR_EDITOR
// A working folder holding the default configuration and the given town as
// its default setup.
fs::path workFolder(const fs::path& dir, const char* name, const fs::path& town) {
  fs::path w = dir / name;
  fs::create_directories(w);
  copyFile(fs::path(PELLUMAR_DATA_DIR) / "Default_Pellumar.conf", w / "Default_Pellumar.conf");
  copyFile(town, w / "Default_Pellumar.setup");
  return w;
}

void benchWindow(const fs::path& dir, const std::string& town, int runs) {
  std::vector<std::string> env{"PELLUMAR_EXIT_AFTER_FIRST_PAINT=1"};
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
  const fs::path small = workFolder(dir, "small", fs::path(PELLUMAR_DATA_DIR) / "Default_Pellumar.setup");
  const fs::path large = workFolder(dir, "large", town);

  // The editor says, at its first paint, how many widgets it holds.
  const std::string said = (dir / "widgets.txt").string();
  runOnce({PELLUMAR_EDITOR, "--workdir", small.string()}, env, said);
  long widgets = 0;
  if (FILE* f = std::fopen(said.c_str(), "r")) {
    if (std::fscanf(f, "widgets %ld", &widgets) != 1) widgets = 0;
    std::fclose(f);
  }
  if (widgets <= 0) throw std::runtime_error("the editor did not say how many widgets it holds");
  std::printf("the editor's window holds %ld widgets\n", widgets);

  Contest start = race(
      runs, [&] { return runOnce({PELLUMAR_EDITOR, "--workdir", small.string()}, env); },
      [&] { return runOnce({BARE_WINDOW, std::to_string(widgets)}, env); });
  report("window start vs bare", start, Goal::Ratio, 1.3);

  Contest town100 = race(
      runs, [&] { return runOnce({PELLUMAR_EDITOR, "--workdir", large.string()}, env); },
      [&] { return runOnce({PELLUMAR_EDITOR, "--workdir", small.string()}, env); });
  const double more = median(town100.ours) - median(town100.theirs);
  std::printf("%-28s large %8.4f s   small %8.4f s   more %6.3f s\n", "window start, large town",
              median(town100.ours), median(town100.theirs), more);
  verdict(more <= 0.3, "at most 0.3 s more");

  std::vector<double> largeKb, smallKb;
  for (long long k : town100.oursKb) largeKb.push_back(static_cast<double>(k));
  for (int i = 0; i < 3; ++i)
    smallKb.push_back(static_cast<double>(runOnce({PELLUMAR_EDITOR, "--workdir", small.string()}, env).peakKb));
  const double extra = (median(largeKb) - median(smallKb)) * 1024;
  const double size = static_cast<double>(fs::file_size(town));
  std::printf("%-28s large %8.1f MB  small %8.1f MB  more %.2f x the file (%.1f MB)\n", "window memory",
              median(largeKb) / 1024, median(smallKb) / 1024, extra / size, size / 1e6);
  verdict(extra <= 1.5 * size, "at most 1.5x the file more");
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  bool setup = false, config = false, window = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "setup") setup = true;
    else if (a == "config") config = true;
    else if (a == "window") window = true;
    else {
      std::fprintf(stderr, "usage: bench_commands [--runs N] [setup] [config] [window]\n");
      return 2;
    }
  }
  if (!setup && !config && !window) setup = config = window = true;

  std::signal(SIGALRM, stopRunning);
  const fs::path dir = fs::temp_directory_path() / ("pellumar-bench-commands-" + std::to_string(getpid()));
  fs::create_directories(dir);
  try {
    std::string town;
    if (setup || window) {
      town = (dir / "town.setup").string();
      runOnce({PELLUMAR_CLI, "setup", "generate", "--rows", "100", "--cols", "100", "--containers", "10",
               "--egg-cohorts", "2", "--seed", "7", town});
      std::printf("town: 100 x 100 houses, 10 containers each, 2 egg cohorts each: %.1f MB\n",
                  static_cast<double>(fs::file_size(town)) / 1e6);
    }
    if (setup) benchSetup(dir, town, runs);
    if (config) benchConfig(std::max(runs, 31));
#ifdef PELLUMAR_EDITOR
    if (window) benchWindow(dir, town, runs);
#else
    if (window) std::printf("window: not built (no Qt)\n");
#endif
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    ++failures;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf(failures ? "%d goal(s) missed\n" : "all goals met\n", failures);
  return failures ? 1 : 0;
}
