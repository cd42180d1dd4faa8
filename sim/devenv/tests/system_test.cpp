// zt-sim --system standing in for a DSP that runs the code generated from a system: the program tunes
// the sample system (with a Biquad and a Delay added, design values changed, a DEFAULT preset equal to
// them) on both processor families, and every variable the DSP holds once tuning starts is its design
// value, as the panels show it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/services/automationctx.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::ProgramInstallation;
using Doubles = std::vector<double>;
using I2 = std::int16_t;
using I4 = std::int32_t;
using U1 = std::uint8_t;

// Variable types as the automation interface reports them.
enum : I4 { kInt = 0, kFloat = 1, kIntArray = 2, kFloatArray = 3, kFract16 = 9, kFract32 = 10,
            kFract16Array = 11, kFract32Array = 12, kInt16 = 13, kInt16Array = 14 };

// How far a value read from the DSP may lie from the design value it was made from: the step of the
// DSP's number format.
double Step(I4 type, double design)
{
    switch (type) {
    case kFloat:
    case kFloatArray: return std::abs(design) * 1.2e-7 + 1e-30;
    case kFract16:
    case kFract16Array: return 1.0 / 32768;
    case kFract32:
    case kFract32Array: return 2.0 / 2147483648.0;
    default: return 0;
    }
}

class SystemValuesTest : public ::testing::TestWithParam<bool> {
protected:
    bool FixedPoint() const { return GetParam(); }
    void SetUp() override
    {
        install = std::make_unique<ProgramInstallation>();
        ASSERT_TRUE(install->bus->Running());
        ASSERT_TRUE(install->Register());
        client = std::make_unique<AutomationClient>();
    }
    void TearDown() override
    {
        client.reset();
        ProgramInstallation::StopProgram();
        install.reset();
    }

    // Every variable of every instance that the DSP holds, read from the DSP and as designed; *compared
    // collects "instance.variable" of each one compared.
    void ExpectDspHoldsTheDesign(std::set<std::string>* compared)
    {
        AutomationClient& zt = *client;
        const auto [hr, modules] = zt.Call<I4>("GetModuleCount");
        ASSERT_EQ(hr, S_OK);
        for (I4 m = 0; m < modules; ++m) {
            const auto info = zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                "GetModuleInfoByIndex", m);
            const std::string module = std::get<1>(info);
            for (I4 v = 0; v < std::get<7>(info); ++v) {
                const auto [ihr, name, type, min, max] =
                    zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", module, v, U1(0));
                if (ihr != S_OK)
                    continue;
                const std::string what = module + "." + name;
                Doubles design, dsp;
                if (type == kIntArray || type == kFloatArray || type == kFract16Array || type == kFract32Array ||
                    type == kInt16Array) {
                    const auto [shr, size] = zt.Call<I4>("GetVariableArraySize", module, name);
                    auto [dhr, d] = zt.Call<Doubles>("GetVariableArray", module, name, I4(0), size, U1(1), U1(0));
                    if (shr != S_OK || dhr != S_OK)
                        continue;   // a pointer to aux data: no array of its own
                    auto [thr, t] = zt.Call<Doubles>("GetVariableArray", module, name, I4(0), size, U1(0), U1(0));
                    ASSERT_EQ(thr, S_OK) << what;
                    design = d;
                    dsp = t;
                } else {
                    const auto [dhr, d] = zt.Call<double>("GetVariableValue", module, name, U1(1));
                    const auto [thr, t] = zt.Call<double>("GetVariableValue", module, name, U1(0));
                    if (dhr != S_OK || thr != S_OK)
                        continue;   // not on the DSP (a meta variable) or not a value
                    design = {d};
                    dsp = {t};
                }
                ASSERT_EQ(dsp.size(), design.size()) << what;
                for (std::size_t i = 0; i < design.size(); ++i)
                    EXPECT_NEAR(dsp[i], design[i], Step(type, design[i])) << what << "[" << i << "]";
                compared->insert(what);
            }
        }
    }

    std::unique_ptr<ProgramInstallation> install;
    std::unique_ptr<AutomationClient> client;
};

TEST_P(SystemValuesTest, TheDspStartsWithTheDesignValuesOfTheSystem)
{
    AutomationClient& zt = *client;
    if (FixedPoint()) {
        ASSERT_EQ(zt.Hr("SetActiveSession", install->WritePlatform("GreywingEval", 4, 2, {32, 64})), S_OK);
    }
    const std::string system = install->SampleSystem();
    ASSERT_EQ(zt.Hr("OpenSystem", system), S_OK);
    const auto [bhr, biquad, bi] = zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Biquad"), I4(900), I4(60));
    ASSERT_EQ(bhr, S_OK);
    const auto [dhr, delay, di] = zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Delay"), I4(900), I4(260));
    ASSERT_EQ(dhr, S_OK);
    // Design values other than the definitions' defaults: a band-pass at 1318 Hz (Q 2), a trim.
    const Doubles coeffs = {0.0410, 0, -0.0410, -0.8920, 0.4179};
    ASSERT_EQ(zt.Hr("SetVariableValue", biquad, std::string("freq"), 1318.0, U1(1)), S_OK);
    ASSERT_EQ(zt.Hr("SetVariableArray", biquad, std::string("coeffs"), I4(0), I4(5), coeffs, U1(1)), S_OK);
    ASSERT_EQ(zt.Hr("SetVariableValue", std::string("AnalogTrimL"), std::string("gain"), 0.75, U1(1)), S_OK);
    // A DEFAULT preset of every instance as designed: entering tuning applies it, and it writes nothing
    // (its values are the layout's).
    std::string every;
    const auto [mhr, modules] = zt.Call<I4>("GetModuleCount");
    ASSERT_EQ(mhr, S_OK);
    for (I4 m = 0; m < modules; ++m)
        every += std::get<1>(zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                     "GetModuleInfoByIndex", m)) + "\t";
    ASSERT_EQ(zt.Hr("CreatePreset", I2(0), every, U1(1), U1(0), std::string("Default")), S_OK);
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);

    // The DSP runs the code generated from the saved system.
    std::vector<std::string> options = {"--system", system};
    if (FixedPoint())
        options.insert(options.end(), {"--family", "byte"});
    ASSERT_TRUE(install->StartSimulator(options));
    ASSERT_EQ(zt.Hr("SetToolMode", I2(3)), S_OK);

    std::set<std::string> compared;
    ExpectDspHoldsTheDesign(&compared);
    // Among them every kind of value the sample modules hold.
    for (const std::string& name : std::vector<std::string>{biquad + ".freq", biquad + ".coeffs", delay + ".delay",
                                                             delay + ".taps", "AnalogTrimL.gain", "MixL.gains",
                                                             "MeterL.peak", "MeterL.bands"})
        EXPECT_EQ(compared.count(name), 1u) << name << " was not compared";
    // What the Biquad's inspector opens with: the designed filter, not 20 Hz and an empty plot.
    EXPECT_EQ((zt.Call<double>("GetVariableValue", biquad, std::string("freq"), U1(0))), std::make_tuple(S_OK, 1318.0));
    const auto [chr, onDsp] = zt.Call<Doubles>("GetVariableArray", biquad, std::string("coeffs"), I4(0), I4(5), U1(0), U1(1));
    ASSERT_EQ(chr, S_OK);
    for (std::size_t i = 0; i < coeffs.size(); ++i)
        EXPECT_NEAR(onDsp[i], coeffs[i], 1e-9) << i;
    EXPECT_EQ(zt.Hr("SetToolMode", I2(1)), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Families, SystemValuesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Greywing" : "Koral"; });

// A system zt-sim cannot read: it says so and does not start.
TEST(SystemValues, AnUnreadableSystemStopsTheSimulatorWithItsReason)
{
    const char* binEnv = std::getenv("ZT_BIN_DIR");
    const std::string bin = binEnv ? binEnv : "bin";
    char pattern[] = "/tmp/zt-sysvalues-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/Broken.zts") << "not a system";
    for (const std::string& file : {folder + "/Missing.zts", folder + "/Broken.zts"}) {
        // (A zt-sim that started in spite of it is ended after a while: the test must not wait for it.)
        const std::string command = "timeout 30 " + bin +
                                    "/zt-sim --no-spi --no-direct --bus-name org.zenthra.Test.SysValues --system " +
                                    file + " >/dev/null 2>" + folder + "/err.txt";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1) << file;
        std::ifstream err(folder + "/err.txt");
        std::stringstream text;
        text << err.rdbuf();
        EXPECT_NE(text.str().find("zt-sim: cannot load the initial values of " + file), std::string::npos) << text.str();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
