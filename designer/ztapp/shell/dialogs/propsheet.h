// CPropSheetWizard: the one property sheet behind System Properties, Preferences and Global Module
// Paths, and the two wizards of a new system and a platform change. Its mode decides the pages, tabs or
// wizard, the titles and what Finish (or OK) checks and writes, in which order. CPropertyPageBase is the
// page every sheet page derives from: its controls are filled when it is first shown, so a page never
// opened neither checks nor writes.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QPushButton;
class QStackedWidget;
class QTabWidget;
class CPropSheetWizard;
class CPropPageSysFileInfo;
class CPropPageSysPlatform;
class CPropPageSysComm;
class CPropPageSysGeneral;
class CPropPageGlobalModulePath;
class CPropPageGlobal;
class CPropPageTuning;

// What the pages need of the program that opens the sheet.
struct ZtSheetHost {
    int* startupMode = nullptr;       // the application's start-up mode (0, 1, 2)
    int* validateOnParse = nullptr;   // the application's module validation switch
    // Rebuilds the module palette for the processor model with a rescan; false when there is no main
    // frame or palette.
    std::function<bool(const std::string& processorModel)> rebuildPalette;
};

// Wizard buttons.
constexpr int PSWIZB_BACK = 1;
constexpr int PSWIZB_NEXT = 2;
constexpr int PSWIZB_FINISH = 4;
constexpr int ID_WIZFINISH = 12325;

class CPropertyPageBase : public QWidget {
    Q_OBJECT
public:
    CPropertyPageBase(unsigned templateId, const QString& caption);

    unsigned mGetTemplateId() const { return m_templateId; }
    const QString& mGetCaption() const { return m_caption; }
    // The tab text: the title set by the sheet, else the caption.
    QString mGetTabText() const { return m_title.isEmpty() ? m_caption : m_title; }
    void mSetTitle(const QString& title) { m_title = title; }
    CPropSheetWizard* mGetSheet() const { return m_sheet; }
    void mSetSheet(CPropSheetWizard* sheet) { m_sheet = sheet; }
    bool mIsInitialized() const { return m_initialized; }
    bool mWasShown() const { return m_opened; }

    // Runs OnInitDialog on the first activation.
    void mOpen();
    virtual bool OnSetActive();
    // False keeps the page.
    virtual bool OnKillActive() { return true; }
    // Wizard Next: 0 goes on, -1 stays.
    virtual int OnWizardNext() { return 0; }

protected:
    virtual bool OnInitDialog() { return true; }
    // Buttons by the page's position among the sheet's pages.
    void mSetWizardButtonsByPosition();
    // The system pages' activation: "System Properties" in the tabbed sheet; in a wizard the buttons by
    // position and an empty title.
    void mSetSystemPageTitle();
    bool m_initialized = false;

private:
    unsigned m_templateId;
    QString m_caption, m_title;
    CPropSheetWizard* m_sheet = nullptr;
    bool m_opened = false;
};

class CPropSheetWizard : public QDialog {
    Q_OBJECT
public:
    explicit CPropSheetWizard(const QString& caption, QWidget* parent = nullptr, int startPage = 0);
    ~CPropSheetWizard() override;

    // Adds the mode's pages; -1 for a mode it does not know.
    int mSetMode(int mode);
    int mGetMode() const { return m_mode; }
    void mSetHost(const ZtSheetHost& host) { m_host = host; }
    const ZtSheetHost& mGetHost() const { return m_host; }

    int exec() override;
    // Builds the window for the pages without running it (tests and renders).
    void mBuild();

    bool mIsWizard() const { return m_wizard; }
    int mGetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPageBase* mGetPage(int i) const;
    int mGetPageIndex(const CPropertyPageBase* page) const;
    int mGetActiveIndex() const { return m_active; }
    // Moves to a page (the current page's OnKillActive may refuse); false when refused.
    bool mSetActivePage(int index);

    void mSetWizardButtons(int flags);
    int mGetWizardButtons() const { return m_wizardButtons; }
    void mSetTitle(const QString& title) { setWindowTitle(title); }

    // Finish (and OK) and Cancel, by mode.
    void OnFinish();
    void OnCancel();
    void OnWizardNext();
    void OnWizardBack();

    QPushButton* mGetButton(int id) const;   // IDOK, IDCANCEL, PSWIZB_* as 100 + flag, 9 Help

    bool m_platformChanged = true;

    // Page slots.
    CPropPageSysFileInfo* m_pFileInfo = nullptr;
    CPropPageSysPlatform* m_pPlatform = nullptr;
    CPropPageSysComm* m_pComm = nullptr;
    CPropPageSysGeneral* m_pGeneral = nullptr;
    CPropPageGlobalModulePath* m_pGlobalModulePath = nullptr;
    CPropPageGlobal* m_pGlobal = nullptr;
    CPropPageTuning* m_pTuning = nullptr;

protected:
    void reject() override { OnCancel(); }
    void accept() override { OnFinish(); }
    void done(int r) override;

private:
    void _mAddPage(CPropertyPageBase* page, const QString& title = QString());
    void _mReleasePages();

    int m_mode = 0;
    bool m_wizard = false;
    bool m_noApply = false;
    bool m_hasHelp = false;
    bool m_built = false;
    int m_startPage = 0;
    int m_active = -1;
    int m_wizardButtons = 0;
    std::vector<CPropertyPageBase*> m_pages;
    ZtSheetHost m_host;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    bool m_switching = false;
};
