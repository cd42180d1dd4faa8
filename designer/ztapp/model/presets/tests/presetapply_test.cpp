// Applying, checking and capturing presets against a small stand-in layout.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/presets/presetmgr.h"

namespace {

// An in-memory instance: each value setter writes straight into the CModuleVariable fields and
// returns true, so a refused or altered number in these tests comes from the preset code and not
// from here. Only status changes and the applying flag are logged; value writes are not.
struct FakeInstance : IPresetInstance {
    std::string name;
    int status = kPresetActive;
    std::vector<std::unique_ptr<CModuleVariable>> vars;
    // Belongs to the layout and stays null until FakeLayout::AddInstance sets it. The status and
    // applying setters dereference it without a check, so an instance has to be made through
    // AddInstance.
    std::vector<std::string>* log = nullptr;

    // The variable is owned by vars through a unique_ptr, so the returned raw pointer stays valid
    // when later Add calls make the vector grow. size matters only for array types.
    CModuleVariable* Add(const char* varName, int type, bool tunable = true, int size = 0)
    {
        auto v = std::make_unique<CModuleVariable>(type);
        v->m_name = varName;
        v->m_evalName = std::string("top.") + varName;
        v->m_tunable = tunable;
        v->m_arraySize = size;
        // Elements start at 9, not 0, so a test can tell an element padded with zero from one that
        // was never written.
        if (IsIntArrayType(type)) v->m_intArray.assign(static_cast<size_t>(size), 9);
        if (IsFloatArrayType(type)) v->m_floatArray.assign(static_cast<size_t>(size), 9);
        vars.push_back(std::move(v));
        return vars.back().get();
    }
    std::string mGetInstanceName() const override { return name; }
    int mGetModuleStatus() const override { return status; }
    void mSetModuleStatus(int s, bool) override
    {
        status = s;
        log->push_back(name + " status " + std::to_string(s));
    }
    void mSetApplyingPreset(bool on) override { log->push_back(name + (on ? " applying" : " applied")); }
    // A variable answers to its short name or its "top." name, which is why presets below can
    // write both Gain1.level and Gain1.top.db. Variables that are not tunable are found too, so
    // turning them down is left to the caller; null means the name is unknown.
    CModuleVariable* mFindSettableVariable(const std::string& n) override
    {
        for (auto& v : vars)
            if (v->m_name == n || v->m_evalName == n) return v.get();
        return nullptr;
    }
    // Returns the variables in the order they were added. The capture test depends on this order
    // when it indexes m_values.
    std::vector<CModuleVariable*> mGetSettableVariables() override
    {
        std::vector<CModuleVariable*> out;
        for (auto& v : vars) out.push_back(v.get());
        return out;
    }
    bool mSetIntValue(CModuleVariable* v, int value) override
    {
        v->m_intValue = value;
        return true;
    }
    bool mSetFloatValue(CModuleVariable* v, double value) override
    {
        v->m_floatValue = value;
        return true;
    }
    bool mSetIntArrayElement(CModuleVariable* v, int value, int index) override
    {
        // at() throws on an index outside the array, so a write past the end fails the test
        // instead of corrupting memory. An array is never resized by an element write.
        v->m_intArray.at(static_cast<size_t>(index)) = value;
        return true;
    }
    bool mSetFloatArrayElement(CModuleVariable* v, double value, int index) override
    {
        v->m_floatArray.at(static_cast<size_t>(index)) = value;
        return true;
    }
};

// A layout with three supported rates, running at 48000. Its log is shared by all its instances,
// so the order of calls across modules and rate changes can be checked in one list.
struct FakeLayout : IPresetLayout {
    std::map<std::string, std::unique_ptr<FakeInstance>> instances;
    std::vector<std::string> log;
    int rate = 48000;
    std::vector<int> rates{32000, 48000, 96000};
    bool designMode = false;

    FakeInstance* AddInstance(const std::string& name)
    {
        // Adding a name a second time destroys the earlier instance, and pointers to it or its
        // variables dangle. Other entries keep their addresses because the map holds unique_ptrs.
        auto& i = instances[name];
        i = std::make_unique<FakeInstance>();
        i->name = name;
        i->log = &log;
        return i.get();
    }
    std::string mGetLayoutName() const override { return "Layout1"; }
    IPresetInstance* mFindPresetInstance(const std::string& name) override
    {
        auto it = instances.find(name);
        return it == instances.end() ? nullptr : it->second.get();
    }
    int mGetSamplingRateProperty() const override { return rate; }
    std::vector<int> mGetSampleRates() const override { return rates; }
    bool mIsDesignMode() const override { return designMode; }
    // Selecting a rate is only logged; the rate itself changes in mApplyAssumedSamplingRate. A
    // test can therefore see both calls and their order separately.
    void mSelectSampleRate(int hz) override { log.push_back("select " + std::to_string(hz)); }
    void mApplyAssumedSamplingRate(int hz) override
    {
        rate = hz;
        log.push_back("rate " + std::to_string(hz));
    }
};

// Picks the lines of one kind, in output order. The tests read kind 1 for warnings and kind 2 for
// errors.
std::vector<std::string> Texts(const CRWStatusWnd& out, int kind)
{
    std::vector<std::string> lines;
    for (const auto& l : out.Lines())
        if (l.kind == kind) lines.push_back(l.text);
    return lines;
}

// Two instances of a gain and a mixer, every kind of variable the presets handle.
struct PresetApplyTest : ::testing::Test {
    // The members depend on their declaration order: initializers run from top to bottom, so
    // layout must exist before AddInstance is called, and each instance before variables are added
    // to it.
    ScopedServices services;
    FakeLayout layout;
    FakeInstance* gain = layout.AddInstance("Gain1");
    FakeInstance* gain2 = layout.AddInstance("Gain2");
    CModuleVariable* level = gain->Add("level", intType);
    CModuleVariable* db = gain->Add("db", floatType);
    CModuleVariable* coeffs = gain->Add("coeffs", intArrayType, true, 5);
    CModuleVariable* taps = gain->Add("taps", floatArrayType, true, 4);
    CModuleVariable* frac = gain->Add("frac", fract16ArrayType, true, 2);
    // The one variable that is not tunable. Preset text may not set it, and a plain capture leaves
    // it out, but a previous-settings capture includes it.
    CModuleVariable* fixedSize = gain->Add("fixed", intType, false);
    CModuleVariable* level2 = gain2->Add("level", intType);

    // Passes on the result of mLoadText. In the cases here that is 0 without complaints, 1 with
    // warnings only and -1 once there is an error.
    int Load(CPresetMgr& p, const std::string& text) { return p.mLoadText(text); }
};

}  // namespace

TEST_F(PresetApplyTest, AppliesValuesStatusesAndConversions)
{
    CPresetMgr p("Live", &layout);
    // The same rate as the layout's, so applying neither asks a question nor changes the rate. The
    // other tests that are not about rates do this too.
    p.mSetAssumedSamplingRate(48000);
    ASSERT_EQ(Load(p, "Gain1.status = MUTED;\nGain1.top.db = 3;\nGain1.coeffs = {1, -2, 3, 4, 5};\n"
                      "Gain1.taps = {1, 2};\nGain2.status = BYPASSED;\nGain2.level = -7;\n"
                      "ASSUMED_SAMPLING_RATE = 48000;\n"),
              1);   // the short taps list warns at the check
    // Loading already wrote the padding warning. Clearing the messages and the log here makes the
    // expectations below see only what mApply does.
    services.output.mClearMessages();
    layout.log.clear();
    EXPECT_EQ(p.mApply(true, false), 1);
    EXPECT_EQ(db->m_floatValue, 3.0);
    EXPECT_EQ(p.mGetModule(0)->m_values[0].m_type, CPresetValue::kFloat);   // converted at the check
    EXPECT_EQ(coeffs->m_intArray, (std::vector<int>{1, -2, 3, 4, 5}));
    // The array held {9, 9, 9, 9}. The two given values land in front and the missing two are
    // written as zero rather than left at 9.
    EXPECT_EQ(taps->m_floatArray, (std::vector<double>{1, 2, 0, 0}));
    EXPECT_EQ(level2->m_intValue, -7);
    EXPECT_EQ(level->m_intValue, 0);
    // Modules are handled in file order, and each status change falls between that module's
    // applying and applied calls. MUTED arrives as 2 and BYPASSED as 3.
    const std::vector<std::string> calls = {"Gain1 applying", "Gain1 status 2", "Gain1 applied",
                                            "Gain2 applying", "Gain2 status 3", "Gain2 applied"};
    EXPECT_EQ(layout.log, calls);
    EXPECT_EQ(Texts(services.output, 1),
              std::vector<std::string>{
                  "Warning in preset Live - insufficient data for array Gain1.taps at line 4. Zero padding array."});
    // One group around every write of the preset.
    ASSERT_GE(services.host.calls.size(), 2u);
    EXPECT_EQ(services.host.calls.front().op, "begin");
    EXPECT_EQ(services.host.calls.back().op, "end");
    // Each begin has been matched by an end, so no group is left open on the host.
    EXPECT_EQ(services.host.depth, 0);
}

TEST_F(PresetApplyTest, EntryWithoutStatusLeavesTheStatus)
{
    gain->status = kPresetBypassed;
    CPresetMgr p("GainOnly", &layout);
    p.mSetAssumedSamplingRate(48000);
    // Gain2 gets its status after its value here, while the first test has it before. Both orders
    // are accepted.
    ASSERT_EQ(Load(p, "Gain1.top.db = 2;\nGain2.level = 4;\nGain2.status = MUTED;\n"), 0);
    layout.log.clear();
    EXPECT_EQ(p.mApply(false, false), 0);
    EXPECT_EQ(db->m_floatValue, 2.0);
    EXPECT_EQ(gain->status, kPresetBypassed);   // not un-bypassed by a preset that only sets a value
    // Gain1 is still marked as applying and applied, but has no status entry between the two,
    // since its preset lines never mention one.
    EXPECT_EQ(layout.log, (std::vector<std::string>{"Gain1 applying", "Gain1 applied", "Gain2 applying",
                                                    "Gain2 status 2", "Gain2 applied"}));
}

TEST_F(PresetApplyTest, WarningsAndErrorsWithTheirLines)
{
    struct Case {
        const char* text;
        // The result expected from mLoadText, which parses and then checks the values against the
        // layout.
        int result;
        std::vector<std::string> warnings, errors;
    };
    const std::vector<Case> cases = {
        {"\n\n\n\n\n\n\n\n\n\n\nGain1.level = 2.7;", 1,
         {"Warning in preset P - floating point data assigned to integer Gain1.level at line 12. Truncating data."}, {}},
        {"Gain1.coeffs = {1, 2, 3, 4, 5, 6, 7};", 1,
         {"Warning in preset P - data exceeds array length for Gain1.coeffs at line 1. Truncating array."}, {}},
        {"Gain1.coeffs = {1.5, 2.5, 3, 4, 5};", 1,
         {"Warning in preset P - floating point data assigned to integer Gain1.coeffs at line 1. Truncating data."}, {}},
        {"Nobody.level = 1;", -1, {}, {"Error in preset P - Unrecognized audio instance name Nobody at line 1."}},
        {"Gain1.nothing = 1;", -1, {}, {"Error in preset P,  module Gain1 - Unrecognized variable name nothing at line 1."}},
        {"Gain1.fixed = 1;", -1, {},
         {"Error in preset P,  - Gain1.fixed at line 1 is only design-settable (not through preset files). Skipping "
          "assignment."}},
        {"Gain1.level = {1};", -1, {},
         {"Error in preset P,  module Gain1 - Variable name level has incorrect type at line 1.",
          "Type in preset = intArrayType, type in module = intType"}},
        // Only the listed kinds pass: no scalar or empty list for a fract16 array.
        {"Gain1.frac = {};", -1, {},
         {"Error in preset P,  module Gain1 - Variable name frac has incorrect type at line 1.",
          "Type in preset = unknown, type in module = fract16ArrayType"}},
        {"Gain1.frac = 0.5;", -1, {},
         {"Error in preset P,  module Gain1 - Variable name frac has incorrect type at line 1.",
          "Type in preset = floatType, type in module = fract16ArrayType"}},
        {"Gain1.frac = {1, 2};", 0, {}, {}},
        // An error is not hidden by a later warning.
        {"Gain1.nothing = 1;\nGain1.level = 2.5;", -1,
         {"Warning in preset P - floating point data assigned to integer Gain1.level at line 2. Truncating data."},
         {"Error in preset P,  module Gain1 - Unrecognized variable name nothing at line 1."}},
        // Nor is a parse error by the check.
        {"Gain1.level = 2.5;\nCOMPILE 1;", -1,
         {"Warning in preset P - floating point data assigned to integer Gain1.level at line 1. Truncating data."}, {}},
    };
    // Each case gets a new manager but shares the layout, so variables keep what earlier cases
    // wrote. That does no harm, because only messages and results are compared here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        services.output.mClearMessages();
        CPresetMgr p("P", &layout);
        EXPECT_EQ(p.mLoadText(c.text), c.result);
        std::vector<std::string> warnings;
        // Only lines that begin with "Warning" are compared, so any other text of kind 1 does not
        // disturb a case.
        for (const std::string& w : Texts(services.output, 1))
            if (w.rfind("Warning", 0) == 0) warnings.push_back(w);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(Texts(services.output, 2), c.errors);
        // Applying gives the same lines again, except the truncation already done by the check.
        services.output.mClearMessages();
        p.mSetAssumedSamplingRate(48000);
        int applied = p.mApply(false, false);
        EXPECT_EQ(Texts(services.output, 2), c.errors);
        // Applying fails exactly when the check has errors to report. The COMPILE case shows the
        // difference: its parse error makes loading return -1, but it has no error lines here and
        // applying does not return -1.
        EXPECT_EQ(applied == -1, !c.errors.empty());
    }
}

TEST_F(PresetApplyTest, TruncationTowardZeroAndArrayPadding)
{
    CPresetMgr p("P", &layout);
    p.mSetAssumedSamplingRate(48000);
    Load(p, "Gain1.level = -2.7;\nGain1.coeffs = {7, 8, 9};\nGain2.level = 2147483647.9;");
    EXPECT_EQ(p.mApply(false, false), 1);
    // Dropping the fraction of -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(level->m_intValue, -2);
    // The range is judged after truncation: 2147483647.9 is above the int maximum as written, but
    // becomes 2147483647, which fits.
    EXPECT_EQ(level2->m_intValue, 2147483647);
    EXPECT_EQ(coeffs->m_intArray, (std::vector<int>{7, 8, 9, 0, 0}));
    // The converted number replaces the one read: where Gain1.level first appears in the saved
    // text, " = -2;" must follow.
    EXPECT_EQ(p.mFormat().find("Gain1.level = -2;"), p.mFormat().find("Gain1.level"));   // saved converted
}

// A number the variable's type cannot hold refuses its line, said with the file, the line and the
// number; the variable keeps its value and the rest of the file applies. A real variable takes an
// integer of any size as its value.
TEST_F(PresetApplyTest, NumbersTheTypeCannotHoldRefuseTheirLine)
{
    CModuleVariable* word = gain->Add("word", int16Type);
    CModuleVariable* words = gain->Add("words", int16ArrayType, true, 2);
    // Brings scalars and arrays of either kind into one list of doubles, so one comparison serves
    // every case. A double holds each 32-bit integer exactly, so nothing is lost.
    auto values = [](const CModuleVariable* v) {
        if (IsIntArrayType(v->m_type)) return std::vector<double>(v->m_intArray.begin(), v->m_intArray.end());
        if (IsFloatArrayType(v->m_type)) return v->m_floatArray;
        return std::vector<double>{IsIntScalarType(v->m_type) ? v->m_intValue : v->m_floatValue};
    };
    struct Case {
        const char* line;
        CModuleVariable* var;
        const char* refused;             // "number variable (type)"; null: applied
        std::vector<double> after = {};  // the variable's value(s) once applied
    };
    // A plain hex number of up to 32 bits is taken as a bit pattern, so 0xFFFFFFFF is -1, but with
    // a minus sign it is an ordinary number: -0x80000001 is -2147483649 and is refused. For
    // floats, the largest is about 3.40282347e38 and values round to infinity from about
    // 3.40282357e38, so 3.4028235e38 passes and 3.4028236e38 does not.
    const Case cases[] = {
        {"Gain1.level = 2147483648;", level, "2147483648 does not fit Gain1.level (intType)"},
        {"Gain1.level = 99999999999;", level, "99999999999 does not fit Gain1.level (intType)"},
        {"Gain1.level = -2147483649;", level, "-2147483649 does not fit Gain1.level (intType)"},
        {"Gain1.level = 3e9;", level, "3000000000 does not fit Gain1.level (intType)"},
        {"Gain1.level = 1e12;", level, "1000000000000 does not fit Gain1.level (intType)"},
        {"Gain1.level = -2147483648;", level, nullptr, {-2147483648.0}},
        {"Gain1.level = 0xFFFFFFFF;", level, nullptr, {-1}},
        {"Gain1.level = -0x80000001;", level, "-2147483649 does not fit Gain1.level (intType)"},
        {"Gain1.level = -0xFFFFFFFF;", level, "-4294967295 does not fit Gain1.level (intType)"},
        {"Gain1.level = -0x80000000;", level, nullptr, {-2147483648.0}},
        {"Gain1.coeffs = {1, 2147483648, 3, 4, 5};", coeffs, "2147483648 does not fit Gain1.coeffs (intArrayType)"},
        {"Gain1.coeffs = {1.5, 2, 3, 4, -3e9};", coeffs, "-3000000000 does not fit Gain1.coeffs (intArrayType)"},
        {"Gain1.word = 2147483648;", word, "2147483648 does not fit Gain1.word (int16Type)"},
        {"Gain1.word = -3e9;", word, "-3000000000 does not fit Gain1.word (int16Type)"},
        {"Gain1.word = 65535.5;", word, nullptr, {65535}},   // truncated with a warning
        // A 16-bit variable keeps its value in an int, as the layout file and automation do.
        {"Gain1.word = -2147483648;", word, nullptr, {-2147483648.0}},
        {"Gain1.words = {5000000000, 1};", words, "5000000000 does not fit Gain1.words (int16ArrayType)"},
        {"Gain1.words = {1, 0x100000000};", words, "4294967296 does not fit Gain1.words (int16ArrayType)"},
        {"Gain1.words = {70000, -32769};", words, nullptr, {70000, -32769}},
        {"Gain1.db = 3000000000;", db, nullptr, {3e9}},
        // A float variable holds what rounds to a float short of infinity.
        {"Gain1.db = 1e300;", db, "1e+300 does not fit Gain1.db (floatType)"},
        {"Gain1.db = -3.5e38;", db, "-3.5e+38 does not fit Gain1.db (floatType)"},
        {"Gain1.db = 3.4028235e38;", db, nullptr, {3.4028235e38}},
        {"Gain1.db = 3.4028236e38;", db, "3.4028236e+38 does not fit Gain1.db (floatType)"},
        {"Gain1.db = -1e-300;", db, nullptr, {-1e-300}},
        {"Gain1.taps = {1.5, 2, 1e39, 4};", taps, "1e+39 does not fit Gain1.taps (floatArrayType)"},
        {"Gain1.taps = {1, 5000000000, 0x100000000, -99999999999};", taps, nullptr,
         {1, 5e9, 4294967296.0, -99999999999.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Every element is set to 7 beforehand, so a refused line must leave all sevens. For an
        // array this also shows that good elements ahead of the bad one were not written.
        const std::vector<double> before(values(c.var).size(), 7.0);
        if (IsIntArrayType(c.var->m_type))
            c.var->m_intArray.assign(before.size(), 7);
        else if (IsFloatArrayType(c.var->m_type))
            c.var->m_floatArray = before;
        else
            c.var->m_intValue = 7, c.var->m_floatValue = 7;
        // Reset for each case, so that the 5 found later must come from the second line of this
        // case's text and not from an earlier round.
        level2->m_intValue = 0;
        services.output.mClearMessages();
        CPresetMgr p("P", &layout);
        p.mSetAssumedSamplingRate(48000);
        const int loaded = p.mLoadText(std::string(c.line) + "\nGain2.level = 5;\n");
        const int applied = p.mApply(false, false);
        EXPECT_EQ(level2->m_intValue, 5);
        const std::vector<std::string> errors = Texts(services.output, 2);
        if (!c.refused) {
            // Not zero exactly, because a case such as 65535.5 is applied but warns about
            // truncation and returns 1.
            EXPECT_GE(loaded, 0);
            EXPECT_GE(applied, 0);
            // The streamed front() is evaluated only if the expectation fails, which is when
            // errors has at least one line, so an empty list is never read.
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(values(c.var), c.after);
            continue;
        }
        const std::string message =
            "Error in preset file P.txt at line 1: the value " + std::string(c.refused) + ". Skipping assignment.";
        EXPECT_EQ(loaded, -1);
        EXPECT_EQ(applied, -1);
        EXPECT_EQ(errors, (std::vector<std::string>{message, message}));   // by the check at loading, and applying
        EXPECT_EQ(values(c.var), before);
    }

    // A refused line stays in the preset and is written back with its number as it read.
    CPresetMgr p("P", &layout);
    // Neither number may be clipped or rounded on the way through. The exponent alone changes its
    // look, from e300 to e+300.
    EXPECT_EQ(p.mLoadText("Gain1.level = 12345678901;\nGain1.db = 1.2345678901e300;\n"), -1);
    EXPECT_NE(p.mFormat().find("Gain1.level = 12345678901;\nGain1.db = 1.2345678901e+300;\n"), std::string::npos)
        << p.mFormat();
}

TEST_F(PresetApplyTest, PreviousSettingsRestoreBoundsAndTakeDesignSettableValues)
{
    // Marks both bounds of level as changed, so this test covers restoring them along with the
    // value.
    level->m_minModify = true;
    level->m_maxModify = true;
    fixedSize->m_intValue = 5;
    CPresetMgr p("tmp", &layout);
    // A module entry without values only names the instance; mCapture fills it from the layout.
    p.mAddModule("Gain1");
    level->m_intValue = 4;
    level->m_intMin = -10;
    level->m_intMax = 10;
    db->m_floatValue = -6.5;
    coeffs->m_intArray = {1, 2, 3, 4, 5};
    // With true, the capture also takes bounds and variables that are not tunable, such as fixed.
    // The return value is the layout's sampling rate.
    EXPECT_EQ(p.mCapture(true), 48000);
    // Every captured item is now overwritten. The saved value 4 lies outside the new bounds 0 to
    // 1, so a correct restore has to bring back the bounds as well as the value.
    level->m_intValue = 0;
    level->m_intMin = 0;
    level->m_intMax = 1;
    fixedSize->m_intValue = 0;
    db->m_floatValue = 0;
    coeffs->m_intArray.assign(5, 0);
    EXPECT_EQ(p.mApplyTwice(), 0);
    EXPECT_EQ(level->m_intValue, 4);
    EXPECT_EQ(level->m_intMin, -10);
    EXPECT_EQ(level->m_intMax, 10);
    EXPECT_EQ(fixedSize->m_intValue, 5);
    EXPECT_EQ(db->m_floatValue, -6.5);
    EXPECT_EQ(coeffs->m_intArray, (std::vector<int>{1, 2, 3, 4, 5}));

    // Missing instance: the previous-settings wording, once (the quiet first pass writes nothing).
    layout.instances.erase("Gain1");
    services.output.mClearMessages();
    EXPECT_EQ(p.mApplyTwice(), -1);
    EXPECT_EQ(Texts(services.output, 2),
              std::vector<std::string>{"Error applying the previous settings.  - Unrecognized audio instance name Gain1."});
}

TEST_F(PresetApplyTest, CaptureTakesStatusAndTunableValues)
{
    gain->status = kPresetMuted;
    level->m_intValue = 3;
    level->m_intMin = -5;
    level->m_intMax = 5;
    taps->m_floatArray = {0.5, -1, 2, 1e-9};
    layout.rate = 96000;
    CPresetMgr p("Cap", &layout);
    p.mAddModule("Gain1");
    // No such instance exists. Capturing does not fail over it; its entry stays in the preset with
    // no values.
    p.mAddModule("Gone");
    EXPECT_EQ(p.mCapture(false), 96000);
    EXPECT_EQ(p.mGetAssumedSamplingRate(), 96000);
    const CPresetModule* m = p.mGetModule(0);
    EXPECT_EQ(m->m_status, kPresetMuted);
    std::vector<std::string> names;
    for (const auto& v : m->m_values) names.push_back(v.m_name);
    // Values are stored under their "top." names in the order of Add. The missing name is fixed,
    // which is not tunable and so is skipped when capturing with false.
    EXPECT_EQ(names, (std::vector<std::string>{"top.level", "top.db", "top.coeffs", "top.taps", "top.frac"}));
    EXPECT_EQ(m->m_values[0].m_intMin, -5);
    EXPECT_EQ(m->m_values[3].m_floats, (std::vector<double>{0.5, -1, 2, 1e-9}));
    EXPECT_TRUE(p.mGetModule(1)->m_values.empty());
    // Whole numbers in a float list are written with ".0", so -1 becomes -1.0, and the small 1e-9
    // keeps an exponent as 1e-09.
    EXPECT_EQ(p.mFormat().find("Gain1.top.taps = {0.5,-1.0,2.0,1e-09};"), p.mFormat().find("Gain1.top.taps"));
}

TEST_F(PresetApplyTest, SamplingRateQuestionAndChange)
{
    // Builds a new preset for each call that sets Gain2.level to 11, without going through text.
    // The temporary manager lives until the end of the statement that uses it.
    auto make = [&](int rate) {
        auto p = std::make_unique<CPresetMgr>("R", &layout);
        p->mSetAssumedSamplingRate(rate);
        p->mAddModule("Gain2");
        p->mGetModule(0)->mAddValue(CPresetValue("level", -1)).mSetInt(11, 0, 0);
        return p;
    };
    // Same rate: nothing asked, nothing changed.
    EXPECT_EQ(make(48000)->mApply(true, false), 0);
    EXPECT_TRUE(services.boxes.shown.empty());
    EXPECT_EQ(layout.rate, 48000);

    // Unsupported: No applies nothing.
    level2->m_intValue = 0;
    services.boxes.answers = {IDNO};
    // 44100 is not among 32000, 48000 and 96000, so the user is asked. Result 2 stands for a
    // declined apply, distinct from warnings (1) and errors (-1).
    EXPECT_EQ(make(44100)->mApply(true, false), 2);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].text,
              "The assumed sampling rate of this preset (44100) is not supported by the layout. Apply the preset "
              "anyway (with the current sampling rate)? ");
    EXPECT_EQ(level2->m_intValue, 0);
    EXPECT_EQ(services.host.depth, 0);
    // Yes applies with the layout's rate.
    services.boxes.answers = {IDYES};
    EXPECT_EQ(make(44100)->mApply(true, false), 0);
    EXPECT_EQ(level2->m_intValue, 11);
    EXPECT_EQ(layout.rate, 48000);

    // Supported: adopted, with a warning outside design mode only.
    services.output.mClearMessages();
    layout.log.clear();
    // The rate change writes a warning line, yet the result stays 0: it does not count as a
    // warning of the preset's values.
    EXPECT_EQ(make(96000)->mApply(true, false), 0);
    EXPECT_EQ(layout.rate, 96000);
    EXPECT_EQ(Texts(services.output, 1),
              std::vector<std::string>{"Preset R assumes a sampling rate different from the current assumed sampling "
                                       "rate (48000). Changing the assumed sampling rate to 96000."});
    // The rate is selected first and applied second, both before any module is touched, as they
    // are the first two log entries.
    EXPECT_EQ(layout.log[0], "select 96000");
    EXPECT_EQ(layout.log[1], "rate 96000");
    services.output.mClearMessages();
    layout.designMode = true;
    // The layout runs at 96000 from the step before, so 32000 is a real change, made here without
    // a message.
    EXPECT_EQ(make(32000)->mApply(false, false), 0);
    EXPECT_EQ(layout.rate, 32000);
    EXPECT_TRUE(Texts(services.output, 1).empty());
}

TEST_F(PresetApplyTest, QuietFlagDropsLinesButKeepsResults)
{
    CPresetMgr p("Q", &layout);
    p.mAddModule("Nobody");
    p.mSetAssumedSamplingRate(48000);
    // A global flag that would outlive this test and silence later ones, so it is set back below.
    // The check in between is an EXPECT, which carries on after a failure and lets the reset run.
    g_bQuietPresetMessages = true;
    EXPECT_EQ(p.mApply(false, false), -1);
    g_bQuietPresetMessages = false;
    EXPECT_TRUE(services.output.Lines().empty());
}

TEST_F(PresetApplyTest, DefaultPresetConflicts)
{
    CPresetMgr a("A", &layout), b("B", &layout), c("C", &layout);
    a.mAddModule("Mixer1");
    a.mAddModule("Gain1");
    b.mAddModule("Mixer1");
    c.mAddModule("Gain2");
    // True means the two presets share no module. The comparison goes by name alone: Mixer1 is not
    // an instance of this layout and still counts.
    EXPECT_TRUE(a.mCheckDefaultConflicts(c));
    EXPECT_FALSE(b.mCheckDefaultConflicts(a));
    // The message names the preset passed as the argument first, then the one the method was
    // called on.
    EXPECT_EQ(Texts(services.output, 1),
              std::vector<std::string>{"Warning: Module Mixer1 found in multiple default presets (A and B)"});
}

namespace {
// Writes each push into a list owned by the test, so the kind and order of control updates can be
// compared as text.
struct RecordingControl : IVariableControl {
    const char* cls;
    std::vector<std::string>* log;
    RecordingControl(const char* c, std::vector<std::string>* l) : cls(c), log(l) {}
    const char* mGetControlClass() const override { return cls; }
    bool mSetIntValue(int v) override
    {
        log->push_back("int " + std::to_string(v));
        return true;
    }
    // Only the index is passed, not the value, so the log can show which elements were refreshed
    // but not what they held.
    bool mRefreshElement(int i) override
    {
        log->push_back("element " + std::to_string(i));
        return true;
    }
};
}  // namespace

TEST_F(PresetApplyTest, ControlsFollowOnlyWithUpdateUI)
{
    std::vector<std::string> pushed;
    RecordingControl scalar("CCtrlMinMaxInt", &pushed), array("CDlgMinMaxArray", &pushed);
    level->mSetControl(&scalar);
    coeffs->mSetControl(&array);
    CPresetMgr p("P", &layout);
    p.mSetAssumedSamplingRate(48000);
    Load(p, "Gain1.level = 6; Gain1.coeffs = {1, 2, 3, 4, 5};");
    EXPECT_EQ(p.mApply(false, false), 0);
    // The values were applied, but with the first argument false no control hears of it.
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(p.mApply(true, false), 0);
    // The scalar gets its new value in one call, while the array is refreshed element by element
    // from 0 to 4.
    EXPECT_EQ(pushed, (std::vector<std::string>{"int 6", "element 0", "element 1", "element 2", "element 3",
                                                "element 4"}));
    // The controls are locals that die at the end of this body, while the variables live on in the
    // fixture. Detaching them leaves no variable pointing at a destroyed control.
    level->mSetControl(nullptr);
    coeffs->mSetControl(nullptr);
}
