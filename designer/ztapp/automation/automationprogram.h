// The automation server inside the program Zenthra: it fills the application object's start-up hooks
// (registration on every start, its removal for "Unregserver", the automation object once the frame
// exists, whether a client started the program) and gives the automation object the frame's workers,
// the module palette and the tuning host. Declared before the application object, so that it outlives
// the module instances whose custom inspectors hold its event sink.
#pragma once

#include <QPointer>

#include <memory>

#include "ztapp/automation/automationhost.h"

class CZTApp;
class CZTFrameWnd;
class CZtAutomationServer;

class CZtProgramAutomation final : public IAutomationHost {
public:
    CZtProgramAutomation();
    ~CZtProgramAutomation() override;
    CZtProgramAutomation(const CZtProgramAutomation&) = delete;
    CZtProgramAutomation& operator=(const CZtProgramAutomation&) = delete;

    // Installs the start-up hooks into the application object.
    void mAttach(CZTApp& app);
    CZtAutomationServer* mGetServer() const { return m_server.get(); }

    // ---- IAutomationHost on the program's frame and tuning host
    HRESULT mNewSystem() override;
    HRESULT mOpenSystem(const std::string& path) override;
    int mGenerateCode() override;
    HRESULT mChangePlatform(const std::string& path) override;
    void mEnterTuningMode() override;
    HRESULT mAddModuleToLayout(int layoutIndex, const std::string& moduleClass, int x, int y,
                               std::string* instanceName) override;
    HRESULT mRemoveModuleFromLayout(int layoutIndex, int moduleIndex) override;
    void mAfterSystemClosed() override;
    bool mGetModulePaletteTrees(ZtModuleTreeItem* standard, ZtModuleTreeItem* custom) override;
    bool mIsTuningLinkOpen() override;
    CZTTuningInterface* mGetTuningInterface() override;
    int mGetAtomicSectionCount() override;

private:
    CZTFrameWnd& _mFrame() const;

    CZTApp* m_app = nullptr;
    std::unique_ptr<CZtAutomationServer> m_server;
    // The frame a running call has marked busy (calls do not nest: the bus serves one at a time).
    QPointer<CZTFrameWnd> m_callFrame;
};
