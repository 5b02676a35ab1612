// pellumar-cli: checks, converts and compares configuration and house setup
// files without a display.
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/cli_commands.h"
#include "io/atomic_file.h"

namespace pellumar::cli {

// Every error goes to standard error as one line, prefixed with the program name, after passing
// the message through printable.
void error(const std::string& message) { std::cerr << "pellumar-cli: " << printable(message) << '\n'; }

namespace {

// What the command line names wrongly, in words; "" when the commands are
// right and the parser's own message says it better.
std::string commandProblem(CLI::App& app, int argc, char** argv) {
  // Walks the words of argv down the command tree from the top, keeping the path walked so far for
  // the message.
  CLI::App* at = &app;
  std::string path = "pellumar-cli";
  const auto commands = [](CLI::App* a) {
    std::string list;
    for (CLI::App* sub : a->get_subcommands([](CLI::App*) { return true; }))
      list += (list.empty() ? "" : ", ") + sub->get_name();
    return list;
  };
  for (int i = 1; i < argc; ++i) {
    // Once a command without subcommands is reached, the remaining words are its own options and
    // arguments, so the parser's message is left to describe them.
    if (at->get_subcommands([](CLI::App*) { return true; }).empty()) return "";
    std::string word = argv[i];
    if (word == "-h" || word == "--help" || word == "--help-all") return "";
    CLI::App* sub = nullptr;
    // At a level that still expects a command, an option or an empty word counts as a wrong
    // command. A name get_subcommand does not know throws OptionNotFound, which leaves sub null.
    if (!word.empty() && word[0] != '-') {
      try {
        sub = at->get_subcommand(word);
      } catch (const CLI::OptionNotFound&) {
      }
    }
    // For example, "config chek" stops at "chek" and lists the commands of "pellumar-cli config".
    if (!sub)
      return "\"" + word + "\" is not a command of " + path + "; the commands are: " + commands(at) +
             " (see --help)";
    at = sub;
    path += " " + word;
  }
  // The words ran out while still at a level with subcommands, as with a bare "pellumar-cli
  // config".
  if (!at->get_subcommands([](CLI::App*) { return true; }).empty())
    return path + " needs a command: " + commands(at) + " (see --help)";
  return "";
}

// Ends the process once everything is said and saved, without taking apart
// what it built, which for a large town takes a while.
[[noreturn]] void finish(int exitCode) {
  // std::_Exit runs no destructors, atexit handlers or stream flushes, so every buffer must be
  // flushed here or its output is lost.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

// "config check FILE", which scripts run the most, needs nothing else of
// the command line: it runs before the parser is built. Any other form, and
// a FILE that could be read as an option, goes through the parser.
bool plainConfigCheck(int argc, char** argv) {
  // argc of 4 means exactly the program, "config", "check" and FILE. Checking argv[3][0] sends an
  // empty FILE or one starting with '-' to the parser.
  return argc == 4 && std::strcmp(argv[1], "config") == 0 && std::strcmp(argv[2], "check") == 0 &&
         argv[3][0] != '\0' && argv[3][0] != '-';
}

}  // namespace

CLI::Validator wholeNumberFromZero() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        long long v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // A trailing character fails here, so "12x" is rejected as a whole number rather than read
        // as 12.
        if (ec == std::errc::invalid_argument || end != s.data() + s.size())
          return "\"" + s + "\" is not a whole number";
        if (v < 0) return "must be 0 or more, not " + s;
        // A value too big for long long also reports the INT_MAX limit, like one that only exceeds
        // int.
        if (ec == std::errc::result_out_of_range || v > INT_MAX)
          return "must be at most " + std::to_string(INT_MAX) + ", not " + s;
        return "";
      },
      "NUMBER >= 0");
}

CLI::Validator positiveCount(long long most) {
  return CLI::Validator(
      [most](std::string& s) -> std::string {
        long long v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        std::string range = "a whole number from 1 to " + std::to_string(most);
        if (ec == std::errc::invalid_argument || end != s.data() + s.size()) return "must be " + range + ", not \"" + s + "\"";
        // With most = 8, "9" gives "must be a whole number from 1 to 8, not 9".
        if (ec == std::errc::result_out_of_range || v < 1 || v > most) return "must be " + range + ", not " + s;
        return "";
      },
      "1 <= N <= " + std::to_string(most));
}

CLI::Validator positiveSeconds() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        double v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc::invalid_argument || end != s.data() + s.size()) return "\"" + s + "\" is not a number of seconds";
        // !(v > 0) rejects NaN as well as zero and negatives, and isfinite rejects infinity.
        if (!(v > 0) || !std::isfinite(v) || v > 1e9) return "must be a number of seconds above 0 (and below 10^9), not " + s;
        return "";
      },
      "SECONDS > 0");
}

CLI::Validator probability() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        double p = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), p);
        if (ec != std::errc() || end != s.data() + s.size()) return "\"" + s + "\" is not a number";
        // Written negated so that NaN, which fails both comparisons, is refused.
        if (!(p >= 0 && p <= 1)) return "must be a probability from 0 to 1, not " + s;
        return "";
      },
      "0 <= P <= 1");
}

}  // namespace pellumar::cli

int main(int argc, char** argv) {
  using namespace pellumar::cli;
  // The fast path runs before the signal handlers and the parser are set up, and it exits with
  // whatever checkConfig returns.
  if (plainConfigCheck(argc, argv)) finish(checkConfig(argv[3]));
  pellumar::removeSaveTemporaryOnSignals();
  CLI::App app{"Command-line companion of the Pellumar editor: checks, converts and compares "
               "configuration and house setup files; plans and runs experiments."};
  app.set_version_flag("--version", "pellumar-cli " PELLUMAR_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  // The registered command callbacks write their result through this pointer; it stays kOk if none
  // of them does.
  int exitCode = kOk;
  registerConfigCommands(app, &exitCode);
  registerSetupCommands(app, &exitCode);
  registerExperimentCommands(app, &exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = commandProblem(app, argc, argv);
    if (what.empty()) what = std::string(e.what()) + " (see --help)";
    // When the parser gave an empty message, only the suffix is left, so the name from the error
    // is put in front.
    if (what == " (see --help)") what = e.get_name() + what;
    error(what);
    return kUnusable;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  // Exits through finish instead of returning, so the parser and whatever the commands built are
  // not taken apart.
  finish(exitCode);
}
