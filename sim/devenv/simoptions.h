// Command line of zt-sim and the pieces of it that tests use without a bus.
#pragma once

#include "platform/devenv/inproc.h"
#include "sim/target/simspi.h"
#include "sim/target/simtarget.h"

#include <memory>
#include <string>
#include <vector>

namespace zt::simapp {

struct FaultRequest {
  std::string name;   // "bad-checksum", "wrong-toggle", "no-reply", "busy", "short-reply"
  unsigned times = 1;
  unsigned delay = 0;
};

struct SimOptions {
  bool help = false;
  std::string busName = zt::devenv::kDefaultBusName;
  zt::sim::SimTargetConfig target;
  std::string mapFile;                // ".tsf" symbol map
  std::string systemFile;             // ".zts": memory holds what the code generated from it starts with
  zt::devenv::InprocState state;
  std::vector<FaultRequest> faults;
  std::string spiSocket;              // empty: the endpoint's default place
  bool spi = true;
  bool direct = true;                 // serve the object model on private connections too
  // After a call on a private connection, how long to look for the next one without sleeping: the
  // calls of one exchange follow each other within microseconds, and falling asleep and being woken
  // between them costs more than the calls themselves. 0: sleep at once.
  unsigned spinMicros = 100;
};

bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error);
const char* SimUsage();

// Sets the environment state by its preset name (every preset of the in-process environment but
// "not-running"); false with a message otherwise.
bool ApplySimState(const std::string& name, zt::devenv::InprocState* state, std::string* error);

// Arms a target fault by its name; false with a message for an unknown name.
bool InjectNamedFault(zt::devenv::InprocEnvironment& env, const std::string& name, unsigned times, unsigned delay,
                      std::string* error);

// Where the SPI endpoint listens: --spi-socket, else $ZT_SIM_SPI_SOCKET (where libi2cbrdg looks),
// else "zt-sim-<bus name>.sock" in $XDG_RUNTIME_DIR or, lacking that, the temporary folder.
std::string SpiSocketPath(const SimOptions& options);

// Starts the SPI endpoint over the same target unless switched off (then null, error empty).
// On failure returns null and sets error.
std::unique_ptr<zt::sim::SpiEndpoint> StartSpiEndpoint(zt::sim::SimTarget& target, const SimOptions& options,
                                                       std::string* error);

}  // namespace zt::simapp
