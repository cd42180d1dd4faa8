// The automation methods on a system in one process: systems and sessions, the tool mode, the layout,
// module instances, wiring, presets, environment values, result texts, message groups, and the values
// a float variable refuses by every road.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/services/automationctx.h"
#include "platform/services/strutil.h"
#include "ztapp/automation/tests/automationtest.h"
#include "ztapp/model/presets/presetname.h"

namespace {

namespace fs = std::filesystem;

// The ground most of these tests stand on: a system whose layout has its pins and three modules,
// G1, G2 and Mix, at module indexes 0 to 2. The tests call the automation object as a script
// would, then look at the outcome twice, through the automation getters and directly in the model,
// the system manager, the frame, the boxes and the output window. Several tests count on exactly
// these three modules, such as those that expect index 3 for the next one or the text "the layout
// has 3", so a module added here changes their numbers.
class MethodsTest : public AutomationTest {
protected:
    // The base fixture goes first, because the steps after it use its model and services. A failed
    // ASSERT in here keeps the test body from running, so the tests need not check again that the
    // layout exists.
    void SetUp() override
    {
        AutomationTest::SetUp();
        ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));   // with its layout pins
        AddModule("Gain", "G1");
        AddModule("Gain", "G2", 500);
        AddModule("Mixer", "Mix", 700);
    }
    // Reads in binary so that a comparison sees the exact bytes. A file that cannot be opened
    // gives an empty string and no error, so the caller has to know that the file is there.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(MethodsTest, SaveToANewPathReopensWithItsLayout)
{
    const std::string other = tmp.path + "/Elsewhere/Other.zts";
    // The folder is made beforehand, so the save is tested on a new name in an existing folder.
    fs::create_directories(tmp.path + "/Elsewhere");
    // The second argument is the leave to overwrite. With 0 the call succeeds only where no system
    // file of that name exists yet. The layout file takes the same stem beside it, Other.ztl for
    // Other.zts, and the system is then called "Other".
    ASSERT_EQ(automation->SaveSystem(other, 0), S_OK) << svc.output.Text();
    EXPECT_TRUE(fs::exists(tmp.path + "/Elsewhere/Other.ztl"));
    EXPECT_FALSE(fs::exists(tmp.path + "/Demo.ztl"));   // nothing written under the old name
    EXPECT_EQ(sys.mGetSystemName(), "Other");

    // Not overwritten without leave; overwritten with it.
    const std::string before = ReadFile(other);
    // The content is compared with what was read before the call, since an error code alone would
    // not show a file that had been truncated before the refusal.
    EXPECT_EQ(automation->SaveSystem(other, 0), ZT_E_SYSTEM_EXISTS);
    EXPECT_EQ(ReadFile(other), before);
    EXPECT_EQ(automation->SaveSystem(other, 1), S_OK);
    // Neither ending leaves a file name: "/" ends at the folder, and "x/.." leads back to it.
    // Overwriting is allowed here, so the refusal can only come from the path itself.
    for (const char* bad : {"/", "x/.."})
        EXPECT_EQ(automation->SaveSystem(tmp.path + "/" + bad, 1), ZT_E_INVALID_PARAM) << bad;

    // The layout is emptied first, so the three modules counted after the open can only have come
    // from the files.
    model.mResetLayout();
    ASSERT_EQ(model.mGetModuleCount(), 0);
    ASSERT_EQ(automation->OpenSystem(other), S_OK) << svc.output.Text();
    std::int32_t count = 0;
    ASSERT_EQ(automation->GetModuleCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    std::string name, folder;
    std::int16_t mode = 0;
    // The last two outputs are not wanted, and null is passed for them.
    automation->GetSystemInfo(&name, &folder, &mode, nullptr, nullptr);
    EXPECT_EQ(name, "Other");
    EXPECT_EQ(folder, tmp.path + "/Elsewhere");

    // A system file that cannot be read: E_FAIL, and the reason in the output window, not in a box.
    std::ofstream(tmp.path + "/Broken.zts") << "not a system";
    // Cleared so that the text searched for below belongs to this open and not to the earlier
    // calls.
    svc.output.mClearMessages();
    EXPECT_EQ(automation->OpenSystem(tmp.path + "/Broken.zts"), E_FAIL);
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_NE(svc.output.Text().find("Error opening the Zenthra System."), std::string::npos) << svc.output.Text();
    EXPECT_EQ(automation->OpenSystem(""), ZT_E_INVALID_PARAM);
}

// A session is a platform file. A new one must be read completely before it replaces the bound
// one, so the test compares the bound file and the platform name after a row of failures, and then
// shows that a good file does replace them.
TEST_F(MethodsTest, ASessionThatCannotBeUsedLeavesThePlatformBound)
{
    const std::string platform = sys.mGetPlatformFile();
    // The element is never closed, so the file exists and can be opened but is not well-formed
    // XML.
    std::ofstream(tmp.path + "/bad.xml") << "<platform>";
    ::mkfifo((tmp.path + "/fifo.xml").c_str(), 0600);
    // Four ways to fail with one answer: malformed, absent, a FIFO and a directory. Opening a FIFO
    // for reading normally blocks until someone opens it for writing, so a loader that simply
    // opened the path would hang the test here instead of failing it.
    for (const std::string& bad : {tmp.path + "/bad.xml", tmp.path + "/missing.xml", tmp.path + "/fifo.xml", tmp.path})
        EXPECT_EQ(automation->SetActiveSession(bad), ZT_E_PLATFORM_PARSE) << bad;
    EXPECT_EQ(sys.mGetPlatformFile(), platform);
    // The name is checked besides the path, because an unchanged path would not show that the
    // platform's contents had been partly replaced.
    EXPECT_EQ(sys.mGetPlatformName(), "Koral Evaluation Board");
    std::string active;
    EXPECT_EQ(automation->GetActiveSession(&active), S_OK);
    EXPECT_EQ(active, platform);

    const std::string greywing = LayoutSourceDir() + "/designer/Designer/Platforms/GreywingEval/GreywingEval.xml";
    EXPECT_EQ(automation->SetActiveSession(greywing), S_OK);
    EXPECT_EQ(automation->GetActiveSession(&active), S_OK);
    EXPECT_EQ(active, greywing);
    // The path is set behind the automation's back to a file that does not exist. The getter then
    // answers E_POINTER, yet still hands out the path, so a caller can tell which file is meant.
    sys.mSetPlatformFile(tmp.path + "/missing.xml");
    EXPECT_EQ(automation->GetActiveSession(&active), E_POINTER);
    EXPECT_EQ(active, tmp.path + "/missing.xml");
}

TEST_F(MethodsTest, AddedModulesAreAddressedByTheIndexTheIndexMethodsUse)
{
    // Without pins in the layout, an index over all components and an index over modules only
    // would be equal, and the test could not tell them apart.
    ASSERT_GT(model.mGetInputPinCount(), 0);   // layout pins are components too
    std::string name, second;
    // The start value is neither a valid index nor the -1 that a failed call writes, so an output
    // left untouched would show.
    std::int32_t index = -5;
    ASSERT_EQ(automation->AddModuleToLayout(0, "Delay", 40, 60, &name, &index), S_OK);
    // The fixture's modules hold 0 to 2, so the first module added gets 3, whatever number of
    // layout pins there is.
    EXPECT_EQ(index, 3);
    std::string at;
    std::string cls, label, version;
    std::int16_t status = 0;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    // Takes the returned index back to the index method: it must name the same instance that the
    // add call reported, or a script would go on to work with the wrong module.
    ASSERT_EQ(automation->GetModuleInfoByIndex(index, &at, &cls, &label, &status, &version, &a, &b, &c, &d), S_OK);
    EXPECT_EQ(at, name);
    EXPECT_EQ(cls, "Delay");
    std::int32_t x = 0, y = 0;
    ASSERT_EQ(automation->GetModuleOnScreenLocation(0, name, &x, &y), S_OK);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);
    ASSERT_EQ(automation->AddModuleToLayout(0, "Delay", 80, 60, &second, &index), S_OK);
    EXPECT_NE(second, name);   // a unique name
    EXPECT_EQ(index, 4);

    // Index 3 is the first Delay. With it gone the second moves down from 4 to 3, which leaves
    // four modules at 0 to 3 and makes 4 an index out of range in the calls below. A script that
    // removes several modules has to allow for this shift.
    EXPECT_EQ(automation->RemoveModuleFromLayout(0, 3), S_OK);
    CZtBaseSymbol* found = nullptr;
    EXPECT_EQ(model.mFindModule(name, &found), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mFindModule(second, &found), S_OK);
    EXPECT_EQ(automation->RemoveModuleFromLayout(0, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->RemoveModuleFromLayout(0, -1), ZT_E_INVALID_PARAM);

    // An unknown module class answers E_FAIL and sets the index to -1, so the index of the earlier
    // add is not left standing in the caller's variable.
    EXPECT_EQ(automation->AddModuleToLayout(0, "NoSuchModule", 0, 0, &name, &index), E_FAIL);
    EXPECT_EQ(index, -1);
    // An empty system name is what counts as no open system. The modules are still in the model
    // and index 0 would be valid, so the answer shows that the system is asked for as well as the
    // index.
    sys.mSetSystemName("");
    EXPECT_EQ(automation->RemoveModuleFromLayout(0, 0), ZT_E_NO_SYSTEM);
}

TEST_F(MethodsTest, WiringStatusPinCountsAndNames)
{
    // The destination comes first, then the source: input pin 0 of G2 is fed by output pin 0 of
    // G1.
    EXPECT_EQ(automation->WireModulesInLayout(0, "G2", 0, "G1", 0), S_OK);
    std::int16_t count = -1;
    std::vector<std::string> names;
    std::vector<std::int16_t> pins;
    // Asked from the source's side: the lists hold the modules and input pins that output pin 0 of
    // G1 feeds, one entry per wire, with the same position in both lists.
    ASSERT_EQ(automation->GetModuleWiringInfo(0, "G1", 0, &count, &names, &pins), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(names, std::vector<std::string>{"G2"});
    EXPECT_EQ(pins, std::vector<std::int16_t>{0});
    // The fields are grouped as two names and then two pins, while the call takes name and pin in
    // turn, so the loop puts them in order. The first row relies on the wire made above still
    // being there: G2's input 0 is taken, even for the same source.
    const struct {
        const char *dest, *source;
        std::int16_t destPin, sourcePin;
        HRESULT hr;
    } refused[] = {
        {"G2", "G1", 0, 0, ZT_E_PORT_CONNECTED}, {"Nope", "G1", 0, 0, ZT_E_VARIABLE_NAME},
        {"G2", "G1", 0, 5, ZT_E_PORT_NOT_FOUND}, {"Mix", "G1", -1, 0, ZT_E_PORT_NOT_FOUND},
    };
    for (const auto& c : refused)
        EXPECT_EQ(automation->WireModulesInLayout(0, c.dest, c.destPin, c.source, c.sourcePin), c.hr) << c.dest;
    EXPECT_EQ(automation->UnwireModuleInLayout(0, "G2", 0, "G1", 0), S_OK);
    // With the last wire gone the call is a failure, not a success with an empty list, but it
    // still writes the count as 0.
    EXPECT_EQ(automation->GetModuleWiringInfo(0, "G1", 0, &count, &names, &pins), ZT_E_PORT_NOT_CONNECTED);
    EXPECT_EQ(count, 0);

    // The pointer is kept to the end of the test. The rename below changes this same object, which
    // is how its new name can be read through g1.
    CZtBaseSymbol* g1 = nullptr;
    model.mFindModule("G1", &g1);
    EXPECT_EQ(automation->SetModuleStatus("G1", 2), S_OK);
    EXPECT_EQ(g1->mGetModuleStatus(), 2);
    // The statuses run from 0 to 3, so 4 is the first value past them.
    EXPECT_EQ(automation->SetModuleStatus("G1", 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->SetModuleStatus("Nope", 1), ZT_E_INSTANCE_NAME);

    CZtBaseSymbol* mix = nullptr;
    model.mFindModule("Mix", &mix);
    EXPECT_EQ(automation->SetModuleIOPinCount(0, "Mix", 0, 4, 0, -1, 0, 0), S_OK);
    EXPECT_EQ(mix->mGetNumberOfInputs(), 4);
    // The input group of Mix takes 2 to 8 pins. 9 and 1 lie just outside on either side, and -1
    // checks that a negative count is refused as well. After the refusals the count must still be
    // the 4 set before.
    for (std::int16_t bad : {9, 1, -1})
        EXPECT_EQ(automation->SetModuleIOPinCount(0, "Mix", 0, bad, 0, -1, 0, 0), ZT_E_INVALID_PARAM) << bad;
    EXPECT_EQ(mix->mGetNumberOfInputs(), 4);

    // A new name must be a C identifier, so it cannot start with a digit, and no other instance
    // may have it. An instance's own name does not count as taken, so giving G1 the name G1
    // succeeds.
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "1abc"), E_FAIL);
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "G2"), E_FAIL);
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "G1"), S_OK);
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "Front"), S_OK);
    EXPECT_EQ(g1->mGetInstanceName(), "Front");
}

TEST_F(MethodsTest, VariableDescriptionsAndSingleElements)
{
    std::string name;
    std::int32_t type = -1, size = -1;
    double lo = -1, hi = -1, v = -1;
    // By index the variable comes back under its short name, "gain", while the calls that take a
    // name want the path with "top." in front. Type 1 is the float gain, and type 0 is the mute
    // asked for below.
    ASSERT_EQ(automation->GetVariableInfoByIndex("G1", 0, 1, &name, &type, &lo, &hi), S_OK);
    EXPECT_EQ(name, "gain");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(hi, 4.0);
    ASSERT_EQ(automation->GetVariableInfoByName("G1", "top.mute", &type, &lo, &hi), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(automation->GetVariableInfoByName("G1", "top.none", &type, &lo, &hi), ZT_E_VARIABLE_NAME);
    ASSERT_EQ(automation->GetVariableArraySize("Mix", "top.gains", &size), S_OK);
    EXPECT_EQ(size, 2);
    // The setter takes value, index, mode and the getter index, mode. Here both ones look alike:
    // the first is element 1, the second the mode for the design value. 0.25 has an exact binary
    // form, so it can be compared for equality after a trip through a float.
    EXPECT_EQ(automation->SetVariableArrayElement("Mix", "top.gains", 0.25, 1, 1), S_OK);
    ASSERT_EQ(automation->GetVariableArrayElement("Mix", "top.gains", 1, 1, &v), S_OK);
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(automation->SetVariableArrayElement("Mix", "top.gains", std::nan(""), 1, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->SetVariableArrayElement("Nope", "top.gains", 0.5, 0, 1), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(automation->GetVariableArrayElement("Nope", "top.gains", 0, 1, &v), ZT_E_INSTANCE_NAME);
    // The array has two elements, so index 2 is one past the end. The code is the one for a
    // variable name because its text covers name or index.
    EXPECT_EQ(automation->GetVariableArrayElement("Mix", "top.gains", 2, 1, &v), ZT_E_VARIABLE_NAME);
}

TEST_F(MethodsTest, ToolModesChangeOnlyBetweenDesignAndTuning)
{
    // The fixture is already in design mode. Asking for the current mode is a success and no
    // change, while the modes 2 and 0 are refused and leave mode 1 in place.
    EXPECT_EQ(automation->SetToolMode(1), S_OK);
    EXPECT_EQ(automation->SetToolMode(2), ZT_E_TOOL_MODE);
    EXPECT_EQ(automation->SetToolMode(0), ZT_E_TOOL_MODE);
    EXPECT_EQ(svc.frame.toolMode, 1);

    // No development environment to look the symbols up in: the lookup fails, design mode stays.
    zt::devenv::InprocState state = env->State();
    // The state is fetched whole, changed in one field and put back, so the rest of the
    // environment stays as the fixture set it. It is set running again below, because EnterTuning
    // needs the symbols to be found.
    state.running = false;
    env->SetState(state);
    EXPECT_EQ(automation->SetToolMode(3), ZT_E_SYMBOL_LOOKUP);
    EXPECT_EQ(svc.frame.toolMode, 1);
    state.running = true;
    env->SetState(state);

    EnterTuning();
    EXPECT_EQ(svc.frame.toolMode, 3);
    EXPECT_TRUE(sys.mIsTuningActive());
    EXPECT_EQ(automation->SetToolMode(2), ZT_E_TOOL_MODE);
    // Leaving tuning has to undo what entering did: the link is closed and the tuning library
    // unloaded, not just the mode number changed.
    EXPECT_EQ(automation->SetToolMode(1), S_OK);
    EXPECT_EQ(svc.frame.toolMode, 1);
    EXPECT_FALSE(tuning->mIsTuningLinkOpen());
    EXPECT_FALSE(tuning->mIsLibraryLoaded());

    sys.mSetSystemName("");
    EXPECT_EQ(automation->SetToolMode(3), ZT_E_NO_SYSTEM);
}

TEST_F(MethodsTest, ATuningModeThatCouldNotBeEnteredIsAFailure)
{
    UsePlatform(false, 2, 2, {32}, "zt_tuning_spi.dll");   // a library the program cannot load here
    // The test fixes no particular error code here, only that the call is a failure, that the mode
    // stays at design and that no box appears. The code is printed in hex should the check fail.
    const HRESULT hr = automation->SetToolMode(3);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(svc.frame.toolMode, 1);
    EXPECT_TRUE(svc.boxes.shown.empty());   // the reason went to the output window
}

TEST_F(MethodsTest, EnvironmentValues)
{
    double v = -1;
    // Id 2 is the tick size. It is compared with the model's own value, so the test does not
    // depend on the platform's default.
    ASSERT_EQ(automation->GetEnvVariable(2, &v), S_OK);
    EXPECT_EQ(v, model.mGetTickSize());
    EXPECT_EQ(automation->SetEnvVariable(2, 64), S_OK);
    ASSERT_EQ(automation->GetEnvVariable(2, &v), S_OK);
    EXPECT_EQ(v, 64);
    // The values chosen fail in different ways: a whole number the platform does not offer, a NaN,
    // finite doubles far beyond any integer type on both sides, and an id whose value is refused.
    // None of them may disturb the 64 set above.
    const struct {
        std::int16_t id;
        double value;
        HRESULT hr;
    } refused[] = {
        {2, 5, ZT_E_INVALID_PARAM},   // not a tick size of the platform
        {2, std::numeric_limits<double>::quiet_NaN(), ZT_E_INVALID_PARAM},
        {1, 1e300, ZT_E_INVALID_PARAM},
        {1, -1e300, ZT_E_INVALID_PARAM},
        {3, 48000, ZT_E_INVALID_PARAM},
    };
    for (const auto& c : refused)
        EXPECT_EQ(automation->SetEnvVariable(c.id, c.value), c.hr) << c.id << " " << c.value;
    EXPECT_EQ(model.mGetTickSize(), 64);
    // Unknown ids, 13 among them, are an invalid parameter (a failure), with the value 0.
    for (std::int16_t id : {13, 0, 15, -1}) {
        // Set to something other than 0 before each call, so that the 0 found afterwards was
        // written by the call and is not a leftover.
        v = 7;
        EXPECT_EQ(automation->GetEnvVariable(id, &v), ZT_E_INVALID_PARAM) << id;
        EXPECT_EQ(v, 0) << id;
    }
    ASSERT_EQ(automation->GetEnvVariable(14, &v), S_OK);
    EXPECT_EQ(v, 0);   // the floating-point family
    // The mode is put straight into the frame, since SetToolMode does not enter mode 2. In it even
    // reading a value is refused, not only setting one.
    svc.frame.toolMode = 2;
    EXPECT_EQ(automation->GetEnvVariable(2, &v), ZT_E_TOOL_MODE);
    EXPECT_EQ(automation->SetEnvVariable(2, 32), ZT_E_TOOL_MODE);
}

TEST_F(MethodsTest, LayoutsAndLayoutPins)
{
    std::int32_t ins = -1, outs = -1;
    std::string inNames, outNames;
    ASSERT_EQ(automation->GetLayoutIOPinInfo(0, &ins, &inNames, &outs, &outNames), S_OK);
    EXPECT_EQ(ins, 4);
    EXPECT_EQ(outs, 2);
    // The names come in one string with a tab after each one, the last included. Splitting at tabs
    // therefore gives an empty piece at the end, which is not a pin.
    EXPECT_EQ(inNames, "Analog In L\tAnalog In R\tSPDIF In L\tSPDIF In R\t");
    EXPECT_EQ(outNames, "Analog Out L\tAnalog Out R\t");
    // A system has one layout, index 0. For any other the call fails but still resets the count to
    // 0, so the 4 of the call before does not remain.
    EXPECT_EQ(automation->GetLayoutIOPinInfo(1, &ins, &inNames, &outs, &outNames), E_FAIL);
    EXPECT_EQ(ins, 0);
    // A null output pointer is answered with a failure and must not be written through.
    EXPECT_EQ(automation->GetLayoutIOPinInfo(0, nullptr, &inNames, &outs, &outNames), E_FAIL);

    std::int16_t n = 0, index = -1;
    EXPECT_EQ(automation->GetLayoutCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    std::string name;
    EXPECT_EQ(automation->GetActiveLayout(&name, &index), S_OK);
    EXPECT_EQ(name, "Demo");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(automation->SetActiveLayout(0), S_OK);
    EXPECT_EQ(automation->SetActiveLayout(1), ZT_E_INVALID_PARAM);
    sys.mSetSystemName("");
    EXPECT_EQ(automation->GetActiveLayout(&name, &index), ZT_E_NO_SYSTEM);
    EXPECT_EQ(automation->SetActiveLayout(0), ZT_E_NO_SYSTEM);
}

TEST_F(MethodsTest, Presets)
{
    // The modules are listed with tabs between them. A tab after the last is accepted here, and so
    // is a list without one, as in the calls with just "G1" below. The two flags come back from
    // GetPresetAttributes in the order given, here 1 and 0.
    EXPECT_EQ(automation->CreatePreset(0, "G1\tMix\t", 1, 0, "Warm"), S_OK);
    std::string list;
    ASSERT_EQ(automation->GetPresetList(0, &list), S_OK);
    EXPECT_EQ(list, "Warm\t");
    // Neither flag can be 9, so the checks below prove that both were written.
    std::uint8_t def = 9, build = 9;
    ASSERT_EQ(automation->GetPresetAttributes(0, "Warm", &def, &build), S_OK);
    EXPECT_EQ(def, 1);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(automation->SetPresetAttributes(0, "Warm", 0, 1), S_OK);
    ASSERT_EQ(automation->GetPresetAttributes(0, "Warm", &def, &build), S_OK);
    EXPECT_EQ(def, 0);
    EXPECT_EQ(build, 1);
    EXPECT_EQ(automation->ApplyPreset(0, "Warm"), S_OK);
    // A preset name follows the same rule as an instance name as far as a leading digit goes: it
    // is refused.
    EXPECT_EQ(automation->CreatePreset(0, "G1", 0, 0, "1bad"), ZT_E_INVALID_PARAM);
    // The longest name whose file ("<name>.txt") can exist, and one more character, which is refused
    // before anything is made of it.
    const std::string longest(kMaxPresetNameLength, 'p');
    EXPECT_EQ(automation->CreatePreset(0, "G1", 0, 0, longest), S_OK);
    EXPECT_EQ(automation->CreatePreset(0, "G1", 0, 0, longest + "p"), ZT_E_INVALID_PARAM);
    ASSERT_EQ(automation->GetPresetList(0, &list), S_OK);
    // Upper case sorts before lower case here: "W" has a lower character code than "p". An order
    // that ignored case would put the long name first.
    EXPECT_EQ(list, "Warm\t" + longest + "\t");   // by name, as a reopened system lists them
    EXPECT_EQ(automation->DeletePreset(0, longest), S_OK);
    // The list names an instance that does not exist, so no preset is made. The empty list at the
    // end confirms that "Cold" left nothing behind.
    EXPECT_EQ(automation->CreatePreset(0, "Nope", 0, 0, "Cold"), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(automation->DeletePreset(0, "Warm"), S_OK);
    ASSERT_EQ(automation->GetPresetList(0, &list), S_OK);
    EXPECT_EQ(list, "");
}

TEST_F(MethodsTest, CreateGenerateAndCloseSystems)
{
    // The test's host decides how generating ends: 0 makes the call answer E_FAIL and 1 makes it
    // answer S_OK.
    host.generateResult = 0;
    EXPECT_EQ(automation->GenerateCode(), E_FAIL);
    host.generateResult = 1;
    EXPECT_EQ(automation->GenerateCode(), S_OK);

    // A modified system closes without a question and without being saved.
    model.SetModifiedFlag(true);
    ASSERT_EQ(automation->CloseSystem(), S_OK);
    // The fixture's system was never saved, so a layout file under its name could only have been
    // written by the close.
    EXPECT_FALSE(fs::exists(tmp.path + "/Demo.ztl"));
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_EQ(sys.mGetSystemName(), "");
    // The frame's step after the close is the last thing the host hears, so it runs when the
    // system is already gone.
    EXPECT_EQ(host.log.back(), "mAfterSystemClosed");
    EXPECT_EQ(automation->GenerateCode(), ZT_E_NO_SYSTEM);
    EXPECT_EQ(automation->BeginMessage(0), ZT_E_NO_SYSTEM);

    // Creating a system works from the state with none open, and gives it the name "NewSystem" and
    // design mode.
    ASSERT_EQ(automation->CreateSystem(), S_OK);
    std::string name, folder;
    std::int16_t mode = 0;
    automation->GetSystemInfo(&name, &folder, &mode, nullptr, nullptr);
    EXPECT_EQ(name, "NewSystem");
    EXPECT_EQ(mode, 1);
}

// A step of a script's close that throws is caught there: the user is told in the Output window (no box
// is shown), the script is answered what the close had answered when the step threw, and asking why
// gives the same words.
TEST_F(MethodsTest, AFaultWhileClosingIsToldAndTheCloseAnswersAsItWas)
{
    // Behaves like the recording host except that closing the link throws. It is declared before
    // the table because the first case's function refers to it.
    struct LinkThatThrowsOnClose : RecordingTuningHost {
        void mCloseTuningLink() override { throw std::runtime_error("the link went away"); }
    } brokenLink;
    // The real host is kept here so that switching the fault off can put it back. Left in place,
    // the global would point at a local object after the test.
    ITuningHost* const tuningHost = g_pTuningHost;
    // The function is called with true to put the fault in and with false to take it out, so one
    // loop can serve faults that sit in quite different places.
    struct Case {
        const char* where;
        std::function<void(bool)> fault;   // on, then off
        HRESULT hr;
        const char* description;
    };
    // The two steps differ in what has been reached. A throw inside the system manager's close
    // leaves the close unfinished and the answer is E_FAIL; a throw in the frame's step comes
    // after a close that had succeeded, so the answer stays S_OK. The second throws an int, which
    // no handler for std::exception would catch.
    const Case cases[] = {
        {"inside the system manager's close", [&](bool on) { g_pTuningHost = on ? &brokenLink : tuningHost; }, E_FAIL,
         "Error : Exception occured while closing the system"},
        {"in the frame's step after it",
         [&](bool on) { host.afterSystemClosed = on ? std::function<void()>([] { throw 42; }) : nullptr; }, S_OK,
         "Operation completed successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Each round needs an open system to close. The second round also shows that a system can
        // be created after the first round's close has failed.
        ASSERT_EQ(automation->CreateSystem(), S_OK) << svc.output.Text();
        svc.output.mClearMessages();
        c.fault(true);
        // S_FALSE is expected by neither case, so if the call threw and assigned nothing, the
        // comparison below would fail.
        HRESULT hr = S_FALSE;
        EXPECT_NO_THROW(hr = automation->CloseSystem());
        // Taken out before the checks. EXPECT_NO_THROW swallows an exception and lets the test go
        // on, so this line is reached even if the close did throw.
        c.fault(false);
        EXPECT_EQ(hr, c.hr);
        // The flag must be down again on the way out through an exception too, since it is a
        // global that outlives the call.
        EXPECT_FALSE(g_bAutomationCall);
        EXPECT_TRUE(svc.boxes.shown.empty());
        // With no lines at all, back() would be undefined. The substitute has an empty text and
        // kind -1, so a missing message shows up as a failed comparison.
        const CRWStatusWnd::Line last =
            svc.output.Lines().empty() ? CRWStatusWnd::Line{"", -1} : svc.output.Lines().back();
        EXPECT_EQ(last.text, "Exception occured while closing the system");
        EXPECT_EQ(last.kind, CRWStatusWnd::kError);
        std::string why;
        automation->GetErrorDescription(hr, &why);
        EXPECT_EQ(why, c.description);
    }
    // Out of memory is no step's fault: it goes on to the bus, which answers it as such.
    ASSERT_EQ(automation->CreateSystem(), S_OK);
    // Unlike the faults above this one has to leave CloseSystem, and the flag must still be
    // cleared on that path.
    host.afterSystemClosed = [] { throw std::bad_alloc(); };
    EXPECT_THROW(automation->CloseSystem(), std::bad_alloc);
    host.afterSystemClosed = nullptr;
    EXPECT_FALSE(g_bAutomationCall);
}

TEST_F(MethodsTest, MessageGroupsNestAndReportTheirFailures)
{
    EnterTuning();
    std::int32_t open = -1;
    // Two groups are opened, one inside the other. The first EndMessage closes the inner one and
    // leaves a count of 1, and the second brings it to 0.
    EXPECT_EQ(automation->BeginMessage(1), S_OK);
    EXPECT_EQ(automation->BeginMessage(0), S_OK);
    EXPECT_EQ(automation->EndMessage(), S_OK);
    EXPECT_EQ(automation->GetOpenAtomicSectionCount(&open), S_OK);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(automation->EndMessage(), S_OK);
    EXPECT_EQ(automation->GetOpenAtomicSectionCount(&open), S_OK);
    EXPECT_EQ(open, 0);
    // A group whose writes cannot be sent says so when it closes (the question a user would get is
    // answered Cancel, silently).
    EXPECT_EQ(automation->BeginMessage(0), S_OK);
    // Inside an open group the write is only collected, so it answers S_OK. The environment is
    // stopped after it and before EndMessage, which puts the failure at the moment of sending.
    EXPECT_EQ(automation->SetVariableValue("G1", "top.gain", 0.5, 0), S_OK);
    zt::devenv::InprocState state = env->State();
    state.running = false;
    env->SetState(state);
    EXPECT_TRUE(FAILED(automation->EndMessage()));
    EXPECT_TRUE(svc.boxes.shown.empty());
}

// A failure that has no code of its own answers E_FAIL; the script asks why and is told the file and
// the reason, until the next call.
TEST_F(MethodsTest, AFailureWithoutACodeOfItsOwnIsDescribed)
{
    const std::string system = tmp.path + "/Described.zts";
    // Saving under this path puts a file on disk and also makes it the current one, which the save
    // with an empty path below goes back to.
    ASSERT_EQ(automation->SaveSystem(system, 1), S_OK) << svc.output.Text();
    std::string text;

    // The system file is read-only: the save is refused, and says which file and why.
    ASSERT_EQ(::chmod(system.c_str(), 0444), 0);
    // An empty path means the system's present file, here Described.zts. The leave to overwrite is
    // given, so what stops the save is the file's read-only mode.
    EXPECT_EQ(automation->SaveSystem("", 1), E_FAIL);
    ASSERT_EQ(automation->GetErrorDescription(E_FAIL, &text), S_OK);
    EXPECT_NE(text.find("Described.zts"), std::string::npos) << text;
    EXPECT_NE(text.find("read-only"), std::string::npos) << text;
    // Asking for the description is not itself a call that replaces the remembered reason, so a
    // script may ask more than once.
    ASSERT_EQ(automation->GetErrorDescription(E_FAIL, &text), S_OK);   // asked again: the same answer
    EXPECT_NE(text.find("read-only"), std::string::npos) << text;
    ::chmod(system.c_str(), 0644);

    // A damaged system file and a missing one.
    std::ofstream(tmp.path + "/Damaged.zts", std::ios::binary) << std::string("\x0B" "CProjectMgr\xD0\x07\x00\x00\x05", 17);
    EXPECT_EQ(automation->OpenSystem(tmp.path + "/Damaged.zts"), E_FAIL);
    automation->GetErrorDescription(E_FAIL, &text);
    EXPECT_NE(text.find("Damaged.zts is damaged"), std::string::npos) << text;
    EXPECT_EQ(automation->OpenSystem(tmp.path + "/Missing.zts"), E_FAIL);
    automation->GetErrorDescription(E_FAIL, &text);
    EXPECT_NE(text.find("Missing.zts: No such file"), std::string::npos) << text;

    // A code of the program's own keeps its text, the reason after it, and only for that code; a call
    // that succeeds forgets the last reason.
    EXPECT_EQ(automation->OpenSystem(""), ZT_E_INVALID_PARAM);
    // The reason is put in brackets after the code's own text. E_FAIL has no text of its own, so
    // there the reason follows "Error : " directly.
    automation->GetErrorDescription(ZT_E_INVALID_PARAM, &text);
    EXPECT_EQ(text, "Error : Invalid parameter (no path was given)");
    // The remembered reason belongs to the code that was answered last. Asked about a different
    // code, the call gives that code's plain text, or the reason would be pinned on the wrong
    // error.
    automation->GetErrorDescription(ZT_E_INSTANCE_NAME, &text);
    EXPECT_EQ(text, "Error : Invalid module instance name");
    // This success clears the reason. E_FAIL then falls back to "Unknown error code", and the
    // invalid parameter text loses its brackets.
    ASSERT_EQ(automation->OpenSystem(system), S_OK) << svc.output.Text();
    automation->GetErrorDescription(E_FAIL, &text);
    EXPECT_EQ(text, "Error : Unknown error code");
    automation->GetErrorDescription(ZT_E_INVALID_PARAM, &text);
    EXPECT_EQ(text, "Error : Invalid parameter");
}

// Every method that names a module instance, given one the layout does not have, answers its own code
// and says which name it did not find, and where; so do the other names, indexes and arguments a call
// can get wrong. The description follows the code's own text, or stands alone for E_FAIL.
TEST_F(MethodsTest, EveryFailedCallSaysWhatItDidNotFind)
{
    // One reason, three expected forms: alone after "Error : " for E_FAIL, and in brackets after
    // the text of the instance code or of the variable code. Which of the three a method answers
    // differs from method to method and is part of what the table fixes.
    const std::string nope = "no module instance named \"Nope\" in the layout";
    const std::string noInstance = "Error : Invalid module instance name (" + nope + ")";
    const std::string noVariable = "Error : Invalid module variable name or index (" + nope + ")";
    // Places for the outputs, shared by the rows. Their contents are not checked, so it does not
    // matter that a row overwrites another's, or that one row passes the same variable twice.
    std::string s1, s2, s3;
    std::int16_t n2 = 0;
    std::int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    std::uint8_t u1 = 0;
    double d1 = 0, d2 = 0;
    std::vector<double> ds;
    std::vector<std::string> ss;
    std::vector<std::int16_t> ns;
    // The call is held as a function and run in the loop, not while the table is built. Only the
    // last failure's reason is remembered, so each call has to be followed by its own question
    // before the next one is made.
    struct Row {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT hr;
        std::string description;
    };
    // The rows run in order on one system, and a later row may count on what an earlier one left
    // alone: three modules, two elements in Mix's gains, G1 not wired, no presets, design mode. A
    // new row should therefore be a call that is refused and changes nothing.
    const Row rows[] = {
        // ---- a module instance that is not there, in every method that names one
        {"GetModuleInfoByName",
         [&] { return automation->GetModuleInfoByName("Nope", &s1, &s2, &n2, &s3, &i1, &i2, &i3, &i4); }, E_FAIL,
         "Error : " + nope},
        {"GetModuleInputGroupInfo",
         [&] { return automation->GetModuleInputGroupInfo("Nope", 0, &s1, &i1, &i2, &i3, &i4, &u1); },
         ZT_E_INSTANCE_NAME, noInstance},
        {"GetModuleOutputGroupInfo",
         [&] { return automation->GetModuleOutputGroupInfo("Nope", 0, &s1, &i1, &i2, &i3, &i4, &u1); },
         ZT_E_INSTANCE_NAME, noInstance},
        {"SetModuleStatus", [&] { return automation->SetModuleStatus("Nope", 1); }, ZT_E_INSTANCE_NAME, noInstance},
        {"WireModulesInLayout (source)", [&] { return automation->WireModulesInLayout(0, "G2", 0, "Nope", 0); },
         ZT_E_VARIABLE_NAME, noVariable},
        {"UnwireModuleInLayout (destination)",
         [&] { return automation->UnwireModuleInLayout(0, "Nope", 0, "G1", 0); }, ZT_E_VARIABLE_NAME, noVariable},
        {"GetModuleWiringInfo", [&] { return automation->GetModuleWiringInfo(0, "Nope", 0, &n2, &ss, &ns); },
         ZT_E_INSTANCE_NAME, noInstance},
        {"GetModuleOnScreenLocation", [&] { return automation->GetModuleOnScreenLocation(0, "Nope", &i1, &i2); },
         ZT_E_INSTANCE_NAME, noInstance},
        {"GetVariableInfoByIndex",
         [&] { return automation->GetVariableInfoByIndex("Nope", 0, 1, &s1, &i1, &d1, &d2); }, ZT_E_INSTANCE_NAME,
         noInstance},
        {"GetVariableInfoByName",
         [&] { return automation->GetVariableInfoByName("Nope", "top.gain", &i1, &d1, &d2); }, ZT_E_INSTANCE_NAME,
         noInstance},
        {"GetVariableValue", [&] { return automation->GetVariableValue("Nope", "top.gain", 1, &d1); }, E_FAIL,
         "Error : " + nope},
        {"GetVariableArraySize", [&] { return automation->GetVariableArraySize("Nope", "top.gains", &i1); },
         ZT_E_VARIABLE_NAME, noVariable},
        {"GetVariableArrayElement",
         [&] { return automation->GetVariableArrayElement("Nope", "top.gains", 0, 1, &d1); }, ZT_E_INSTANCE_NAME,
         noInstance},
        {"GetVariableArray", [&] { return automation->GetVariableArray("Nope", "top.gains", 0, 1, 1, 0, &ds); },
         ZT_E_VARIABLE_NAME, noVariable},
        {"SetVariableValue", [&] { return automation->SetVariableValue("Nope", "top.gain", 0.5, 1); }, E_FAIL,
         "Error : " + nope},
        {"SetVariableRange", [&] { return automation->SetVariableRange("Nope", "top.gain", 0, 1); }, E_FAIL,
         "Error : " + nope},
        {"SetVariableArrayElement",
         [&] { return automation->SetVariableArrayElement("Nope", "top.gains", 0.5, 0, 1); }, ZT_E_INSTANCE_NAME,
         noInstance},
        {"SetVariableArray",
         [&] { return automation->SetVariableArray("Nope", "top.gains", 0, 1, Values({0.5}), 1); }, E_FAIL,
         "Error : " + nope},
        {"CreatePreset (second of the list)",
         [&] { return automation->CreatePreset(0, "G1\tNope\t", 0, 0, "Cold"); }, ZT_E_INSTANCE_NAME, noInstance},
        {"SetModuleIOPinCount", [&] { return automation->SetModuleIOPinCount(0, "Nope", 0, 3, 0, -1, 0, 0); },
         ZT_E_INSTANCE_NAME, noInstance},
        {"SetModuleInstanceName", [&] { return automation->SetModuleInstanceName(0, "Nope", "Other"); },
         ZT_E_INSTANCE_NAME, noInstance},

        // ---- a variable, an index, a mode, a layout, a preset or a value that is not there or not taken
        {"GetVariableValue (variable)", [&] { return automation->GetVariableValue("G1", "top.none", 1, &d1); },
         E_FAIL, "Error : no variable \"top.none\" in module instance \"G1\""},
        {"SetVariableValue (variable)", [&] { return automation->SetVariableValue("G1", "top.none", 0.5, 1); },
         E_FAIL, "Error : no settable variable \"top.none\" in module instance \"G1\""},
        {"GetVariableInfoByName (variable)",
         [&] { return automation->GetVariableInfoByName("G1", "top.none", &i1, &d1, &d2); }, ZT_E_VARIABLE_NAME,
         "Error : Invalid module variable name or index (no variable \"top.none\" in module instance \"G1\")"},
        {"GetVariableValue (mode)", [&] { return automation->GetVariableValue("G1", "top.gain", 2, &d1); }, E_FAIL,
         "Error : access mode 2 names no value: 0 is the value on the DSP, 1 the design value"},
        {"GetVariableArrayElement (index)",
         [&] { return automation->GetVariableArrayElement("Mix", "top.gains", 2, 1, &d1); }, ZT_E_VARIABLE_NAME,
         "Error : Invalid module variable name or index (variable \"top.gains\" of module instance \"Mix\" has no "
         "element 2: it has 2)"},
        {"GetVariableArray (elements)",
         [&] { return automation->GetVariableArray("Mix", "top.gains", 1, 2, 1, 0, &ds); }, E_FAIL,
         "Error : start 1 and count 2 name elements that variable \"top.gains\" of module instance \"Mix\" does "
         "not have: it has 2"},
        {"GetVariableArraySize (no array)",
         [&] { return automation->GetVariableArraySize("G1", "top.gain", &i1); }, ZT_E_VARIABLE_NAME,
         "Error : Invalid module variable name or index (variable \"top.gain\" of module instance \"G1\" is no "
         "array)"},
        {"GetVariableInfoByIndex (index)",
         [&] { return automation->GetVariableInfoByIndex("G1", 99, 1, &s1, &i1, &d1, &d2); }, ZT_E_VARIABLE_NAME,
         "Error : Invalid module variable name or index (module instance \"G1\" has no settable variable at index "
         "99: it has 3)"},
        {"SetVariableRange (bounds)", [&] { return automation->SetVariableRange("G1", "top.gain", 2, 2); }, E_FAIL,
         "Error : the maximum 2 is not above the minimum 2"},
        {"GetModuleInfoByIndex", [&] { return automation->GetModuleInfoByIndex(99, &s1, &s1, &s2, &n2, &s3, &i1,
                                                                               &i2, &i3, &i4); },
         ZT_E_INSTANCE_NAME, "Error : Invalid module instance name (no module instance at index 99: the layout has 3)"},
        {"GetModuleInputGroupInfo (group)",
         [&] { return automation->GetModuleInputGroupInfo("Mix", 5, &s1, &i1, &i2, &i3, &i4, &u1); },
         ZT_E_INVALID_PARAM, "Error : Invalid parameter (module instance \"Mix\" has no input pin group 5: it has 1)"},
        {"SetModuleStatus (status)", [&] { return automation->SetModuleStatus("G1", 4); }, ZT_E_INVALID_PARAM,
         "Error : Invalid parameter (4 is no module status: 0 inactive, 1 active, 2 muted, 3 bypassed)"},
        {"WireModulesInLayout (pin)", [&] { return automation->WireModulesInLayout(0, "G2", 0, "G1", 5); },
         ZT_E_PORT_NOT_FOUND, "Error : The specified port can not be found (there is no output pin 5 of module "
                              "instance \"G1\": it has 1)"},
        {"GetModuleWiringInfo (not wired)",
         [&] { return automation->GetModuleWiringInfo(0, "G1", 0, &n2, &ss, &ns); }, ZT_E_PORT_NOT_CONNECTED,
         "Error : The specified port is not connected to any other port in the layout (output pin 0 of module "
         "instance \"G1\" is not wired)"},
        {"SetModuleIOPinCount (count)",
         [&] { return automation->SetModuleIOPinCount(0, "Mix", 0, 99, 0, -1, 0, 0); }, ZT_E_INVALID_PARAM,
         "Error : Invalid parameter (input pin group 0 of module instance \"Mix\" cannot have 99 pins: it takes 2 "
         "to 8)"},
        {"SetModuleInstanceName (name)", [&] { return automation->SetModuleInstanceName(0, "G1", "1x"); }, E_FAIL,
         "Error : \"1x\" is no C identifier"},
        {"RemoveModuleFromLayout", [&] { return automation->RemoveModuleFromLayout(0, 7); }, ZT_E_INVALID_PARAM,
         "Error : Invalid parameter (no module instance at index 7: the layout has 3)"},
        {"SetActiveLayout", [&] { return automation->SetActiveLayout(1); }, ZT_E_INVALID_PARAM,
         "Error : Invalid parameter (there is no layout 1: a system has one layout, index 0)"},
        {"GetLayoutIOPinInfo", [&] { return automation->GetLayoutIOPinInfo(1, &i1, &s1, &i2, &s2); }, E_FAIL,
         "Error : there is no layout 1: a system has one layout, index 0"},
        {"ApplyPreset", [&] { return automation->ApplyPreset(0, "Nope"); }, E_FAIL,
         "Error : no preset named \"Nope\" in the layout"},
        {"GetPresetAttributes", [&] { return automation->GetPresetAttributes(0, "Nope", &u1, &u1); }, E_FAIL,
         "Error : no preset named \"Nope\" in the layout"},
        {"SetToolMode", [&] { return automation->SetToolMode(2); }, ZT_E_TOOL_MODE,
         "Error : The operation you are trying to do is not supported in the current tool mode (tool mode 2 is not "
         "entered from tool mode 1: a script switches between design mode (1) and tuning mode (3) only)"},
        {"SetVariableValue (not tuning)", [&] { return automation->SetVariableValue("G1", "top.gain", 0.5, 0); },
         ZT_E_TARGET_NOT_RUNNING,
         "Error : Target is not running (Zenthra is not tuning: values on the DSP (mode 0) are reached in tuning "
         "mode only)"},
        {"SetEnvVariable", [&] { return automation->SetEnvVariable(2, 5); }, ZT_E_INVALID_PARAM,
         "Error : Invalid parameter (the platform offers no tick size of 5)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(r.run(), r.hr);
        std::string text;
        // Asked with the code the row expects, not the one the call gave, so a wrong code usually
        // spoils the description as well.
        EXPECT_EQ(automation->GetErrorDescription(r.hr, &text), S_OK);
        EXPECT_EQ(text, r.description);
        EXPECT_TRUE(svc.boxes.shown.empty());
    }
    // Without an open system the instance is missing for that reason.
    sys.mSetSystemName("");
    std::string text;
    // The same wrong name and the same code as in the table, but another reason: without a system
    // there is no layout to have searched, and the text says so.
    EXPECT_EQ(automation->SetVariableValue("Nope", "top.gain", 0.5, 1), E_FAIL);
    automation->GetErrorDescription(E_FAIL, &text);
    EXPECT_EQ(text, "Error : no module instance named \"Nope\": there is no open system");
}

// An instance added while tuning has no symbols on the target: a write to the DSP reaches nothing, and
// says so, rather than answering success. Its design value is still kept; instances that were loaded
// are written as before.
TEST_F(MethodsTest, InstancesKeepTheirNamesWhileTuning)
{
    EnterTuning();
    // A rename is refused while tuning. Giving G1 the name it already has changes nothing and is
    // accepted in this mode too, and back in design mode the same rename goes through.
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "G1X"), ZT_E_TOOL_MODE);
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "G1"), S_OK);
    ASSERT_EQ(automation->SetToolMode(1), S_OK);
    EXPECT_EQ(automation->SetModuleInstanceName(0, "G1", "G1X"), S_OK);
}

TEST_F(MethodsTest, WritesToTheDspOfAnInstanceNotOnItAreFailures)
{
    EnterTuning();
    // These come after EnterTuning on purpose. Added before it, they would be in the layout that
    // tuning starts with, as G1 is, and their writes would reach the DSP.
    AddModule("Gain", "LateGain", 900);
    AddModule("Mixer", "LateMix", 1100);
    // The array call gets the address of this vector, so it has to outlive the calls made in the
    // loop.
    const std::vector<double> two = {0.25, 0.5};
    const struct {
        const char* what;
        std::function<HRESULT()> call;
    } writes[] = {
        {"SetVariableValue", [&] { return automation->SetVariableValue("LateGain", "top.gain", 0.5, 0); }},
        {"SetVariableArrayElement",
         [&] { return automation->SetVariableArrayElement("LateMix", "top.gains", 0.5, 1, 0); }},
        {"SetVariableArray", [&] { return automation->SetVariableArray("LateMix", "top.gains", 0, 2, &two, 0); }},
    };
    for (const auto& w : writes) {
        // Text() holds the lines of earlier rounds as well, so finding the sentence in it would
        // prove nothing from the second round on. The growing line count shows that this write
        // added a message of its own.
        const std::size_t before = svc.output.Lines().size();
        EXPECT_EQ(w.call(), ZT_E_SYMBOL_LOOKUP) << w.what;
        ASSERT_GT(svc.output.Lines().size(), before) << w.what;
        EXPECT_NE(svc.output.Text().find("is not on the DSP until the layout is generated and loaded"),
                  std::string::npos)
            << svc.output.Text();
    }
    // The same instance and variable with mode 1: the design value is kept in the model, so the
    // missing symbol is no reason to refuse it.
    EXPECT_EQ(automation->SetVariableValue("LateGain", "top.gain", 0.5, 1), S_OK);
    double design = 0;
    EXPECT_EQ(automation->GetVariableValue("LateGain", "top.gain", 1, &design), S_OK);
    EXPECT_EQ(design, 0.5);
    // G1 was there when tuning began, and its writes to the DSP still work although other
    // instances cannot be reached.
    EXPECT_EQ(automation->SetVariableValue("G1", "top.gain", 0.5, 0), S_OK) << svc.output.Text();
}

// A float variable takes nothing a float cannot hold, whatever road the value takes: on the DSP it
// would be infinite. Each write answers as it does for a value that is not a number and changes
// neither the design value nor the DSP; the largest float is still taken.
TEST_F(MethodsTest, FloatVariablesRefuseWhatWouldBeInfiniteOnTheDsp)
{
    EnterTuning();
    CZtBaseSymbol *g1 = nullptr, *mix = nullptr;
    ASSERT_EQ(model.mFindModule("G1", &g1), S_OK);
    ASSERT_EQ(model.mFindModule("Mix", &mix), S_OK);
    // The variables are looked up directly in order to read the stored design value and to change
    // the bounds, past any check the automation methods make.
    CModuleVariable* gain = g1->mFindVariable("top.gain");
    CModuleVariable* gains = mix->mFindVariable("top.gains");
    // A design value is first pulled inside the variable's own bounds, and then it is one a float holds.
    EXPECT_EQ(automation->SetVariableValue("G1", "top.gain", 1e300, 1), S_OK);
    EXPECT_EQ(gain->m_floatValue, gain->m_floatMax);
    EXPECT_EQ(automation->SetVariableArray("Mix", "top.gains", 0, 1, Values({-1e300}), 1), S_OK);
    EXPECT_EQ(gains->m_floatArray[0], gains->m_floatMin);
    // Bounds wider than a float's pull nothing inside its range.
    for (CModuleVariable* v : {gain, gains}) {
        // With the usual bounds a design value of 1e300 is clamped and accepted, as just shown.
        // With these it passes the clamp unchanged, so a refusal in the loop below can only come
        // from the float check.
        v->mSetFloatMin(-1e300);
        v->mSetFloatMax(1e300);
    }
    auto dspGain = [&] {
        double v = 0;
        EXPECT_EQ(automation->GetVariableValue("G1", "top.gain", 0, &v), S_OK);
        return v;
    };
    // A failed EXPECT does not stop the function, so an empty answer has to be handled: it gives
    // 0.0 and no read past the end.
    auto dspGains = [&] {
        std::vector<double> out;
        EXPECT_EQ(automation->GetVariableArray("Mix", "top.gains", 0, 1, 0, 0, &out), S_OK);
        return out.empty() ? 0.0 : out[0];
    };
    auto designGain = [&] { return gain->m_floatValue; };
    auto designGains = [&] { return gains->m_floatArray[0]; };
    // Makes the function for one mode. The inner one copies mode, because it is called long after
    // this parameter has gone; a reference to it would dangle.
    auto array = [&](int mode) {
        return [this, mode](double x) {
            const std::vector<double> one = {x};
            return automation->SetVariableArray("Mix", "top.gains", 0, 1, &one, mode);
        };
    };
    // Each road pairs its writer with readers for both places a value lives. Whichever place a
    // write is aimed at, a refusal must leave both as they were.
    const struct {
        const char* road;
        std::function<HRESULT(double)> set;
        std::function<double()> dsp, design;
    } roads[] = {
        {"SetVariableValue on the DSP", [&](double x) { return automation->SetVariableValue("G1", "top.gain", x, 0); },
         dspGain, designGain},
        {"SetVariableValue as design value",
         [&](double x) { return automation->SetVariableValue("G1", "top.gain", x, 1); }, dspGain, designGain},
        {"SetVariableArray on the DSP", array(0), dspGains, designGains},
        {"SetVariableArray as design value", array(1), dspGains, designGains},
        {"SetVariableArrayElement on the DSP",
         [&](double x) { return automation->SetVariableArrayElement("Mix", "top.gains", x, 0, 0); }, dspGains,
         designGains},
        {"SetVariableArrayElement as design value",
         [&](double x) { return automation->SetVariableArrayElement("Mix", "top.gains", x, 0, 1); }, dspGains,
         designGains},
    };
    for (const auto& r : roads) {
        // The largest float is about 3.40282347e38 and the next step up would be some 2e31 higher.
        // A double rounds to infinity from half that step on, at about 3.40282357e38. 3.4028236e38
        // lies just above that point and is refused, while 1e300 and -3.5e38 are far outside.
        for (double x : {1e300, -3.5e38, 3.4028236e38}) {
            const double dsp = r.dsp(), design = r.design();
            EXPECT_EQ(r.set(x), ZT_E_INVALID_PARAM) << r.road << " " << x;
            EXPECT_EQ(r.dsp(), dsp) << r.road << " " << x;
            EXPECT_EQ(r.design(), design) << r.road << " " << x;
        }
        // Slightly more than the largest float, but below the halfway point to the next step, so
        // it rounds down to the largest float and is taken. The limit is thus what the conversion
        // gives, not a plain comparison with the maximum.
        EXPECT_EQ(r.set(3.4028235e38), S_OK) << r.road;
        // This holds on the design roads too, because a design value is sent on to the DSP while
        // tuning.
        EXPECT_EQ(r.dsp(), std::numeric_limits<float>::max()) << r.road;
        // Puts an ordinary value back, so the next road does not start from the largest float. It
        // would otherwise find that value already there, and its own write would prove less.
        EXPECT_EQ(r.set(0.5), S_OK) << r.road;
    }
    std::string text;
    // The last write succeeded, which cleared the remembered reason, so only the code's own text
    // is left.
    ASSERT_EQ(automation->GetErrorDescription(ZT_E_INVALID_PARAM, &text), S_OK);
    EXPECT_EQ(text, "Error : Invalid parameter");
}

// Every road to a value keeps the variable's range and type by one rule, in either mode: a design value
// is held to the range (then stored, and sent on to the DSP while tuning), a value for the DSP alone is
// written as given, and neither takes what the type cannot hold (a float's infinity). A fixed-point
// DSP word saturates. The element road once stored any number as the design value.
TEST_F(MethodsTest, EveryRoadToAValueKeepsTheRangeInBothModes)
{
    // Added before tuning is entered, so it is loaded with the others and its values can be read
    // from the DSP. It brings the fixed-point array the last two roads need.
    AddModule("Fft", "Fft1", 900);
    EnterTuning();
    using Set = std::function<HRESULT(const std::string&, const std::string&, double, int)>;
    // The three wrappers share one signature, module, variable, value and mode, so the loop can
    // treat the roads alike although the methods take their arguments in different orders.
    const Set value = [this](const std::string& m, const std::string& v, double x, int mode) {
        return automation->SetVariableValue(m, v, x, static_cast<std::uint8_t>(mode));
    };
    // Writes one element from start 1. The element road also uses index 1, and so do the readers
    // below; a wrapper using another index would be compared with the wrong element.
    const Set array = [this](const std::string& m, const std::string& v, double x, int mode) {
        const std::vector<double> one = {x};
        return automation->SetVariableArray(m, v, 1, 1, &one, static_cast<std::uint8_t>(mode));
    };
    const Set element = [this](const std::string& m, const std::string& v, double x, int mode) {
        return automation->SetVariableArrayElement(m, v, x, 1, static_cast<std::uint8_t>(mode));
    };
    // The minimum and maximum are the bounds the variable is expected to have. They are written
    // out here and not read from the model, so the test would notice if they changed.
    const struct {
        const char* road;
        std::string module, variable;
        Set set;
        double min, max;
        bool fract;   // a fixed-point word on the DSP
    } roads[] = {
        {"SetVariableValue", "G1", "top.gain", value, 0.0, 4.0, false},
        {"SetVariableArray", "Mix", "top.gains", array, 0.0, 1.0, false},
        {"SetVariableArrayElement", "Mix", "top.gains", element, 0.0, 1.0, false},
        {"SetVariableArray", "Fft1", "state.bandGains", array, 0.0, 0.999, true},
        {"SetVariableArrayElement", "Fft1", "state.bandGains", element, 0.0, 0.999, true},
    };
    constexpr double kDesign = 1, kDsp = 0;
    for (const auto& r : roads) {
        CZtBaseSymbol* s = nullptr;
        ASSERT_EQ(model.mFindModule(r.module, &s), S_OK);
        CModuleVariable* v = s->mFindVariable(r.variable.c_str());
        ASSERT_NE(v, nullptr) << r.variable;
        const bool scalar = !IsArrayType(v->m_type);
        // Read from the variable itself, not through a getter, so a fault in reading could not
        // hide one in storing.
        auto design = [&] { return scalar ? v->m_floatValue : v->m_floatArray[1]; };
        // Starts at -99, which no case expects, so a scalar read that wrote nothing is not taken
        // for a value. For an array, at() throws if the answer is empty.
        auto dsp = [&] {
            double x = -99;
            std::vector<double> out;
            EXPECT_EQ(scalar ? automation->GetVariableValue(r.module, r.variable, 0, &x)
                             : automation->GetVariableArray(r.module, r.variable, 1, 1, 0, 0, &out),
                      S_OK);
            return scalar ? x : out.at(0);
        };
        // A fixed-point word here has steps of 1/32768. The bound 0.999 falls at 32735.232 steps
        // and cannot be met exactly, so one step is allowed. The float roads get no tolerance: the
        // values expected there, such as 0.25, 4 and 10, are exact in a float.
        const double tolerance = r.fract ? 1.0 / 32768 : 0;
        for (double mode : {kDesign, kDsp})
            for (double x : {0.5, 10.0, -1.0, 1e300}) {
                SCOPED_TRACE(zt::StrPrintf("%s %s %s mode %g value %g", r.road, r.module.c_str(), r.variable.c_str(),
                                           mode, x));
                // 0.25 both stored and on the DSP (a design value equal to the stored one is not sent).
                ASSERT_EQ(r.set(r.module, r.variable, 0.25, 1), S_OK);
                // Needed besides the design write. A round in DSP mode changes the DSP and leaves
                // the design value at 0.25, so the next design write of 0.25 finds nothing new and
                // sends nothing. Without this line the DSP would keep the former round's value.
                ASSERT_EQ(r.set(r.module, r.variable, 0.25, 0), S_OK);
                const HRESULT hr = r.set(r.module, r.variable, x, static_cast<int>(mode));
                if (mode == kDesign) {
                    // For the gain with bounds 0 and 4, 10 and 1e300 both become 4, -1 becomes 0
                    // and 0.5 stays. 1e300 is a success here because it is clamped before the
                    // float check sees it.
                    const double held = std::clamp(x, r.min, r.max);
                    EXPECT_EQ(hr, S_OK);
                    EXPECT_EQ(design(), held);
                    EXPECT_NEAR(dsp(), held, tolerance);
                } else if (!r.fract && x == 1e300) {
                    // Written as given, 1e300 would become infinite in a float, so it is refused
                    // and both places keep 0.25. A fixed-point word has no infinity, which is why
                    // those roads take the other branch.
                    EXPECT_EQ(hr, ZT_E_INVALID_PARAM);
                    EXPECT_EQ(design(), 0.25);
                    EXPECT_NEAR(dsp(), 0.25, tolerance);
                } else {
                    EXPECT_EQ(hr, S_OK);
                    EXPECT_EQ(design(), 0.25);
                    // The variable's bounds play no part here. On the float roads 10 and -1 arrive
                    // unchanged, though they lie outside 0 to 4. A fixed-point word stops at its
                    // own limits: 10 and 1e300 give 32767/32768, and -1 is the lowest value it can
                    // hold.
                    EXPECT_NEAR(dsp(), r.fract ? std::clamp(x, -1.0, 32767.0 / 32768) : x, tolerance);
                }
            }
    }
}

// Runs without the fixture, as turning a code into text needs no system, model or tool mode.
TEST(ResultTexts, GivenForAnyCode)
{
    // The remembered reason is not tied to one automation object, so a failure in a test that ran
    // before would otherwise turn up in the E_FAIL text below.
    NoteAutomationCallResult(S_OK);   // no failure of an earlier test is remembered
    CZTAutomation automation(nullptr);
    std::string text;
    EXPECT_EQ(automation.GetErrorDescription(ZT_E_DSP_WRITE, &text), S_OK);
    // The space at the end belongs to the text, and the comparison is exact.
    EXPECT_EQ(text, "Error : Unable to write DSP memory ");
    EXPECT_EQ(automation.GetErrorDescription(E_FAIL, &text), S_OK);
    EXPECT_EQ(text, "Error : Unknown error code");
}

}  // namespace
