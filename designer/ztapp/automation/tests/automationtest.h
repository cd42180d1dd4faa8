// The automation object in one process: a system on a sample platform (or a platform the test writes,
// with the pins and tick sizes it needs), its layout of sample modules, the tuning host with the
// data-channel library's own code over the in-process development environment and a simulated target,
// and a stand-in for the frame's workers that does what the frame does with the model.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devenv/inproc.h"
#include "platform/profile/profile.h"
#include "sim/target/simtarget.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/host/zttuninghost.h"

// The frame's workers as the shell runs them, on the test's model and system manager.
class FakeAutomationHost : public IAutomationHost {
public:
    HRESULT mNewSystem() override;
    HRESULT mOpenSystem(const std::string& path) override;
    int mGenerateCode() override;
    // As the frame's worker was first written: the platform file is stored before it is parsed.
    HRESULT mChangePlatform(const std::string& path) override;
    void mEnterTuningMode() override;
    HRESULT mAddModuleToLayout(int layoutIndex, const std::string& moduleClass, int x, int y,
                               std::string* instanceName) override;
    HRESULT mRemoveModuleFromLayout(int layoutIndex, int moduleIndex) override;
    void mAfterSystemClosed() override
    {
        log.push_back("mAfterSystemClosed");
        if (afterSystemClosed)
            afterSystemClosed();
    }
    bool mGetModulePaletteTrees(ZtModuleTreeItem* standard, ZtModuleTreeItem* custom) override;
    bool mIsTuningLinkOpen() override { return tuning && tuning->mIsTuningLinkOpen(); }
    CZTTuningInterface* mGetTuningInterface() override { return tuning ? tuning->mGetTuningInterface() : nullptr; }
    int mGetAtomicSectionCount() override { return tuning ? tuning->mGetMessageDepth() : 0; }

    CZtModel* model = nullptr;
    CSystemMgr* sys = nullptr;
    FakeFrameServices* frame = nullptr;
    CZtTuningHost* tuning = nullptr;
    int generateResult = 1;
    bool hasPalette = true;
    std::function<void()> afterSystemClosed;   // what else the frame's step after a close does (a fault)
    std::vector<std::string> log;
};

// An array argument in place (arguments are passed by pointer).
inline const std::vector<double>* Values(std::initializer_list<double> v)
{
    thread_local std::vector<double> held;
    held = v;
    return &held;
}

class AutomationTest : public LayoutTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Binds a platform written for the test: the family's sample platform with these pins and tick sizes.
    void UsePlatform(bool fixedPoint, int inputs, int outputs, const std::vector<int>& tickSizes = {32, 64, 128},
                     const std::string& tuningDll = "zt_tuning_hxl.dll");
    // Tuning mode as a script enters it.
    void EnterTuning();
    std::uint32_t Word(std::uint32_t address) { return target->Peek(address); }

    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    std::shared_ptr<zt::sim::SimTarget> target;
    std::shared_ptr<zt::devenv::InprocEnvironment> env;
    std::unique_ptr<CZtTuningHost> tuning;
    FakeAutomationHost host;
    std::unique_ptr<CZTAutomation> automation;

private:
    ITuningHost* m_prevHost = nullptr;
};
