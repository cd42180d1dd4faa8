// The custom inspectors' event sink: the test plug-in is advised with it, and all 22 callbacks are
// made through the very sink the plug-in was given, as a component makes them; changes it makes are
// not reported back to it, changes made by scripts are.
#include <dlfcn.h>

#include <algorithm>

#include "platform/services/automationctx.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/sinkcustinspevent.h"
#include "ztapp/automation/tests/automationtest.h"
#include "ztapp/model/layout/inspectorhost.h"

namespace {

// The host's inspector folder and the test's own dlopen are both built from this path, so the two
// sides look for the plug-in in the same place. The build has to define the macro.
const std::string kPluginDir = ZT_TEST_INSPECTOR_DIR;

// BQ and G1 get the test inspector, while Mix and D1 stay plain modules that the callbacks can
// still name. The log belongs to the plug-in, so it is only readable while m_plugin is open.
class SinkTest : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        ZtSetCustomInspectorFolder(kPluginDir);
        // The sink has to be installed before any inspector is loaded, since the end of SetUp
        // asserts that the plug-in was handed this very object.
        sinkObject = std::make_unique<CSinkCustInspEvent>(automation.get());
        ZtInstallInspectorSink(sinkObject.get());
        // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, which is why each entry
        // point is looked up through this handle.
        m_plugin = dlopen((kPluginDir + "/Zenthra.TestInspector.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_plugin, nullptr) << dlerror();
        // The cast spells out the signature by hand and the compiler cannot check it: a changed
        // export in the plug-in must be changed here too.
        log = reinterpret_cast<std::vector<std::string>* (*)()>(dlsym(m_plugin, "ZtTestInspectorLog"))();
        auto sinkOf = reinterpret_cast<ICustomInspectorEvents* (*)()>(dlsym(m_plugin, "ZtTestInspectorSink"));
        reinterpret_cast<void (*)(int)>(dlsym(m_plugin, "ZtTestInspectorFailAt"))(0);
        g1 = AddModule("Gain", "G1");
        mix = AddModule("Mixer", "Mix", 400);
        delay = AddModule("Delay", "D1", 600);
        bq = AddModule("Biquad", "BQ", 800);
        // What adding the modules may have logged is dropped. Whatever loading the inspectors logs
        // is still there when a test begins.
        log->clear();
        for (CZtBaseSymbol* s : {bq, g1}) {
            s->m_inspectorProgId = "Zenthra.TestInspector";
            s->m_inspectorInterfaceId = kCustomInspectorIID;
            s->mLoadCustomInspector();
            ASSERT_TRUE(s->m_customInspectorLoaded) << svc.output.Text();
        }
        // The plug-in is asked for its sink only after the loads, because it is the load that
        // advises it.
        sink = sinkOf();
        ASSERT_EQ(sink, sinkObject.get());
    }
    void TearDown() override
    {
        // Inspectors go first, while the sink and the plug-in's code are both still there. Closing
        // the library earlier would leave the unload calling into unmapped code.
        bq->mUnloadCustomInspector();
        g1->mUnloadCustomInspector();
        ZtInstallInspectorSink(nullptr);
        ZtSetCustomInspectorFolder("");
        dlclose(m_plugin);
        AutomationTest::TearDown();
    }
    // Notifications the plug-in received since the last look.
    std::vector<std::string> Received()
    {
        // Swapping with an empty vector hands over the entries and clears the log in one step, so
        // a second call straight after returns nothing.
        std::vector<std::string> out;
        out.swap(*log);
        return out;
    }
    // Takes over ownership of a string returned by the sink: it is copied and then freed, and null
    // reads as empty. A BSTR must not be used again after this.
    static std::string Take(BSTR s)
    {
        std::string out = s ? s : "";
        SysFreeString(s);
        return out;
    }

    // The installed sink is a raw pointer to this object. TearDown uninstalls it before the
    // fixture, and the object with it, is destroyed.
    std::unique_ptr<CSinkCustInspEvent> sinkObject;
    ICustomInspectorEvents* sink = nullptr;
    std::vector<std::string>* log = nullptr;
    CZtBaseSymbol *g1 = nullptr, *mix = nullptr, *delay = nullptr, *bq = nullptr;

private:
    void* m_plugin = nullptr;
};

// The numbers at the line ends count the callbacks across the tests. This one covers 1 to 5, 7, 11
// to 13, 16 and 18; the tests below cover the rest.
TEST_F(SinkTest, ThePlugInIsAdvisedAndEveryDescriptionAnswers)
{
    BSTR a = nullptr, b = nullptr, c = nullptr;
    std::uint16_t u = 0;
    ASSERT_EQ(sink->GetSystemInfo(&a, &b, &u), S_OK);                                   // 1
    EXPECT_EQ(Take(a), "Demo");
    EXPECT_EQ(Take(b), tmp.path);
    EXPECT_EQ(u, 1);
    std::vector<double> rates;
    ASSERT_EQ(sink->GetLayoutInfo(0, &a, &rates), S_OK);                               // 2
    EXPECT_EQ(Take(a), "Demo");
    EXPECT_EQ(rates.size(), 3u);
    double d = 0;
    ASSERT_EQ(sink->GetEnvVariable(2, &d), S_OK);                                      // 3
    EXPECT_EQ(d, model.mGetTickSize());
    std::int32_t settable = -1, visible = -1;
    ASSERT_EQ(sink->GetModuleInfo("BQ", &a, &b, &u, &c, &settable, &visible), S_OK);   // 4
    EXPECT_EQ(Take(a), "Biquad");
    // The value is not compared, but the string still has to be freed.
    Take(b);
    EXPECT_EQ(Take(c), "2.1");
    EXPECT_EQ(settable, bq->mGetNumberOfSettableVariables());
    // An unknown instance is answered differently by different callbacks: E_FAIL here,
    // ZT_E_INSTANCE_NAME from GetVariableInfoByName below.
    EXPECT_EQ(sink->GetModuleInfo("Nope", &a, &b, &u, &c, &settable, &visible), E_FAIL);
    std::int32_t n = -1;
    EXPECT_EQ(sink->GetNumberOfInputs("Mix", "in", &n), S_OK);                         // 5
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sink->GetNumberOfOutputs("Mix", "out", &n), S_OK);                       // 7
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sink->GetNumberOfInputs("Mix", "nope", &n), E_FAIL);
    std::int32_t type = -1;
    double lo = 0, hi = 0;
    ASSERT_EQ(sink->GetVariableInfoByName("BQ", "top.coeffs", &type, &lo, &hi), S_OK);  // 12
    EXPECT_EQ(type, 12);
    EXPECT_EQ(lo, -1.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(sink->GetVariableInfoByName("Nope", "top.coeffs", &type, &lo, &hi), ZT_E_INSTANCE_NAME);
    ASSERT_EQ(sink->GetVariableValue("BQ", "top.freq", &d, 1), S_OK);                  // 13
    EXPECT_EQ(d, 1000.0);
    ASSERT_EQ(sink->GetVariableArraySize("BQ", "top.coeffs", &n), S_OK);               // 16
    EXPECT_EQ(n, 5);
    std::vector<double> values;
    ASSERT_EQ(sink->GetVariableArray("BQ", "top.coeffs", 0, 5, &values, 1, 0), S_OK);  // 18
    EXPECT_EQ(values, (std::vector<double>{0.5, 0, 0, 0, 0}));
    EXPECT_EQ(sink->SetModuleXMLFileName("BQ", "QMX_Other.xml"), E_NOTIMPL);          // 11
}

TEST_F(SinkTest, ChangesMadeByTheInspectorAreNotReportedBackToIt)
{
    // Empties the log, so that the check below sees only what these three changes cause.
    Received();
    EXPECT_EQ(sink->SetVariableValue("BQ", "top.freq", 2000, 1), S_OK);                // 14
    EXPECT_EQ(bq->mFindVariable("top.freq")->m_floatValue, 2000.0);
    EXPECT_EQ(sink->SetVariableArray("BQ", "top.coeffs", 0, 2, {0.25, 0.125}, 1), S_OK);   // 19
    EXPECT_EQ(bq->mFindVariable("top.coeffs")->m_floatArray[1], 0.125);
    EXPECT_EQ(sink->SetVariableRange("G1", "top.gain", 0, 3), S_OK);                   // 15
    EXPECT_EQ(g1->mFindVariable("top.gain")->m_floatMax, 3.0);
    // The common part of the names is searched for, so value and range notifications are both
    // caught.
    for (const std::string& call : Received())
        EXPECT_EQ(call.find("DidChange"), std::string::npos) << call;
    // The same changes made by a script are told to the inspector.
    EXPECT_EQ(automation->SetVariableValue("BQ", "top.freq", 3000, 1), S_OK);
    // Two elements are written, yet the notification expected below carries 5, the size of the
    // whole array, and not 2.
    EXPECT_EQ(automation->SetVariableArray("BQ", "top.coeffs", 0, 2, Values({0.5, 0.25}), 1), S_OK);
    EXPECT_EQ(automation->SetVariableRange("G1", "top.gain", 0, 2), S_OK);
    // The log is taken once and kept, because a second Received() would come back empty for the
    // later searches.
    const std::vector<std::string> told = Received();
    EXPECT_NE(std::find(told.begin(), told.end(), "VariableValueDidChange(top.freq,0,0,0)"), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), "VariableValueDidChange(top.coeffs,0,5,5)"), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), "VariableRangeDidChange(top.gain,0,2)"), told.end());
}

TEST_F(SinkTest, EditingCallbacks)
{
    EXPECT_EQ(sink->SetNumberOfInputs("Mix", "in", 3), S_OK);                         // 6
    EXPECT_EQ(mix->mGetNumberOfInputs(), 3);
    // This refusal and the two after it must leave the count at 3, which is checked once they are
    // all done.
    EXPECT_EQ(sink->SetNumberOfInputs("Mix", "in", 99), ZT_E_INVALID_PARAM);
    EXPECT_EQ(sink->SetNumberOfInputs("Mix", "nope", 3), E_FAIL);
    EXPECT_EQ(sink->SetNumberOfInputs("Nope", "in", 3), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(mix->mGetNumberOfInputs(), 3);
    EXPECT_EQ(sink->SetNumberOfOutputs("Mix", "out", 1), S_OK);                       // 8
    EXPECT_EQ(sink->SetNumberOfOutputs("Mix", "out", 2), ZT_E_INVALID_PARAM);        // a fixed group

    EXPECT_EQ(sink->SetModuleStatus("G1", 3), S_OK);                                  // 9
    EXPECT_EQ(g1->mGetModuleStatus(), 3);
    EXPECT_EQ(sink->SetModuleStatus("G1", 7), ZT_E_INVALID_PARAM);

    // Four cases in turn: a name starting with a digit, the module's own name, a name another
    // module has, and a free one. After the last, "G1" no longer names this module.
    EXPECT_EQ(sink->SetModuleInstName("G1", "1abc"), E_FAIL);                          // 10
    EXPECT_EQ(sink->SetModuleInstName("G1", "G1"), S_OK);
    EXPECT_EQ(sink->SetModuleInstName("G1", "Mix"), E_FAIL);
    EXPECT_EQ(sink->SetModuleInstName("G1", "Lead"), S_OK);
    EXPECT_EQ(g1->mGetInstanceName(), "Lead");

    // The pointer is kept across the resize calls, so the test also relies on the variable object
    // staying in place while its array grows.
    CModuleVariable* taps = delay->mFindVariable("top.taps");
    EXPECT_EQ(sink->SetVariableArraySize("D1", "top.taps", 6), S_OK);                 // 17
    EXPECT_EQ(taps->m_arraySize, 6);
    // This must stop the test if it fails, since elements 4 and 5 are read next.
    ASSERT_EQ(taps->m_intArray.size(), 6u);
    EXPECT_EQ(taps->m_intArray[4], taps->m_intDefault);
    EXPECT_EQ(taps->m_intArray[5], taps->m_intDefault);
    // Wrong kind of variable, negative size and unknown variable each have their own code, and
    // none of them may alter the size of 6.
    EXPECT_EQ(sink->SetVariableArraySize("BQ", "top.coeffs", 6), ZT_E_VARIABLE_TYPE);
    EXPECT_EQ(sink->SetVariableArraySize("D1", "top.taps", -1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(sink->SetVariableArraySize("D1", "top.none", 3), ZT_E_VARIABLE_NAME);
    EXPECT_EQ(taps->m_arraySize, 6);

    EXPECT_EQ(sink->InspectorPosChanged("BQ", 10, 20, 300, 200, 3), S_OK);            // 22
    EXPECT_EQ(bq->m_inspectorX, 10);
    EXPECT_EQ(bq->m_inspectorY, 20);
    // Set by hand so that the next two calls have a visible inspector to leave alone and then to
    // hide. The hiding call passes 50 and 60, but the stored x stays 10.
    bq->m_inspectorVisible = true;
    EXPECT_EQ(sink->InspectorPosChanged("BQ", 50, 60, 0, 0, 9), S_OK);   // unknown flags change nothing
    EXPECT_TRUE(bq->m_inspectorVisible);
    EXPECT_EQ(sink->InspectorPosChanged("BQ", 50, 60, 0, 0, 2), S_OK);
    EXPECT_FALSE(bq->m_inspectorVisible);
    EXPECT_EQ(bq->m_inspectorX, 10);
    EXPECT_EQ(sink->InspectorPosChanged("Nope", 0, 0, 0, 0, 1), ZT_E_INSTANCE_NAME);
}

TEST_F(SinkTest, MessageGroupsReportTheirOwnFailureAndKeepTheCallTheyRunIn)
{
    EnterTuning();
    EXPECT_EQ(sink->BeginMessage(0), S_OK);                                           // 20
    EXPECT_EQ(sink->EndMessage(), S_OK);                                              // 21
    // A script's call is running and has recorded its failure; the inspector calls back meanwhile,
    // and its group's writes cannot be sent.
    CAutomationCallScope scriptCall;
    // Recorded inside the open scope, this is the outer error that the nested callbacks must
    // neither clear nor replace.
    RecordAutomationError(ZT_E_DSP_READ);
    EXPECT_EQ(sink->BeginMessage(0), S_OK);
    EXPECT_EQ(sink->SetVariableValue("BQ", "top.freq", 1500, 0), S_OK);
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_READ);
    // The state is copied, altered and stored back. With running false the group cannot be sent,
    // so the write above succeeds and the failure only shows at EndMessage.
    zt::devenv::InprocState state = env->State();
    state.running = false;
    env->SetState(state);
    EXPECT_TRUE(FAILED(sink->EndMessage()));
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_READ);
}

TEST_F(SinkTest, CallbacksAfterTheAutomationObjectIsGoneFail)
{
    // The sink object itself lives on, as a plug-in may still hold its pointer.
    // InspectorPosChanged still succeeds, so it does not depend on the automation object.
    sinkObject->mDetach();
    double d = 0;
    EXPECT_EQ(sink->GetEnvVariable(2, &d), E_FAIL);
    EXPECT_EQ(sink->SetVariableValue("BQ", "top.freq", 1, 1), E_FAIL);
    EXPECT_EQ(sink->InspectorPosChanged("BQ", 0, 0, 0, 0, 1), S_OK);
}

}  // namespace
