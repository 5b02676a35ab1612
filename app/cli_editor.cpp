/*
 * Runs the separate helper program found beside this program and passes the two file names to it
 * as separate arguments. It waits for the helper and returns its exit code, or 2 when the helper
 * is missing, cannot be started or waited for, or is ended by a signal.
 */
#include "app/cli_editor.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "app/cli_commands.h"
#include "launch/own_files.h"

extern char** environ;

namespace pellumar::cli {

int resaveAsEditor(const std::string& in, const std::string& out) {
  const ShippedSearch helper = findShipped(programFolder(), kHelperPlace, kEditorHelper);
  if (helper.found.empty()) {
    std::string looked;
    for (const auto& folder : helper.looked) looked += (looked.empty() ? "" : " and ") + folder;
    error(std::string(kEditorHelper) + " (which --as-editor needs) was not found; looked in " + looked);
    return kUnusable;
  }
  // An argument vector, never a shell line: file names are passed as they are.
  std::string program = helper.found, inArg = in, outArg = out;
  // posix_spawn takes non-const char pointers, so argv points into local copies of the strings.
  char* argv[] = {program.data(), inArg.data(), outArg.data(), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0) {
    error("could not run " + program + ": " + std::strerror(err));
    return kUnusable;
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it (EINTR), so the helper's exit status is not
  // lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error("lost " + program + ": " + std::strerror(errno));
      return kUnusable;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  error(program + " stopped by signal " + std::to_string(WTERMSIG(status)));
  return kUnusable;
}

}  // namespace pellumar::cli
