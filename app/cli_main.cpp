// pellumar-cli: checks, converts and compares configuration and house setup
// files without a display.
#include <iostream>

#include "app/cli_commands.h"

namespace pellumar::cli {
void error(const std::string& message) { std::cerr << "pellumar-cli: " << message << '\n'; }
}  // namespace pellumar::cli

int main(int argc, char** argv) {
  using namespace pellumar::cli;
  CLI::App app{"Command-line companion of the Pellumar editor: checks, converts and compares "
               "configuration and house setup files; plans and runs experiments."};
  app.set_version_flag("--version", "pellumar-cli " PELLUMAR_VERSION, "Print the version and exit");
  app.require_subcommand(1);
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
    std::string what = e.what();
    if (what.empty()) what = e.get_name();
    error(what + " (see --help)");
    return kUnusable;
  } catch (const std::exception& e) {
    error(e.what());
    return kUnusable;
  }
  return exitCode;
}
