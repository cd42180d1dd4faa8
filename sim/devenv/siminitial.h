// The values a loaded DSP program starts with, put into the simulated target: zt-sim --system runs
// zt-initial-values (which lies beside it) on a system file and loads the lines it prints.
#pragma once

#include "sim/target/simtarget.h"

#include <cstddef>
#include <string>
#include <unordered_set>

namespace zt::simapp {

// What the lines describe of the loaded program.
struct LoadedProgram {
  std::size_t lines = 0;                     // symbols given values (or addresses)
  std::unordered_set<std::string> symbols;   // the identifiers its generated code defines
};

// Loads the lines of zt-initial-values into the target. Each symbol gets its address as a lookup gives
// it, in the order of the lines (the order of the program's own lookup), and its values go where the
// tuning host reads and writes them: 32-bit values a word each; 16-bit values, on the word family a
// word each (sign extended, as the host writes them), on the byte family at their 16-bit places; a
// pointer the address of the symbol it names. A text with a line of another form loads nothing and
// gives false with the line's number and what is wrong with it. *program: what the lines hold.
bool LoadInitialValues(zt::sim::SimTarget& target, const std::string& text, std::string* error,
                       LoadedProgram* program = nullptr);

// zt-initial-values beside the running program.
std::string InitialValuesTool();

// Runs the tool on the system file (never through a shell) and gives what it printed; false with a
// message when it cannot be started or does not end with 0 (its own reason is on stderr).
bool RunInitialValuesTool(const std::string& tool, const std::string& system, std::string* text,
                          std::string* error);

}  // namespace zt::simapp
