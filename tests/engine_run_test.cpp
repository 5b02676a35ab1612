// The engine Start launches: its own session, its output in files, its end
// told without waiting, and a life of its own after the editor's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include "launch/engine_run.h"
#include "test_support.h"

namespace pellumar {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

std::string scriptEngine(const TempDir& dir, const std::string& body) {
  const std::string path = dir.file("engine.sh");
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

EngineEnd waitForEnd(EngineRun& run) {
  for (int i = 0; i < 400; ++i) {
    if (auto end = run.ended()) return *end;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "the engine did not end";
  return {};
}

TEST(EngineRun, FailureIsToldWithTheLastLineOfItsErrorStream) {
  TempDir dir;
  writeFile(dir.file("engine.out"), "an old run's output\n");
  writeFile(dir.file("elsewhere"), "keep me");
  std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("engine.err"));
  const std::string engine = scriptEngine(
      dir, "echo reading; echo 'warming up' >&2; printf 'cannot read weather file\\n\\n  \\n' >&2; exit 3");
  EngineRun run = EngineRun::start(engine, dir.path().string());
  const EngineEnd end = waitForEnd(run);
  EXPECT_EQ(end.exitCode, 3);
  EXPECT_FALSE(end.succeeded());
  EXPECT_EQ(readFile(dir.file("engine.out")), "reading\n");
  // The link was replaced by a file of the engine's, not written through.
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("engine.err")));
  EXPECT_EQ(readFile(dir.file("elsewhere")), "keep me");
  const std::string line = lastLineOf(dir.file("engine.err"));
  EXPECT_EQ(line, "cannot read weather file");
  EXPECT_EQ(engineEndText(end, line), "Engine failed (exit code 3): cannot read weather file");
}

TEST(EngineRun, EndTexts) {
  EngineEnd ok;
  ok.exitCode = 0;
  ok.seconds = 192.4;
  EXPECT_EQ(engineEndText(ok, "ignored"), "Engine finished after 3 min 12 s");
  EngineEnd killed;
  killed.signal = SIGKILL;
  EXPECT_EQ(engineEndText(killed, ""), "Engine failed (signal 9, Killed); engine.err is empty");
  EXPECT_EQ(durationText(0.2), "0 s");
  EXPECT_EQ(durationText(59.6), "1 min 0 s");
  EXPECT_EQ(durationText(7505), "2 h 5 min 5 s");
  // Control characters in the engine's words cannot drive the terminal or
  // forge another line.
  TempDir dir;
  writeFile(dir.file("err"), "first\nbad \x1b[2J news\r\n");
  EXPECT_EQ(lastLineOf(dir.file("err")), "bad \\x1B[2J news");
  EXPECT_EQ(lastLineOf(dir.file("missing")), "");
}

// The engine is the user's program: it has a session of its own and lives
// on when the program that started it ends (no parent-death signal).
TEST(EngineRun, OutlivesTheProgramThatStartedIt) {
  TempDir dir;
  const std::string engine = scriptEngine(dir, "sleep 1; echo survived > alive.txt");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t starter = ::fork();
  if (starter == 0) {
    ::close(pipeFds[0]);
    pid_t pid = -1;
    try {
      pid = EngineRun::start(engine, dir.path().string()).pid();
    } catch (...) {
    }
    ssize_t ignored = ::write(pipeFds[1], &pid, sizeof pid);
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  pid_t enginePid = -1;
  ASSERT_EQ(::read(pipeFds[0], &enginePid, sizeof enginePid), static_cast<ssize_t>(sizeof enginePid));
  ::close(pipeFds[0]);
  ASSERT_GT(enginePid, 0);
  int status = 0;
  ::waitpid(starter, &status, 0);
  EXPECT_EQ(::getsid(enginePid), enginePid);
  for (int i = 0; i < 200 && readFile(dir.file("alive.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(readFile(dir.file("alive.txt")), "survived\n");
}

TEST(EngineRun, AProgramThatCannotStartSaysWhy) {
  TempDir dir;
  writeFile(dir.file("not-a-program"), "text");
  try {
    EngineRun::start(dir.file("not-a-program"), dir.path().string());
    FAIL() << "started";
  } catch (const SpawnError& e) {
    EXPECT_NE(std::string(e.what()).find("not-a-program"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pellumar
