// zt-sim's command line: every option reaches the target or environment it configures, and bad
// values are refused with a message instead of starting a simulator that differs from the request.
#include "sim/devenv/simoptions.h"

#include <gtest/gtest.h>

using namespace zt::simapp;

namespace {

// Builds the argv that ParseSimOptions expects, with the program name in slot 0. The strings are
// taken by value because argv needs writable characters, and they stay alive until the call
// returns.
bool Parse(std::vector<std::string> args, SimOptions* o, std::string* error) {
  // Must come before the pointers are collected: inserting at the front moves the strings, and
  // pointers taken earlier could dangle.
  args.insert(args.begin(), "zt-sim");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ParseSimOptions(int(argv.size()), argv.data(), o, error);
}

}  // namespace

TEST(SimOptions, GoodCommandLineConfiguresEverything) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--bus-name", "org.zenthra.T1", "--family", "byte", "--channel-words", "0x40", "--map",
                     "a.tsf", "--system", "s.zts", "--session-name", "TB-PAK Lite(TWSP-55xxx)", "--state", "no-processor", "--undefined",
                     "Missing", "--fault", "busy:2:5", "--fault", "no-reply", "--no-spi", "--render-pins", "4:2", "--meter-signal",
                     "--no-direct", "--spin-us", "0"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.busName, "org.zenthra.T1");
  EXPECT_TRUE(o.target.byteAddressed);
  // Numbers may be given in hexadecimal: 0x40 arrives as 64.
  EXPECT_EQ(o.target.channelWords, 64u);
  EXPECT_EQ(o.mapFile, "a.tsf");
  EXPECT_EQ(o.systemFile, "s.zts");
  EXPECT_EQ(o.state.sessionName, "TB-PAK Lite(TWSP-55xxx)");
  EXPECT_FALSE(o.state.processor);
  EXPECT_EQ(o.state.undefinedSymbols, std::vector<std::string>{"Missing"});
  // A fault splits at its colons into name, repeat count and delay, so "busy:2:5" gives 2 and 5,
  // while a bare "no-reply" keeps the default count of 1. Repeating --fault appends in
  // command-line order.
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].name, "busy");
  EXPECT_EQ(o.faults[0].times, 2u);
  EXPECT_EQ(o.faults[0].delay, 5u);
  EXPECT_EQ(o.faults[1].times, 1u);
  EXPECT_FALSE(o.spi);
  EXPECT_FALSE(o.direct);
  EXPECT_EQ(o.spinMicros, 0u);
  EXPECT_TRUE(o.target.meterSignal);
  EXPECT_EQ(o.target.renderInputs, 4u);
  EXPECT_EQ(o.target.renderOutputs, 2u);

  // The same object is parsed into again on purpose: an empty command line has to bring back the
  // defaults, so the 4 inputs, byte family and spin time of 0 from above must not linger.
  ASSERT_TRUE(Parse({}, &o, &error));
  EXPECT_EQ(o.target.renderInputs, 2u);
  EXPECT_EQ(o.busName, "org.zenthra.DevEnv");
  EXPECT_FALSE(o.target.byteAddressed);
  EXPECT_TRUE(o.state.processor);
  EXPECT_TRUE(o.spi);
  EXPECT_TRUE(o.direct);
  EXPECT_EQ(o.spinMicros, 100u);
}

TEST(SimOptions, BadValuesAreRefusedWithTheirReason) {
  // Each error is only a fragment that the message must contain. Several rows sit just outside a
  // limit, such as 65 outputs or 10001 microseconds, or carry trailing characters, such as "32x".
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--family", "dword"}, "--family takes byte or word"},
      {{"--family"}, "missing value after --family"},
      {{"--system"}, "missing value after --system"},
      {{"--channel-words", "3"}, "--channel-words takes"},
      {{"--channel-words", "32x"}, "--channel-words takes"},
      {{"--channel-words", "99999"}, "--channel-words takes"},
      {{"--render-pins", "2"}, "--render-pins takes IN:OUT"},
      {{"--render-pins", "0:2"}, "--render-pins takes IN:OUT"},
      {{"--render-pins", "2:65"}, "--render-pins takes IN:OUT"},
      {{"--spin-us", "10001"}, "--spin-us takes a number from 0 to 10000"},
      {{"--spin-us", "-1"}, "--spin-us takes"},
      {{"--bus-name", "org/evil"}, "not a valid bus name"},
      {{"--state", "not-running"}, "shown by stopping the simulator"},
      {{"--state", "sleepy"}, "unknown state sleepy"},
      {{"--fault", "busy:x"}, "bad repeat count"},
      {{"--fault", "busy:1:"}, "bad delay"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    // Fresh options for every row, so one refused command line can't influence the next.
    SimOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args[0];
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(SimOptions, FaultNamesArmTheTarget) {
  // The environment is created over this same target, so a fault armed through it shows when the
  // test works on the target directly.
  auto target = std::make_shared<zt::sim::SimTarget>();
  auto env = zt::devenv::InprocEnvironment::Create(target);
  std::string error;
  for (const char* name : {"bad-checksum", "wrong-toggle", "no-reply", "busy", "short-reply", "none"})
    EXPECT_TRUE(InjectNamedFault(*env, name, 1, 0, &error)) << name;
  EXPECT_FALSE(InjectNamedFault(*env, "gremlins", 1, 0, &error));
  EXPECT_EQ(error, "unknown fault \"gremlins\"");

  // An armed no-reply leaves the request unanswered: the status word keeps the 3 the host wrote.
  ASSERT_TRUE(InjectNamedFault(*env, "no-reply", 1, 0, &error));
  // The header holds the length in words, 3, above the opcode, 9, giving 0x00030009. The last word
  // is a checksum over the two before it, so it is filled in afterwards.
  std::vector<uint32_t> req{(3u << 16) | 9u, 0, 0};
  req[2] = zt::sim::SimTarget::Checksum(req.data(), 2);
  // The request goes in before the status word, which announces its 3 words; the other way round
  // the target would be told of a request not yet there.
  target->WriteMemory(target->ChannelAddress(), req.data(), 3);
  const uint32_t three = 3;
  target->WriteMemory(target->StatusAddress(), &three, 1);
  EXPECT_EQ(target->Peek(target->StatusAddress()), 3u);
}
