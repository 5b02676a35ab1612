#pragma once
// Subcommand groups of pellumar-cli. Each registers its commands on the app;
// the chosen command stores its exit code in *exitCode.
#include <CLI/CLI.hpp>

namespace pellumar::cli {

// Exit codes shared by every command.
enum Exit { kOk = 0, kWarnings = 1, kUnusable = 2 };  // experiment run adds 130: interrupted

void registerConfigCommands(CLI::App& app, int* exitCode);
void registerSetupCommands(CLI::App& app, int* exitCode);
void registerExperimentCommands(CLI::App& app, int* exitCode);

// One-line error on stderr.
void error(const std::string& message);

}  // namespace pellumar::cli
