// The TOML parser's own code, built into the experiment library rather than
// loaded as a shared library: one fewer library for pellumar-cli to load at
// every start.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
