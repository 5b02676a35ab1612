// pellumar-cli setup ... (house setup files)
#include "app/cli_commands.h"

namespace pellumar::cli {
void registerSetupCommands(CLI::App&, int*) {}
}  // namespace pellumar::cli
