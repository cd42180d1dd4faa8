// The inspector panels of the module instances and the decoder panels, as the main frame keeps them:
// what the frame services' inspector calls do (create a panel for an instance, place, show, hide and
// destroy it, hand it the tool mode), and the host the decoders show their panels through.
#pragma once

#include <QPointer>

#include <map>

#include "platform/services/frameservices.h"
#include "ztapp/model/system/decoderdata.h"

class CDlgDecoder;
class CDlgInspector;
class CZtBaseSymbol;
class QWidget;

class CZtInspectorPanels : public IDecoderPanelHost {
public:
    // mainWindow: the parent of the inspector panels and the owner of the decoder panels.
    explicit CZtInspectorPanels(QWidget* mainWindow = nullptr);
    ~CZtInspectorPanels() override;
    CZtInspectorPanels(const CZtInspectorPanels&) = delete;
    CZtInspectorPanels& operator=(const CZtInspectorPanels&) = delete;

    // Becomes the decoders' panel host (and stops being it when destroyed).
    void mInstall();

    // ---- inspector panels, one per module instance
    CDlgInspector* mGetPanel(CZtBaseSymbol* instance);
    CDlgInspector* mCreatePanel(CZtBaseSymbol* instance);
    void mDestroyPanel(CZtBaseSymbol* instance);
    void mHidePanel(CZtBaseSymbol* instance);
    ZtRect mGetPanelRect(CZtBaseSymbol* instance);
    void mPlacePanel(CZtBaseSymbol* instance, const ZtRect& r);
    int mSetPanelToolMode(CZtBaseSymbol* instance, int toolMode);
    void mDestroyAll();
    int mGetPanelCount();

    // ---- decoder panels
    bool mPanelExists(CZtDecoderData* decoder) override;
    void mCreatePanel(CZtDecoderData* decoder) override;
    void mShowPanel(CZtDecoderData* decoder) override;
    void mDestroyPanel(CZtDecoderData* decoder) override;
    void mSetPanelToolMode(CZtDecoderData* decoder, int toolMode) override;
    void mPostPanelMessage(CZtDecoderData* decoder, unsigned msg) override;
    CDlgDecoder* mGetDecoderPanel(CZtDecoderData* decoder);

private:
    QPointer<QWidget> m_mainWindow;
    std::map<CZtBaseSymbol*, QPointer<CDlgInspector>> m_panels;
    std::map<CZtDecoderData*, QPointer<CDlgDecoder>> m_decoderPanels;
    bool m_installed = false;
};
