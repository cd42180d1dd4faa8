// CDlgInspector: the panel that shows the tunable variables of one module instance: the module's status
// buttons, a Properties button and, in one row to their right, one tuning control per inspectable
// variable. It chooses and lays out the controls, sizes itself to them (a wide panel scrolls
// horizontally), passes tool-mode changes on, rebuilds its controls when one of them asks (1125 marks,
// 1126 does it, after the asking control's handler returned) or when the module's variables no longer
// give the controls it has (a pin count sized an array anew), and answers their questions about the
// module (help page, module instance).
#pragma once

#include <QPointer>

#include <string>
#include <vector>

#include "ztapp/uikit/basedialog.h"
#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

class CBmpButton;
class CZtBaseSymbol;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;

// Creates the control of a choice on a panel, initialises it for its variable and returns its window
// (a CTuningCtrl or a CDlgMinMaxArray); DestroyControl takes one down.
QWidget* ZtCreateTuningControl(const ZtControlChoice& choice, QWidget* parent);
void ZtDestroyTuningControl(QWidget* control);

class CDlgInspector : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 233;
    enum { IDC_STATUS = 862, IDC_ACTIVE = 858, IDC_BYPASSED = 859, IDC_MUTED = 860, IDC_INACTIVE = 861,
           IDC_PROPERTIES = 844, IDC_NAME = 649, IDC_STATUS_COMBO = 718, IDC_RENAME = 652 };

    explicit CDlgInspector(QWidget* parent = nullptr);
    ~CDlgInspector() override;

    void mInit(const std::string& instanceName, const std::string& label, CZtBaseSymbol* symbol,
               CModuleVariableList* variables);
    int mBuildControls();
    // Takes every control down at once (detached from its variable) and lets go of the variable list;
    // the instance's variables may go next.
    void mDestroyControls()
    {
        _mDeleteControls();
        m_pVariables = nullptr;
    }
    void mSetToolMode(int toolMode);
    void mRebuildIfPending();
    int mEndControlEditing();
    void mRefreshStatus();
    bool mHasHelpFile() const;
    const char* mGetHelpFilePath();
    bool mRenameInstance();
    int mCountArrayControls() const;
    void OnModuleProperties();
    void OnHelp() override;
    // Placed by the module instance (its stored place or next to the module): r is the window rectangle.
    void mPlace(const ZtRect& r);
    // The user dragged the panel's frame to r (window rectangle).
    void mOnSizing(const ZtRect& r);
    // Closing as Escape and the close box do: false when the rename was refused (the panel stays open).
    bool mClose();

    // ---- state
    const std::vector<QWidget*>& mGetControls() const { return m_controls; }
    CZtBaseSymbol* mGetSymbol() const { return m_pSymbol; }
    int mGetToolMode() const { return m_nToolMode; }
    bool mIsRebuildPending() const { return m_bRebuildPending; }
    int mGetContentWidth() const { return m_nContentWidth; }
    int mGetContentHeight() const { return m_nContentHeight; }
    bool mIsWide() const { return m_bWide; }
    bool mIsPlaced() const { return m_bPlaced; }
    bool mIsClosed() const { return m_closed; }
    int mGetScrollPos() const { return m_nHScrollPos; }
    QScrollBar* mGetScrollBar() const { return m_scroll; }
    CBmpButton* mGetPropertiesButton() const { return m_properties; }
    QRadioButton* mGetStatusButton(int status) const;
    QLineEdit* mGetNameEdit() const { return m_nameEdit; }
    const std::string& mGetInstanceName() const { return m_instanceName; }
    // The frame the window manager gives it (as it frames the other tool windows until it has framed this
    // one), and its extra size (window less client).
    QMargins mFrame() const;
    QSize mFrameExtra() const;
    int mGetBuildCount() const { return m_builds; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void _mDeleteControls();
    void _mSetTitle();
    void _mApplySizing(const ZtPanelSizing& s);
    void _mScrollTo(int pos);
    void _mSetStatus(int status);
    void _mContextMenu(const QPoint& at);
    ZtRect _mWorkArea() const;

    std::vector<QWidget*> m_controls;
    std::vector<ZtControlShape> m_builtFor;   // what the controls were built for
    CZtBaseSymbol* m_pSymbol = nullptr;
    CModuleVariableList* m_pVariables = nullptr;
    int m_nToolMode = 0;
    std::string m_label, m_instanceName;
    bool m_bRebuildPending = false;
    int m_nContentWidth = 0, m_nContentHeight = 0;
    bool m_bPlaced = false;
    int m_nHScrollPos = 0, m_nVScrollPos = 0;
    QRect m_lastArrayRect;
    bool m_bWide = false;
    CBmpButton* m_properties = nullptr;

    QLabel* m_statusLabel = nullptr;
    QRadioButton* m_status[4] = {nullptr, nullptr, nullptr, nullptr};   // by status value
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_statusCombo = nullptr;
    QScrollBar* m_scroll = nullptr;
    std::string m_helpPath;
    bool m_closed = false;
    bool m_sizing = false;
    // The user has sized the panel by its frame: placements keep that size instead of the content's.
    bool m_userSized = false;
    int m_builds = 0;
};
