// What the automation object asks of the application object and its main frame beyond the services
// the model already uses (IFrameServices for the frame's state, ITuningHost for message groups and the
// tuning library): the frame's system, platform and layout workers, the module palette's trees and the
// state of the tuning link. The program's shell implements it; tests use a fake over the real model.
#pragma once

#include <string>
#include <vector>

#include "platform/services/wintypes.h"

class CZTTuningInterface;

// One item of a module palette tree: a folder (no module name) or a module, with its children in order.
struct ZtModuleTreeItem {
    std::string moduleName;   // the definition's module name; empty for a folder
    std::vector<ZtModuleTreeItem> children;
};

class IAutomationHost {
public:
    virtual ~IAutomationHost() = default;

    // ---- the frame's workers; called only while a frame exists (g_pFrameServices)
    // New System without the save question (a running automation call skips it).
    virtual HRESULT mNewSystem() = 0;
    virtual HRESULT mOpenSystem(const std::string& path) = 0;
    // Generate Code as the menu runs it: 1 when generation reported success.
    virtual int mGenerateCode() = 0;
    // Change Platform to the file at path (never a dialog here).
    virtual HRESULT mChangePlatform(const std::string& path) = 0;
    // The Tuning Mode command of the frame.
    virtual void mEnterTuningMode() = 0;
    // A new instance of a module class of the palette at (x, y) on the layout; its instance name.
    virtual HRESULT mAddModuleToLayout(int layoutIndex, const std::string& moduleClass, int x, int y,
                                       std::string* instanceName) = 0;
    virtual HRESULT mRemoveModuleFromLayout(int layoutIndex, int moduleIndex) = 0;
    // After the system was closed by automation: every inspector closed, the palette hidden, the view
    // refreshed, the frame's mode request and inspectors-shown flag cleared.
    virtual void mAfterSystemClosed() = 0;
    // The module palette's standard and custom trees; false when there is no palette.
    virtual bool mGetModulePaletteTrees(ZtModuleTreeItem* standard, ZtModuleTreeItem* custom) = 0;

    // ---- the tuning host
    virtual bool mIsTuningLinkOpen() = 0;
    // The loaded library's tuning object, or null.
    virtual CZTTuningInterface* mGetTuningInterface() = 0;
    // Open message groups (the nesting count of BeginMessage/EndMessage).
    virtual int mGetAtomicSectionCount() = 0;
};
