// The funnel operations as the automation methods reach them: arrays, values and ranges of module
// variables in design mode, module and pin-group descriptions, the layout, the system and the palette.
#include <cmath>
#include <limits>

#include "ztapp/automation/tests/automationtest.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Neither value can be clamped sensibly: NaN fails every ordered comparison, and an infinity is no
// usable setting. The design-mode setters are expected to refuse both with ZT_E_INVALID_PARAM
// instead of storing a limit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The order in which SetUp adds the modules is part of the tests: it gives G1, Mix, D1 and BQ the
// indices 0 to 3, which the description test relies on. A module added before BQ would shift its
// index, and a fifth one would make index 4 valid.
class FunnelTest : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        g1 = AddModule("Gain", "G1");
        mix = AddModule("Mixer", "Mix", 500);
        delay = AddModule("Delay", "D1", 700);
        biquad = AddModule("Biquad", "BQ", 900);
    }
    // Callers use the result without checking it, so pass only names that the module's definition
    // has.
    CModuleVariable* Var(CZtBaseSymbol* s, const char* name) { return s->mFindVariable(name); }

    CZtBaseSymbol *g1 = nullptr, *mix = nullptr, *delay = nullptr, *biquad = nullptr;
};

TEST_F(FunnelTest, ArrayReadsTakeTheRangeAskedForAndRefuseWhatDoesNotFit)
{
    std::vector<double> out;
    // Start is zero-based and followed by a count, so 1 and 2 ask for elements 1 and 2 of the four
    // that top.taps holds.
    EXPECT_EQ(automation->GetVariableArray("D1", "top.taps", 1, 2, 1, 0, &out), S_OK);
    EXPECT_EQ(out, (std::vector<double>{10, 20}));
    // The first row fails because 3 + 2 = 5 exceeds the four elements. In the overflow row a
    // 32-bit sum of start and count would wrap to -2 and pass a plain "not past the end" check, so
    // the bounds have to be tested without that sum.
    const struct {
        const char* module;
        const char* variable;
        int start, count, mode;
        HRESULT hr;
    } refused[] = {
        {"D1", "top.taps", 3, 2, 1, E_FAIL},                   // past the end
        {"D1", "top.taps", -1, 1, 1, E_FAIL},
        {"D1", "top.taps", 0, -1, 1, E_FAIL},
        {"D1", "top.taps", 0x7FFFFFFF, 0x7FFFFFFF, 1, E_FAIL},   // no overflow into range
        {"D1", "top.taps", 0, 1, 7, ZT_E_VARIABLE_NAME},       // no variable in an unknown mode
        {"D1", "top.delay", 0, 1, 1, ZT_E_VARIABLE_TYPE},      // a scalar
        {"D1", "top.none", 0, 1, 1, ZT_E_VARIABLE_NAME},
        {"Nope", "top.taps", 0, 1, 1, ZT_E_VARIABLE_NAME},
        {"D1", "top.taps", 0, 1, 0, ZT_E_TARGET_NOT_RUNNING},  // the target outside tuning mode
    };
    for (const auto& c : refused) {
        // The vector starts non-empty for each refusal, but just the code is compared; what a
        // refused read leaves in it is not laid down here.
        out = {99};
        EXPECT_EQ(automation->GetVariableArray(c.module, c.variable, c.start, c.count, c.mode, 0, &out), c.hr)
            << c.variable << " " << c.start << " " << c.count << " " << c.mode;
    }
    // The range 0, 1 is valid in design mode, so this refusal can come from the tool mode alone.
    svc.frame.toolMode = 2;
    EXPECT_EQ(automation->GetVariableArray("D1", "top.taps", 0, 1, 1, 0, &out), ZT_E_TOOL_MODE);
}

TEST_F(FunnelTest, ArrayWritesClampEachElementOrWriteNothing)
{
    CModuleVariable* taps = Var(delay, "top.taps");
    // The write starts at element 1, so element 0 keeps its 0. Of the three values, -5.7 ends as
    // 0, 60000 as the upper limit 48000, and 12.9 loses its fraction and becomes 12.
    EXPECT_EQ(automation->SetVariableArray("D1", "top.taps", 1, 3, Values({-5.7, 60000, 12.9}), 1), S_OK);
    EXPECT_EQ(taps->m_intArray, (std::vector<int>{0, 0, 48000, 12}));
    EXPECT_TRUE(model.mIsModified());

    const std::vector<double> two = {1, 2};
    // The rows with NaN and infinity also carry a valid 1, before or after the bad value. A setter
    // that stored elements while still checking them would leave that 1 behind.
    const struct {
        int start, count;
        std::vector<double> values;
        int mode;
        HRESULT hr;
    } refused[] = {
        {0, 1, two, 1, ZT_E_INVALID_PARAM},             // count differs from the array
        {3, 2, two, 1, ZT_E_INVALID_PARAM},             // longer than the variable holds
        {-1, 2, two, 1, ZT_E_INVALID_PARAM},
        {0, 2, {1, kNaN}, 1, ZT_E_INVALID_PARAM},      // not a number
        {0, 2, {kInf, 1}, 1, ZT_E_INVALID_PARAM},
        {0, 2, two, 4, E_FAIL},                         // no variable in an unknown mode
        {0, 0, {}, 1, E_FAIL},                          // no data
        {0, 2, two, 0, ZT_E_TARGET_NOT_RUNNING},
    };
    for (const auto& c : refused)
        EXPECT_EQ(automation->SetVariableArray("D1", "top.taps", c.start, c.count, &c.values, c.mode), c.hr)
            << c.start << " " << c.count << " " << c.mode;
    // The array is as the first write left it, which shows that the values are checked as a whole
    // before one is stored.
    EXPECT_EQ(taps->m_intArray, (std::vector<int>{0, 0, 48000, 12}));
    EXPECT_EQ(automation->SetVariableArray("D1", "top.delay", 0, 1, Values({1}), 1), ZT_E_VARIABLE_TYPE);
    // A null array gives the variable-type code even though top.taps is an array, whereas the
    // empty vector with count 0 gave E_FAIL above.
    EXPECT_EQ(automation->SetVariableArray("D1", "top.taps", 0, 1, nullptr, 1), ZT_E_VARIABLE_TYPE);
    // Fixed-point arrays take doubles, clamped to their range.
    EXPECT_EQ(automation->SetVariableArray("BQ", "top.coeffs", 0, 2, Values({0.5, -3}), 1), S_OK);
    std::vector<double> out;
    ASSERT_EQ(automation->GetVariableArray("BQ", "top.coeffs", 0, 2, 1, 0, &out), S_OK);
    // 0.5 is a power of two and so survives binary fixed point exactly, which allows an exact
    // comparison.
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], Var(biquad, "top.coeffs")->m_floatMin);
}

TEST_F(FunnelTest, DesignValuesAreClampedAndTruncated)
{
    // Integers are cut toward zero, not rounded: 0.7 gives 0. The fractional gain 2.25 is kept
    // whole, while 9.5 stops at the maximum 4. The row with 2.25 must stay the last one for
    // top.gain, because the check after the refusals expects that value.
    const struct {
        const char* variable;
        double in, stored;
    } cases[] = {
        {"top.mute", 7.9, 1}, {"top.mute", -0.9, 0}, {"top.mute", 0.7, 0}, {"top.gain", 9.5, 4}, {"top.gain", 2.25, 2.25},
        {"top.trim", -3, -1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(automation->SetVariableValue("G1", c.variable, c.in, 1), S_OK) << c.variable << " " << c.in;
        // -99 is none of the expected results, so a getter that returned S_OK without writing its
        // output would be noticed.
        double v = -99;
        ASSERT_EQ(automation->GetVariableValue("G1", c.variable, 1, &v), S_OK);
        EXPECT_EQ(v, c.stored) << c.variable << " " << c.in;
    }
    EXPECT_TRUE(model.mIsModified());
    // The codes depend on the method: an unknown variable or mode gives E_FAIL here, but
    // ZT_E_VARIABLE_NAME when an array is read.
    const struct {
        const char* module;
        const char* variable;
        double value;
        int mode;
        HRESULT hr;
    } refused[] = {
        {"G1", "top.gain", kNaN, 1, ZT_E_INVALID_PARAM},
        {"G1", "top.gain", -kInf, 1, ZT_E_INVALID_PARAM},
        {"G1", "top.gain", 1, 3, E_FAIL},                    // no variable in an unknown mode
        {"G1", "top.none", 1, 1, E_FAIL},
        {"Mix", "top.gains", 1, 1, ZT_E_VARIABLE_TYPE},     // an array
        {"G1", "top.gain", 1, 0, ZT_E_TARGET_NOT_RUNNING},
    };
    for (const auto& c : refused)
        EXPECT_EQ(automation->SetVariableValue(c.module, c.variable, c.value, c.mode), c.hr) << c.variable;
    EXPECT_EQ(Var(g1, "top.gain")->m_floatValue, 2.25);
    double v = 0;
    EXPECT_EQ(automation->GetVariableValue("Mix", "top.gains", 1, &v), ZT_E_VARIABLE_TYPE);
    EXPECT_EQ(automation->GetVariableValue("G1", "top.gain", 2, &v), E_FAIL);
    EXPECT_EQ(automation->GetVariableValue("G1", "top.gain", 0, &v), ZT_E_TARGET_NOT_RUNNING);
}

TEST_F(FunnelTest, RangesChangeWhereTheDefinitionLetsThemAndPullTheValueIn)
{
    CModuleVariable* gain = Var(g1, "top.gain");
    CModuleVariable* trim = Var(g1, "top.trim");
    // 3 lies within the old maximum of 4 but above the new one of 2, so lowering the maximum has
    // to pull the value down to 2.
    gain->m_floatValue = 3;
    EXPECT_EQ(automation->SetVariableRange("G1", "top.gain", 0, 2), S_OK);   // only the maximum changes
    EXPECT_EQ(gain->m_floatMax, 2.0);
    EXPECT_EQ(gain->m_floatValue, 2.0);
    // The maximum may not change, the minimum may: the minimum is still changed.
    EXPECT_EQ(automation->SetVariableRange("G1", "top.trim", -2, 3), ZT_E_NOT_SETTABLE);
    // The minimum was -1 before this call. ZT_E_NOT_SETTABLE therefore does not mean that nothing
    // changed: a caller must read the range again to know it.
    EXPECT_EQ(trim->m_floatMin, -2.0);
    EXPECT_EQ(trim->m_floatMax, 1.0);

    const struct {
        const char* module;
        const char* variable;
        double min, max;
        HRESULT hr;
    } refused[] = {
        {"G1", "top.gain", 3, 3, E_FAIL},   // the maximum must exceed the minimum
        {"G1", "top.gain", 5, 3, E_FAIL},
        {"G1", "top.gain", kNaN, 3, ZT_E_INVALID_PARAM},
        {"G1", "top.gain", 0, kInf, ZT_E_INVALID_PARAM},
        {"G1", "top.none", 0, 3, E_FAIL},
        {"Mix", "top.gains", 0, 3, ZT_E_VARIABLE_TYPE},
        {"G1", "top.mute", 0, 5, ZT_E_NOT_SETTABLE},
    };
    for (const auto& c : refused)
        EXPECT_EQ(automation->SetVariableRange(c.module, c.variable, c.min, c.max), c.hr) << c.variable;
    // Still 2, so none of the refused rows got its 3 or its infinity into the maximum.
    EXPECT_EQ(gain->m_floatMax, 2.0);
    EXPECT_EQ(Var(g1, "top.mute")->m_intMax, 1);
}

TEST_F(FunnelTest, ModulesAndPinGroupsAreDescribed)
{
    std::string name, cls, label, version, group;
    std::int16_t status = -1;
    std::int32_t settable = -1, visible = -1, ins = -1, outs = -1;
    ASSERT_EQ(automation->GetModuleInfoByIndex(3, &name, &cls, &label, &status, &version, &settable, &visible, &ins,
                                               &outs),
              S_OK);
    EXPECT_EQ(name, "BQ");
    EXPECT_EQ(cls, "Biquad");
    EXPECT_EQ(version, "2.1");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(settable, biquad->mGetNumberOfSettableVariables());
    EXPECT_EQ(ins, 1);
    EXPECT_EQ(outs, 1);
    ASSERT_EQ(automation->GetModuleInfoByName("Mix", &cls, &label, &status, &version, &settable, &visible, &ins, &outs),
              S_OK);
    EXPECT_EQ(cls, "Mixer");
    // With four modules, 4 is the first index past the end. It shares its code with -2, while -1
    // has a code of its own.
    for (int bad : {-1, -2, 4})
        EXPECT_EQ(automation->GetModuleInfoByIndex(bad, &name, &cls, &label, &status, &version, &settable, &visible,
                                                   &ins, &outs),
                  bad == -1 ? E_FAIL : ZT_E_INSTANCE_NAME)
            << bad;
    // Names are matched with their case, so "mix" does not find "Mix". A name not found gives
    // E_FAIL here, unlike a bad index or the pin-group calls, which give ZT_E_INSTANCE_NAME.
    EXPECT_EQ(automation->GetModuleInfoByName("mix", &cls, &label, &status, &version, &settable, &visible, &ins, &outs),
              E_FAIL);

    std::int32_t pins = -1, type = -1, lo = -1, hi = -1;
    // 9 is neither of the two expected answers, so both the 0 for Mix and the 1 for G1 must really
    // have been written.
    std::uint8_t fixed = 9;
    ASSERT_EQ(automation->GetModuleInputGroupInfo("Mix", 0, &group, &pins, &type, &lo, &hi, &fixed), S_OK);
    EXPECT_EQ(group, "in");
    EXPECT_EQ(pins, 2);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(fixed, 0);
    ASSERT_EQ(automation->GetModuleOutputGroupInfo("G1", 0, &group, &pins, &type, &lo, &hi, &fixed), S_OK);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(automation->GetModuleInputGroupInfo("Mix", 1, &group, &pins, &type, &lo, &hi, &fixed), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->GetModuleInputGroupInfo("Nope", 0, &group, &pins, &type, &lo, &hi, &fixed),
              ZT_E_INSTANCE_NAME);

    svc.frame.toolMode = 2;   // monitor mode refuses the descriptions but not the system's
    EXPECT_EQ(automation->GetModuleInputGroupInfo("Mix", 0, &group, &pins, &type, &lo, &hi, &fixed), ZT_E_TOOL_MODE);
    double v = 0;
    EXPECT_EQ(automation->GetVariableValue("G1", "top.gain", 1, &v), ZT_E_TOOL_MODE);
    std::string sysName, folder, platformName, platformFile;
    std::int16_t mode = -1;
    EXPECT_EQ(automation->GetSystemInfo(&sysName, &folder, &mode, &platformName, &platformFile), S_OK);
    EXPECT_EQ(sysName, "Demo");
    // The mode reported is the tool mode set above, so a client can still find out which mode it
    // is being refused in.
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(platformName, "Koral Evaluation Board");
}

TEST_F(FunnelTest, LayoutSystemAndPaletteDescriptions)
{
    std::vector<double> rates, ticks;
    std::string name;
    ASSERT_EQ(automation->GetLayoutInfo(0, &name, &rates), S_OK);
    EXPECT_EQ(name, "Demo");
    // The rates are not in numeric order, so sorting them on the way out would break this
    // comparison.
    EXPECT_EQ(rates, (std::vector<double>{48000, 44100, 96000}));
    ASSERT_EQ(automation->GetListOfTickSizes(&ticks), S_OK);
    EXPECT_EQ(ticks, (std::vector<double>{32, 64, 128}));
    EXPECT_EQ(automation->GetListOfTickSizes(nullptr), ZT_E_INVALID_PARAM);
    // A missing output vector gives E_FAIL here but ZT_E_INVALID_PARAM for the tick sizes.
    EXPECT_EQ(automation->GetLayoutInfo(0, &name, nullptr), E_FAIL);

    // Standard tree before custom; a module in a folder comes before those after the folder.
    std::vector<std::string> classes;
    ASSERT_EQ(automation->GetListOfClassNames(&classes), S_OK);
    EXPECT_EQ(classes, (std::vector<std::string>{"Gain", "Mixer", "Biquad", "Delay", "MeterSource"}));
    host.hasPalette = false;
    EXPECT_EQ(automation->GetListOfClassNames(&classes), E_FAIL);

    sys.mSetSystemName("");
    std::string sysName = "x", folder = "x";
    std::int16_t mode = -1;
    // The system's description is still answered where the next two calls report ZT_E_NO_SYSTEM,
    // and null is accepted for the two platform outputs.
    EXPECT_EQ(automation->GetSystemInfo(&sysName, &folder, &mode, nullptr, nullptr), S_OK);
    EXPECT_EQ(sysName, "");
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(automation->GetLayoutInfo(0, &name, &rates), ZT_E_NO_SYSTEM);
    // The palette is still switched off from above, yet the answer is no longer E_FAIL: the
    // missing system is reported ahead of the missing palette.
    EXPECT_EQ(automation->GetListOfClassNames(&classes), ZT_E_NO_SYSTEM);
}

}  // namespace
