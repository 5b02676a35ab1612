#pragma once
// The engine Start launches: a separate program with files of its own, so it
// runs in a session of its own and outlives the editor, while the editor
// watches it without waiting and says how it ended. Its standard output and
// error go to engine.out and engine.err in its working folder, new files at
// each start.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

#include "experiment/process.h"

namespace pellumar {

inline constexpr const char* kEngineOutFile = "engine.out";
inline constexpr const char* kEngineErrFile = "engine.err";

struct EngineEnd {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  double seconds = 0; // from its start to when its end was noticed
  bool succeeded() const { return signal == 0 && exitCode == 0; }
};

class EngineRun {
 public:
  // Starts program in folder without arguments. engine.out and engine.err
  // there are replaced by new files (a link in their place is replaced, not
  // followed). Throws SpawnError naming what failed.
  static EngineRun start(const std::string& program, const std::string& folder);

  pid_t pid() const { return child_.pid(); }
  // Becomes readable when the engine has ended; -1 where the system has
  // none (then ask ended() now and then).
  int waitFd() const { return child_.waitFd(); }
  // The end once the engine has ended; never waits.
  std::optional<EngineEnd> ended();
  double secondsRunning() const;

 private:
  ChildProcess child_;
  std::chrono::steady_clock::time_point started_;
  std::optional<EngineEnd> end_;
};

// "45 s", "3 min 12 s", "2 h 5 min 0 s".
std::string durationText(double seconds);
// The last line of a file that holds more than blanks, read from its end,
// made safe to show; "" when there is none or the file cannot be read.
std::string lastLineOf(const std::string& path);
// "Engine finished after 3 min 12 s", "Engine failed (exit code 3): cannot
// read weather file", "Engine failed (signal 9, Killed); engine.err is empty".
std::string engineEndText(const EngineEnd& end, const std::string& lastErrorLine);

}  // namespace pellumar
