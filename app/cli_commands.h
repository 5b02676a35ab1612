#pragma once
// Subcommand groups of pellumar-cli. Each registers its commands on the app;
// the chosen command stores its exit code in *exitCode.
#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

#include "io/printable.h"

namespace pellumar::cli {

// Exit codes shared by every command.
enum Exit { kOk = 0, kWarnings = 1, kUnusable = 2 };
// What a long command returns when Ctrl-C stopped it.
inline constexpr int kInterrupted = 130;

void registerConfigCommands(CLI::App& app, int* exitCode);
void registerSetupCommands(CLI::App& app, int* exitCode);
void registerExperimentCommands(CLI::App& app, int* exitCode);
// experiment analyse, on the experiment command.
void registerAnalyseCommand(CLI::App& experiment, int* exitCode);
// experiment calibrate, added to the experiment command.
void registerCalibrateCommand(CLI::App& experiment, int* exitCode);

// config check FILE.
int checkConfig(const std::string& path);

// One-line error on stderr.
void error(const std::string& message);

// Text from files as it may be shown on a terminal (io/printable.h).
using pellumar::printable;

// Option checks that say plainly what was wrong.
CLI::Validator wholeNumberFromZero();  // 0 ... 2147483647
CLI::Validator probability();          // a number from 0 to 1
CLI::Validator positiveCount(long long most);  // 1 ... most
CLI::Validator positiveSeconds();      // a finite number above 0

}  // namespace pellumar::cli
