/*
 * Checks where findEngine looks for the engine and how describeSearch words a failed search. An
 * explicit path passed as the third argument is used alone, even when it is wrong. Otherwise the
 * working folder comes before the program's folder, then each PATH entry. Only executable files
 * count. makeProgram builds the tiny script files these tests search for.
 */
#include "launch/engine_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "test_support.h"

namespace pellumar {
namespace {

using test::ScopedEnv;
using test::TempDir;

namespace fs = std::filesystem;

// Writes a one-line shell script, creating parent folders first. Mode 0644 gives a file that
// exists but cannot run.
void makeProgram(const fs::path& p, bool executable = true) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
  ::chmod(p.c_str(), executable ? 0755 : 0644);
}

TEST(EngineLookup, LooksInWorkingFolderThenProgramFolderAndSaysWhere) {
  TempDir dir;
  const fs::path work = dir.path() / "work", own = dir.path() / "own";
  fs::create_directories(work);
  makeProgram(own / kEngineFileName);
  EngineSearch s = findEngine(work.string(), own.string(), nullptr);
  EXPECT_EQ(s.found, (own / kEngineFileName).string());

  makeProgram(work / kEngineFileName);
  EXPECT_EQ(findEngine(work.string(), own.string(), nullptr).found, (work / kEngineFileName).string());

  // Not runnable is not found; the message names every place looked.
  ::chmod((work / kEngineFileName).c_str(), 0644);
  fs::remove(own / kEngineFileName);
  // The PATH holds only the temporary root, where no engine is placed, so the search falls through
  // every place.
  ScopedEnv path("PATH", dir.path().string());
  s = findEngine(work.string(), own.string(), nullptr);
  EXPECT_EQ(s.found, "");
  EXPECT_EQ(describeSearch(s), "the working folder (" + work.string() + "), the program's folder (" +
                                   own.string() + ") and the PATH");
}

TEST(EngineLookup, VariableWinsAndIsNotPassedOverWhenWrong) {
  TempDir dir;
  makeProgram(dir.path() / kEngineFileName);
  makeProgram(dir.path() / "other-engine");
  const std::string set = (dir.path() / "other-engine").string();
  EXPECT_EQ(findEngine(dir.path().string(), dir.path().string(), set.c_str()).found, set);
  const std::string missing = (dir.path() / "nothing-here").string();
  // The engine file exists in both folders, yet a set but wrong variable is neither passed over
  // nor followed by other places.
  EngineSearch s = findEngine(dir.path().string(), dir.path().string(), missing.c_str());
  EXPECT_EQ(s.found, "");
  EXPECT_EQ(describeSearch(s), "PELLUMAR_ENGINE (" + missing + ")");
}

TEST(EngineLookup, FindsItOnThePath) {
  TempDir dir;
  makeProgram(dir.path() / "bin" / kEngineFileName);
  // The first entry does not exist and the second is empty. The engine must still be found in the
  // third.
  ScopedEnv path("PATH", "/nonexistent::" + (dir.path() / "bin").string());
  EXPECT_EQ(findEngine((dir.path() / "w").string(), (dir.path() / "p").string(), nullptr).found,
            (dir.path() / "bin" / kEngineFileName).string());
}

}  // namespace
}  // namespace pellumar
