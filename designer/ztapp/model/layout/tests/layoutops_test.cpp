// The layout operations automation and custom inspectors call: wiring with its checks in order,
// status, pin counts, names, wiring and pin information, environment ids and array elements.
#include "ztapp/model/layout/tests/layouttestutil.h"

#include <cmath>
#include <limits>

#include "platform/services/automationctx.h"

namespace {

class LayoutOpsTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
        svc.frame.toolMode = 1;
        g1 = AddModule("Gain", "G1", 300, 100);
        g2 = AddModule("Gain", "G2", 500, 100);
        m2s = AddModule("MonoToStereo", "M2S", 300, 300);
        mix = AddModule("Mixer", "Mix", 500, 300);
    }
    CZtBaseSymbol* g1 = nullptr;
    CZtBaseSymbol* g2 = nullptr;
    CZtBaseSymbol* m2s = nullptr;
    CZtBaseSymbol* mix = nullptr;
};

TEST_F(LayoutOpsTest, WiringChecksInOrderAndTheirCodes)
{
    struct Case {
        const char* src;
        int srcPin;
        const char* dst;
        int dstPin;
        int op;
        HRESULT expected;
        size_t wiresAfter;
    } cases[] = {
        {"G1", 0, "G2", 0, 1, S_OK, 1},
        {"G1", 0, "G2", 0, 1, ZT_E_PORT_CONNECTED, 1},   // the destination already has its wire
        {"M2S", 0, "G1", 0, 1, ZT_E_PORT_TYPE, 1},        // stereo into mono, no wire made
        {"G1", 0, "M2S", 0, 0, S_OK, 1},                  // unwiring pins that are not wired
        {"", 5, "G1", 0, 1, E_FAIL, 1},                   // 4 layout inputs
        {"G1", 5, "G2", 0, 1, ZT_E_PORT_NOT_FOUND, 1},    // 1 module output
        // Several faults in one call: the first check decides.
        {"Nope", 9, "Nada", 9, 1, ZT_E_VARIABLE_NAME, 1},
        {"G1", 9, "Nada", 0, 1, ZT_E_PORT_NOT_FOUND, 1},
        {"G1", 0, "Nada", 9, 1, ZT_E_VARIABLE_NAME, 1},
        {"", 9, "Nada", 0, 1, E_FAIL, 1},
        {"", 0, "Nada", 9, 1, ZT_E_VARIABLE_NAME, 1},
        {"", 0, "G1", 9, 1, E_FAIL, 1},
        {"G1", 0, "", 9, 1, ZT_E_PORT_NOT_FOUND, 1},
        {"Nope", 0, "", 0, 1, ZT_E_VARIABLE_NAME, 1},
        {"", 0, "", 7, 1, E_FAIL, 1},
        {"", -1, "", 0, 1, E_FAIL, 1},
        {"", 0, "G1", 0, 1, S_OK, 2},
        {"", 1, "", 1, 1, S_OK, 3},
        {"G1", 0, "G2", 0, 0, S_OK, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.mWireModules(0, c.src, c.srcPin, c.dst, c.dstPin, c.op), c.expected)
            << c.src << ":" << c.srcPin << " -> " << c.dst << ":" << c.dstPin << " op " << c.op;
        EXPECT_EQ(model.m_linkIds.size(), c.wiresAfter) << c.src << " -> " << c.dst;
    }
    ExpectListsMatch(model);
    // A wire between two layout pins is mono; the removed one left G2's input free.
    EXPECT_EQ(g2->mGetInputPort(0)->mGetConnectionCount(), 0);
    EXPECT_EQ(model.mWireModules(0, "G1", 0, "G2", 0, 1), S_OK);
}

TEST_F(LayoutOpsTest, StatusPinCountsAndNames)
{
    svc.frame.toolMode = 2;
    EXPECT_EQ(model.mSetModuleStatus("G1", 2, false), ZT_E_TOOL_MODE);
    svc.frame.toolMode = 1;
    EXPECT_EQ(model.mSetModuleStatus("G1", 4, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(model.mSetModuleStatus("Nope", 2, false), ZT_E_INSTANCE_NAME);
    svc.frame.document.mClearForcedModifiedFlag();   // as the frame's next tick does
    svc.frame.document.SetModifiedFlag(false);
    g_bAutomationCall = true;
    EXPECT_EQ(model.mSetModuleStatus("G1", 2, false), S_OK);
    g_bAutomationCall = false;
    EXPECT_EQ(g1->mGetModuleStatus(), 2);
    EXPECT_TRUE(model.mIsModified());

    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", -1, 0, 0, -1, 0, 0), S_OK);
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 4, 0, -1, 0, 0), S_OK);
    EXPECT_EQ(mix->mGetNumberOfInputs(), 4);
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "G1", 0, 2, 0, -1, 0, 0), E_FAIL);   // a fixed group
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 3, 2, 0, -1, 0, 0), E_FAIL);  // no such group
    // A count outside the group's range is refused and reported, on either side.
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 1000, 0, -1, 0, 0), ZT_E_INVALID_PARAM);
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 0, 0, -1, 0, 0), ZT_E_INVALID_PARAM);
    EXPECT_EQ(mix->mGetNumberOfInputs(), 4);
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 4, 0, -1, 0, 0), S_OK);   // unchanged is no refusal
    // A refused output side leaves the input side as it was.
    for (short outputGroup : {0, 5}) {
        EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 6, 0, outputGroup, 2, 0), E_FAIL) << outputGroup;
        EXPECT_EQ(mix->mGetNumberOfInputs(), 4);
    }
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Nope", -1, 0, 0, -1, 0, 0), ZT_E_INSTANCE_NAME);
    // An instance that grows past the last page's bottom makes the layout a page taller.
    mix->MoveTo({500, model.GetHeight() - mix->GetLocalBounds().bottom - 4});
    const int height = model.GetHeight();
    EXPECT_EQ(model.mSetModuleIOPinCount(0, "Mix", 0, 8, 0, -1, 0, 0), S_OK);
    EXPECT_GT(mix->GetBounds().bottom, height);
    EXPECT_GE(model.GetHeight(), mix->GetBounds().bottom);

    EXPECT_EQ(model.mSetModuleInstanceName(0, "G1", "1abc"), E_FAIL);
    EXPECT_EQ(model.mSetModuleInstanceName(0, "G1", "G1"), S_OK);
    EXPECT_EQ(model.mSetModuleInstanceName(0, "G1", "G2"), E_FAIL);
    EXPECT_EQ(model.mSetModuleInstanceName(0, "Nope", "X"), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mSetModuleInstanceName(0, "G1", "Front"), S_OK);
    CZtBaseSymbol* found = nullptr;
    EXPECT_EQ(model.mFindModule("Front", &found), S_OK);
    EXPECT_EQ(found, g1);
    EXPECT_EQ(model.mFindModule("front", &found), ZT_E_INSTANCE_NAME);   // names are case-sensitive
}

TEST_F(LayoutOpsTest, WiringInfoPinNamesAndPosition)
{
    short count = -1;
    std::vector<std::string> names;
    std::vector<unsigned short> pins;
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "G1", 0, &count, &names, &pins), ZT_E_PORT_NOT_CONNECTED);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(model.mWireModules(0, "G1", 0, "G2", 0, 1), S_OK);
    ASSERT_EQ(model.mWireModules(0, "G1", 0, "", 1, 1), S_OK);
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "G1", 0, &count, &names, &pins), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"G2", ""}));
    EXPECT_EQ(pins, (std::vector<unsigned short>{0, 1}));
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "G1", 0, &count, nullptr, &pins), E_FAIL);
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "G1", 1, &count, &names, &pins), E_FAIL);
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "Nope", 0, &count, &names, &pins), ZT_E_INSTANCE_NAME);
    // Unwiring one of two wires of a pin removes the one to that destination.
    ASSERT_EQ(model.mWireModules(0, "G1", 0, "", 1, 0), S_OK);
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "G1", 0, &count, &names, &pins), S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"G2"}));
    ASSERT_EQ(model.mWireModules(0, "", 2, "G1", 0, 1), S_OK);
    EXPECT_EQ(model.mGetModuleWiringInfo(0, "", 2, &count, &names, &pins), S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"G1"}));

    std::string in, out;
    EXPECT_EQ(model.mGetLayoutIOPinInfo(&in, &out), S_OK);
    EXPECT_EQ(in, "Analog In L\tAnalog In R\tSPDIF In L\tSPDIF In R\t");
    EXPECT_EQ(out, "Analog Out L\tAnalog Out R\t");
    int x = 0, y = 0;
    EXPECT_EQ(model.mGetModuleOnScreenLocation("G2", &x, &y), S_OK);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 100);
    int n = 0;
    EXPECT_EQ(model.mGetLayoutCount(&n), S_OK);
    EXPECT_EQ(n, 1);
}

TEST_F(LayoutOpsTest, EnvironmentIds)
{
    double v = 5;
    for (short id : {13, 99, 0, -1}) {
        v = 5;
        EXPECT_EQ(model.mGetEnvVariable(id, &v), ZT_E_INVALID_PARAM) << id;
        EXPECT_EQ(v, 0.0);
    }
    ASSERT_TRUE(model.mSetLayoutSize(2, 3, true));
    EXPECT_EQ(model.mGetEnvVariable(11, &v), S_OK);
    EXPECT_EQ(v, 770.0);
    EXPECT_EQ(model.mGetEnvVariable(7, &v), ZT_E_TOOL_MODE);
    svc.frame.toolMode = 3;
    svc.frame.panes[2] = "0x1f";
    svc.frame.panes[4] = "48000";
    svc.frame.panes[6] = "12.50";
    EXPECT_EQ(model.mGetEnvVariable(7, &v), S_OK);
    EXPECT_EQ(v, 31.0);
    EXPECT_EQ(model.mGetEnvVariable(10, &v), S_OK);
    EXPECT_EQ(v, 48000.0);
    EXPECT_EQ(model.mGetEnvVariable(8, &v), S_OK);
    EXPECT_EQ(v, 12.5);
    svc.frame.panes[4] = "";
    EXPECT_EQ(model.mGetEnvVariable(10, &v), E_FAIL);
    svc.frame.startShowCommand = 3;
    EXPECT_EQ(model.mGetEnvVariable(12, &v), S_OK);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(model.mGetEnvVariable(14, &v), S_OK);
    EXPECT_EQ(v, 0.0);   // the floating-point family
    double tick = 64;
    EXPECT_EQ(model.mSetEnvVariable(2, &tick), ZT_E_NOT_TUNABLE);

    svc.frame.toolMode = 1;
    const int before = model.mGetTickSize();
    tick = 7;
    EXPECT_EQ(model.mSetEnvVariable(2, &tick), ZT_E_INVALID_PARAM);
    EXPECT_EQ(model.mGetTickSize(), before);
    tick = 64;
    EXPECT_EQ(model.mSetEnvVariable(2, &tick), S_OK);
    EXPECT_EQ(model.mGetTickSize(), 64);
    double rate = 22050;
    EXPECT_EQ(model.mSetEnvVariable(1, &rate), ZT_E_INVALID_PARAM);
    rate = 96000;
    EXPECT_EQ(model.mSetEnvVariable(1, &rate), S_OK);
    EXPECT_EQ(model.mGetEnvVariable(1, &v), S_OK);
    EXPECT_EQ(v, 96000.0);
    EXPECT_EQ(model.mSetEnvVariable(3, &rate), ZT_E_INVALID_PARAM);
    svc.frame.toolMode = 2;
    EXPECT_EQ(model.mSetEnvVariable(1, &rate), ZT_E_TOOL_MODE);
}

TEST_F(LayoutOpsTest, VariableInfoAndArrayElements)
{
    std::string name;
    int type = -1;
    double lo = -1, hi = -1;
    EXPECT_EQ(model.mGetVariableInfoByIndex("G1", 0, &name, 2, &type, &lo, &hi), ZT_E_VARIABLE_NAME);
    EXPECT_EQ(model.mGetVariableInfoByIndex("G1", 99, &name, 1, &type, &lo, &hi), ZT_E_VARIABLE_NAME);
    EXPECT_EQ(model.mGetVariableInfoByIndex("Nope", 0, &name, 1, &type, &lo, &hi), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mGetVariableInfoByIndex("G1", 0, &name, 1, &type, &lo, &hi), S_OK);
    EXPECT_EQ(name, "gain");
    EXPECT_EQ(type, floatType);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 4.0);
    EXPECT_EQ(model.mGetVariableInfoByName("G1", "top.mute", &type, &lo, &hi), S_OK);
    EXPECT_EQ(type, intType);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(model.mGetVariableInfoByName("G1", "top.none", &type, &lo, &hi), ZT_E_VARIABLE_NAME);

    int size = 0;
    EXPECT_EQ(model.mGetVariableArraySize("G1", "top.gain", &size), ZT_E_VARIABLE_NAME);
    EXPECT_EQ(model.mGetVariableArraySize("Mix", "top.gains", &size), S_OK);
    ASSERT_EQ(size, 2);

    double v = 0;
    EXPECT_EQ(model.mSetVariableArrayElement("Mix", "top.gains", 0.25, 1, 1), S_OK);
    EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 1, 1, &v), S_OK);
    EXPECT_EQ(v, 0.25);
    for (int bad : {2, -1}) {
        EXPECT_EQ(model.mSetVariableArrayElement("Mix", "top.gains", 0.5, bad, 1), ZT_E_VARIABLE_NAME) << bad;
        EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", bad, 1, &v), ZT_E_VARIABLE_NAME) << bad;
    }
    EXPECT_EQ(model.mSetVariableArrayElement("G1", "top.gain", 0.5, 0, 1), ZT_E_VARIABLE_NAME);   // a scalar
    // A design element is held to the variable's range (0 to 1), as every road's design value is; what
    // is not a number is refused.
    for (double refused : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(model.mSetVariableArrayElement("Mix", "top.gains", refused, 1, 1), ZT_E_INVALID_PARAM) << refused;
        EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 1, 1, &v), S_OK);
        EXPECT_EQ(v, 0.25) << refused;
    }
    const std::pair<double, double> heldAs[] = {{1e300, 1.0}, {-3.4028236e38, 0.0}, {2.0, 1.0}};
    for (auto [given, held] : heldAs) {
        EXPECT_EQ(model.mSetVariableArrayElement("Mix", "top.gains", given, 1, 1), S_OK) << given;
        EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 1, 1, &v), S_OK);
        EXPECT_EQ(v, held) << given;
    }
    // A missing module is named as such, not as a missing variable.
    EXPECT_EQ(model.mSetVariableArrayElement("Nope", "top.gains", 0.5, 0, 1), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mGetVariableArrayElement("Nope", "top.gains", 0, 1, &v), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 0, 0, &v), ZT_E_TARGET_NOT_RUNNING);
    EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 0, 5, &v), ZT_E_VARIABLE_NAME);
    EXPECT_EQ(model.mSetVariableArrayElement("Mix", "top.gains", 0.5, 0, 5), ZT_E_VARIABLE_NAME);
    svc.frame.toolMode = 2;
    EXPECT_EQ(model.mGetVariableArrayElement("Mix", "top.gains", 0, 1, &v), ZT_E_TOOL_MODE);
}

// A lookup by instance name answers as a walk of the layout's instance list would (the first of a name),
// and one by address finds exactly the instances on the layout, whatever changed the instances:
// additions, removals, renames by automation and by the editor, a file.
TEST_F(LayoutOpsTest, InstancesAreFoundByNameThroughAdditionsRemovalsRenamesAndOpening)
{
    std::vector<const CZtBaseSymbol*> gone;   // instances that left a layout, kept alive by the test
    auto expectAddresses = [&](const CZtModel& m) {
        for (int i = 0; i < m.mGetModuleCount(); ++i)
            EXPECT_EQ(m.mGetModuleAt(reinterpret_cast<std::uintptr_t>(m.mGetModule(i))), m.mGetModule(i)) << i;
        for (const CZtBaseSymbol* s : gone)
            EXPECT_EQ(m.mGetModuleAt(reinterpret_cast<std::uintptr_t>(s)), nullptr) << s->GetName();
    };
    auto walk = [](const CZtModel& m, const std::string& name) -> CZtBaseSymbol* {
        for (int i = 0; i < m.mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = m.mGetModule(i); s && s->GetName() == name) return s;
        return nullptr;
    };
    auto expectAgree = [&](const CZtModel& m) {
        for (const char* name : {"G1", "G2", "M2S", "Mix", "G3", "Front", "Back", ""}) {
            CZtBaseSymbol* found = nullptr;
            const HRESULT hr = m.mFindModule(name, &found);
            EXPECT_EQ(found, walk(m, name)) << name;
            EXPECT_EQ(hr, found ? S_OK : ZT_E_INSTANCE_NAME) << name;
            EXPECT_EQ(m.mGetModuleByName(name), found) << name;
        }
        expectAddresses(m);
    };
    expectAgree(model);
    CZtBaseSymbol* g3 = AddModule("Gain", "G3", 700, 100);
    ASSERT_EQ(model.mSetModuleInstanceName(0, "G1", "Front"), S_OK);
    g2->SetName("Back");
    auto removed = model.RemoveChild(mix);
    gone.push_back(mix);
    expectAgree(model);
    EXPECT_EQ(walk(model, "Front"), g1);
    EXPECT_EQ(walk(model, "G3"), g3);
    EXPECT_EQ(walk(model, "Mix"), nullptr);

    // Two of one name (a damaged file): the first in the list, then the other once the first goes.
    g3->SetName("Front");
    expectAgree(model);
    auto first = model.RemoveChild(g1);
    gone.push_back(g1);
    expectAgree(model);
    EXPECT_EQ(walk(model, "Front"), g3);
    gone.pop_back();
    ASSERT_NE(model.Add(std::move(first)), nullptr);   // back, now after the other
    expectAgree(model);
    EXPECT_EQ(walk(model, "Front"), g3);

    const std::string path = tmp.path + "/Names.ztl";
    ASSERT_TRUE(model.mStoreLayoutFile(path, nullptr, false, zt::SaveAlone));
    CZtModel back;
    back.mAttach(&svc.frame.document, nullptr);
    std::string error;
    ASSERT_TRUE(back.mLoadLayoutFile(path, &error)) << error;
    expectAgree(back);
    EXPECT_NE(walk(back, "Back"), nullptr);
    // Read again over a layout that was asked: the instances read are found (the old ones are freed).
    ASSERT_TRUE(model.mLoadLayoutFile(path, &error)) << error;
    expectAgree(model);
}

}  // namespace
