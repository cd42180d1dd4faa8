// zt-sim's command line.
#include "sim/devenv/simoptions.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <cstring>

namespace zt::simapp {

namespace {

// Turns the command line into a SimOptions and carries out the parts of it that need a live
// target. ParseSimOptions resets the options, walks the arguments once and stops at the first bad
// one with a message, using the small parsers here for numbers and faults. A fault's name is only
// split off at that stage; InjectNamedFault matches it to a kind once there is an environment to
// arm. StartSpiEndpoint works from the filled options and lets SpiSocketPath choose where to
// listen.
bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  int base = 10;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // Text is decimal unless 0x or 0X is followed by something: "0x10" is 16, while "010" is 10. A
  // bare "0x" is read as decimal, stops at the x and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  unsigned long v = 0;
  auto r = std::from_chars(begin, end, v, base);
  // Refuses trailing characters, signs, overflow and anything above max, and leaves *out untouched
  // then, so callers may read it only after true.
  if (r.ec != std::errc() || r.ptr != end || v > max) return false;
  *out = v;
  return true;
}

// Splits NAME[:TIMES[:DELAY]], with one time and no delay as defaults. The name is not checked
// here, so an unknown one passes until InjectNamedFault sees it.
bool ParseFault(const std::string& text, FaultRequest* f, std::string* error) {
  size_t c1 = text.find(':');
  f->name = text.substr(0, c1);
  f->times = 1;
  f->delay = 0;
  if (c1 != std::string::npos) {
    size_t c2 = text.find(':', c1 + 1);
    unsigned long v;
    // The count is what lies between the colons: in "busy:3:5" they are at 4 and 6, so one
    // character from 5 gives "3". An empty count, as in "busy:", is refused.
    if (!ParseUnsigned(text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1), 1000000, &v)) {
      *error = "bad repeat count in --fault " + text;
      return false;
    }
    f->times = static_cast<unsigned>(v);
    if (c2 != std::string::npos) {
      // Everything after the second colon must be the delay, so a third colon makes the number
      // invalid.
      if (!ParseUnsigned(text.substr(c2 + 1), 1000000, &v)) {
        *error = "bad delay in --fault " + text;
        return false;
      }
      f->delay = static_cast<unsigned>(v);
    }
  }
  return true;
}

}  // namespace

// Changes the given state in place by a named preset, and refuses not-running before the preset
// lookup, so that name gets its own message.
bool ApplySimState(const std::string& name, zt::devenv::InprocState* state, std::string* error) {
  // A simulator that owns its bus name is running; "not running" is shown by stopping it.
  if (name == "not-running") {
    *error = "state not-running is shown by stopping the simulator";
    return false;
  }
  if (!zt::devenv::ApplyStatePreset(name, state)) {
    *error = "unknown state " + name;
    return false;
  }
  return true;
}

const char* SimUsage() {
  return "usage: zt-sim [options]\n"
         "  --bus-name NAME        well-known name on the session bus (default org.zenthra.DevEnv)\n"
         "  --family byte|word     processor family: byte-addressed or word-addressed (default word)\n"
         "  --channel-words N      words of the data channel's buffer (default: as long as the\n"
         "                         tuning buffer of the host that talks through it)\n"
         "  --map FILE.tsf         symbol addresses from a map file\n"
         "  --system FILE.zts      memory holds the values the code generated from the system\n"
         "                         starts with (read by zt-initial-values beside zt-sim), and\n"
         "                         that code's module symbols are the only ones known\n"
         "  --session-name TEXT    name of the active session\n"
         "  --state STATE          good, no-session, no-processor, no-plugin, no-target,\n"
         "                         no-channel, read-fails, write-fails (default good)\n"
         "  --fault KIND[:N[:D]]   arm a reply fault for the next N replies (D: busy polls); KIND is\n"
         "                         bad-checksum, wrong-toggle, no-reply, busy or short-reply\n"
         "  --undefined NAME       a symbol the loaded program lacks (evaluation fails); repeatable\n"
         "  --spi-socket PATH      where the SPI endpoint listens\n"
         "  --no-spi               do not start the SPI endpoint\n"
         "  --no-direct            serve the object model on the session bus only (no private\n"
         "                         connections)\n"
         "  --spin-us N            after a call on a private connection, look for the next one\n"
         "                         for N microseconds before sleeping (0 to 10000, default 100)\n"
         "  --render-pins IN:OUT   layout input and output pins of the demand render (default 2:2)\n"
         "  --meter-signal         meter sources' level and peak words follow a slow signal\n"
         "  -h, --help             this text\n";
}

// Starts from the defaults, whatever *o held. On false, *o keeps the options read before the bad
// one and should not be used. A repeated option overrides its earlier value, except --fault and
// --undefined, which add to their lists.
bool ParseSimOptions(int argc, char** argv, SimOptions* o, std::string* error) {
  *o = SimOptions();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option. It is taken whatever it looks like: "--map --no-spi" names a file
    // "--no-spi". arg still holds the option for the message.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = "missing value after " + arg;
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after help, so a bad option later on the line still gives false.
      o->help = true;
    } else if (arg == "--bus-name") {
      if (!value(&v)) return false;
      if (!zt::devenv::IsValidBusName(v)) {
        *error = "not a valid bus name: " + v;
        return false;
      }
      o->busName = v;
    } else if (arg == "--family") {
      if (!value(&v)) return false;
      if (v == "byte") o->target.byteAddressed = true;
      else if (v == "word") o->target.byteAddressed = false;
      else {
        *error = "--family takes byte or word, not " + v;
        return false;
      }
    } else if (arg == "--channel-words") {
      if (!value(&v)) return false;
      unsigned long n;
      // ParseUnsigned checks only the upper bound, 0x3FFF or 16383; the lower one is tested here,
      // and n is read only once parsing has set it.
      if (!ParseUnsigned(v, 0x3FFF, &n) || n < 4) {
        *error = "--channel-words takes a number from 4 to 16383, not " + v;
        return false;
      }
      o->target.channelWords = static_cast<uint32_t>(n);
    } else if (arg == "--map") {
      if (!value(&o->mapFile)) return false;
    } else if (arg == "--system") {
      if (!value(&o->systemFile)) return false;
    } else if (arg == "--session-name") {
      if (!value(&o->state.sessionName)) return false;
    } else if (arg == "--state") {
      if (!value(&v)) return false;
      if (!ApplySimState(v, &o->state, error)) return false;
    } else if (arg == "--fault") {
      if (!value(&v)) return false;
      FaultRequest f;
      if (!ParseFault(v, &f, error)) return false;
      o->faults.push_back(f);
    } else if (arg == "--undefined") {
      if (!value(&v)) return false;
      o->state.undefinedSymbols.push_back(v);
    } else if (arg == "--spi-socket") {
      if (!value(&o->spiSocket)) return false;
    } else if (arg == "--no-spi") {
      o->spi = false;
    } else if (arg == "--no-direct") {
      o->direct = false;
    } else if (arg == "--spin-us") {
      if (!value(&v)) return false;
      unsigned long n;
      // Zero is accepted: a DirectServer given 0 never starts looking for a next call without
      // sleeping.
      if (!ParseUnsigned(v, 10000, &n)) {
        *error = "--spin-us takes a number from 0 to 10000, not " + v;
        return false;
      }
      o->spinMicros = static_cast<unsigned>(n);
    } else if (arg == "--meter-signal") {
      o->target.meterSignal = true;
    } else if (arg == "--render-pins") {
      if (!value(&v)) return false;
      const size_t colon = v.find(':');
      unsigned long in = 0, out = 0;
      // Both sides of the first colon must be whole numbers: "2:8" gives 2 inputs and 8 outputs,
      // while "2:", "0:8" and "2:8:1" are refused.
      if (colon == std::string::npos || !ParseUnsigned(v.substr(0, colon), 64, &in) ||
          !ParseUnsigned(v.substr(colon + 1), 64, &out) || in < 1 || out < 1) {
        *error = "--render-pins takes IN:OUT, each from 1 to 64, not " + v;
        return false;
      }
      o->target.renderInputs = static_cast<uint32_t>(in);
      o->target.renderOutputs = static_cast<uint32_t>(out);
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

// Looks the name up in a fixed table and acts on the environment's target. "none" clears the
// faults instead of arming one, and then times and delay are ignored. An unknown name leaves the
// target alone and gives false.
bool InjectNamedFault(zt::devenv::InprocEnvironment& env, const std::string& name, unsigned times, unsigned delay,
                      std::string* error) {
  using zt::sim::Fault;
  static const struct {
    const char* name;
    Fault fault;
  } kFaults[] = {{"bad-checksum", Fault::BadChecksum}, {"wrong-toggle", Fault::WrongToggle},
                 {"no-reply", Fault::NoReply},         {"busy", Fault::Busy},
                 {"short-reply", Fault::ShortReply},   {"none", Fault::None}};
  for (const auto& f : kFaults)
    if (name == f.name) {
      if (f.fault == Fault::None) env.Target().ClearFaults();
      else env.Target().InjectFault(f.fault, times, delay);
      return true;
    }
  *error = "unknown fault \"" + name + "\"";
  return false;
}

// The option wins over ZT_SIM_SPI_SOCKET, and that over a name built from the bus name, which
// keeps simulators with different bus names apart. An environment variable set to nothing counts
// as unset.
std::string SpiSocketPath(const SimOptions& options) {
  if (!options.spiSocket.empty()) return options.spiSocket;
  const char* env = std::getenv("ZT_SIM_SPI_SOCKET");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The default bus name gives zt-sim-org.zenthra.DevEnv.sock, in the user's runtime directory or
  // else the temporary one.
  std::filesystem::path dir =
      runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path();
  return (dir / ("zt-sim-" + options.busName + ".sock")).string();
}

// A null result has two meanings: with an empty *error the endpoint was turned off by --no-spi,
// with a message it failed to start. Callers must look at *error to tell them apart, which is why
// it is cleared first.
std::unique_ptr<zt::sim::SpiEndpoint> StartSpiEndpoint(zt::sim::SimTarget& target, const SimOptions& options,
                                                       std::string* error) {
  error->clear();
  if (!options.spi) return nullptr;
  auto endpoint = std::make_unique<zt::sim::SpiEndpoint>(target, SpiSocketPath(options));
  if (!endpoint->Start(error)) {
    // Start may fail without giving a reason; a general message is put in so that the failure is
    // not taken for a disabled endpoint.
    if (error->empty()) *error = "cannot start the SPI endpoint at " + endpoint->Path();
    return nullptr;
  }
  return endpoint;
}

}  // namespace zt::simapp
