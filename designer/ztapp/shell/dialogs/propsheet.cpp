/*
 * Runs a group of property pages as one dialog, either a wizard with Back, Next and Finish or a
 * tabbed sheet with OK. mSetMode must come first: it creates the pages and picks the layout, which
 * exec then builds once. Page changes go through mSetActivePage, where the page being left can
 * refuse and the new one is initialised on its first visit. Finish acts by mode, checking pages
 * before it writes them. Closing through done frees the pages, so nothing can be read from them
 * after exec returns.
 */
#include "ztapp/shell/dialogs/propsheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/dialogs/globalpages.h"
#include "ztapp/shell/dialogs/syspages.h"
#include "ztapp/uikit/ztkit.h"

// ---- CPropertyPageBase -------------------------------------------------------------------------------------

CPropertyPageBase::CPropertyPageBase(unsigned templateId, const QString& caption)
    : QWidget(nullptr), m_templateId(templateId), m_caption(caption)
{
}

// Initialisation waits for the first activation. The flag is set before the call, so a nested
// mOpen from OnInitDialog returns at once. OnFinish does not open pages, so a tab never visited
// reaches mCheck without it.
void CPropertyPageBase::mOpen()
{
    if (m_opened)
        return;
    m_opened = true;
    OnInitDialog();
}

// mSetActivePage ignores the result, so false does not stop the switch; refusing is up to
// OnKillActive of the page being left.
bool CPropertyPageBase::OnSetActive() { return true; }

// Of three pages the first gets Next, the second Back and Next, the third Back and Finish; a lone
// page gets only Finish.
void CPropertyPageBase::mSetWizardButtonsByPosition()
{
    if (!m_sheet)
        return;
    const int i = m_sheet->mGetPageIndex(this), n = m_sheet->mGetPageCount();
    int flags = 0;
    if (i == n - 1) flags |= PSWIZB_FINISH;
    if (i < n - 1) flags |= PSWIZB_NEXT;
    if (i > 0) flags |= PSWIZB_BACK;
    m_sheet->mSetWizardButtons(flags);
}

void CPropertyPageBase::mSetSystemPageTitle()
{
    if (!m_sheet)
        return;
    if (m_sheet->mGetMode() == 2) {
        m_sheet->mSetTitle(QStringLiteral("System Properties"));
    } else {
        mSetWizardButtonsByPosition();
        m_sheet->mSetTitle(QString());
    }
}

// ---- CPropSheetWizard --------------------------------------------------------------------------------------

CPropSheetWizard::CPropSheetWizard(const QString& caption, QWidget* parent, int startPage)
    : QDialog(parent), m_startPage(startPage)
{
    setWindowTitle(caption);
}

CPropSheetWizard::~CPropSheetWizard() { _mReleasePages(); }

void CPropSheetWizard::_mAddPage(CPropertyPageBase* page, const QString& title)
{
    if (!title.isEmpty())
        page->mSetTitle(title);
    page->mSetSheet(this);
    page->setParent(this);
    page->hide();
    m_pages.push_back(page);
}

// Pages join in the order in which they will appear, and the null checks keep a repeated call from
// adding one twice. Call it before mBuild, which takes m_pages and m_wizard as they stand then. An
// unknown mode returns -1 and changes nothing.
int CPropSheetWizard::mSetMode(int mode)
{
    switch (mode) {
    case 2:
        if (!m_pGeneral) _mAddPage(m_pGeneral = new CPropPageSysGeneral, QStringLiteral("Paths"));
        if (!m_pComm) _mAddPage(m_pComm = new CPropPageSysComm, QStringLiteral("Tuning"));
        m_wizard = false;
        m_noApply = m_hasHelp = true;
        m_startPage = 0;
        break;
    case 7:
        m_wizard = true;
        if (!m_pGlobal) _mAddPage(m_pGlobal = new CPropPageGlobal);
        if (!m_pTuning) _mAddPage(m_pTuning = new CPropPageTuning);
        m_wizard = false;
        m_noApply = m_hasHelp = true;
        m_startPage = 0;
        break;
    case 6:
        m_wizard = true;
        if (!m_pGlobalModulePath) _mAddPage(m_pGlobalModulePath = new CPropPageGlobalModulePath);
        break;
    case 1:
        m_wizard = true;
        if (!m_pFileInfo) _mAddPage(m_pFileInfo = new CPropPageSysFileInfo);
        if (!m_pPlatform) _mAddPage(m_pPlatform = new CPropPageSysPlatform);
        break;
    case 5:
        m_wizard = true;
        if (!m_pPlatform) _mAddPage(m_pPlatform = new CPropPageSysPlatform);
        break;
    default:
        return -1;
    }
    m_mode = mode;
    return 0;
}

CPropertyPageBase* CPropSheetWizard::mGetPage(int i) const
{
    return i >= 0 && i < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(i)] : nullptr;
}

int CPropSheetWizard::mGetPageIndex(const CPropertyPageBase* page) const
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page) return static_cast<int>(i);
    return -1;
}

QPushButton* CPropSheetWizard::mGetButton(int id) const
{
    switch (id) {
    case IDOK: return m_ok;
    case IDCANCEL: return m_cancel;
    case 9: return m_help;
    case 100 + PSWIZB_BACK: return m_back;
    case 100 + PSWIZB_NEXT: return m_next;
    case 100 + PSWIZB_FINISH: return m_finish;
    default: return nullptr;
    }
}

void CPropSheetWizard::mBuild()
{
    if (m_built)
        return;
    m_built = true;
    auto* top = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto button = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // Push buttons in a QDialog are auto-default, so the focused one would take the Enter key;
        // switching that off leaves Enter to the button marked with setDefault.
        b->setAutoDefault(false);
        ZtSetDlgCtrlID(b, id);
        buttons->addWidget(b);
        return b;
    };
    if (m_wizard) {
        m_stack = new QStackedWidget(this);
        for (CPropertyPageBase* p : m_pages) m_stack->addWidget(p);
        top->addWidget(m_stack, 1);
        m_back = button("< &Back", 12323);
        m_next = button("&Next >", 12324);
        m_finish = button("Finish", ID_WIZFINISH);
        m_cancel = button("Cancel", IDCANCEL);
        m_finish->setDefault(true);
        connect(m_back, &QPushButton::clicked, this, &CPropSheetWizard::OnWizardBack);
        connect(m_next, &QPushButton::clicked, this, &CPropSheetWizard::OnWizardNext);
        connect(m_finish, &QPushButton::clicked, this, &CPropSheetWizard::OnFinish);
    } else {
        m_tabs = new QTabWidget(this);
        for (CPropertyPageBase* p : m_pages) m_tabs->addTab(p, p->mGetTabText());
        top->addWidget(m_tabs, 1);
        m_ok = button("OK", IDOK);
        m_cancel = button("Cancel", IDCANCEL);
        // OK is the sheet's default button.
        m_ok->setDefault(true);
        connect(m_ok, &QPushButton::clicked, this, &CPropSheetWizard::OnFinish);
        if (m_hasHelp) m_help = button("Help", ID_HELP);
        // Connected after the tabs are added, since QTabWidget already signals a change for the
        // first one. The signal comes when the tab has already switched, so after a refusal the
        // old index is put back, with m_switching keeping this handler out of its own change.
        connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
            if (m_switching) return;
            if (!mSetActivePage(index)) {
                m_switching = true;
                m_tabs->setCurrentIndex(m_active);
                m_switching = false;
            }
        });
    }
    connect(m_cancel, &QPushButton::clicked, this, &CPropSheetWizard::OnCancel);
    top->addLayout(buttons);
    resize(440, 400);
    // A start page beyond the last is capped: 5 with two pages opens page 1. Without pages the
    // index is -1 and nothing opens.
    mSetActivePage(std::min(m_startPage, mGetPageCount() - 1));
}

int CPropSheetWizard::exec()
{
    mBuild();
    return QDialog::exec();
}

bool CPropSheetWizard::mSetActivePage(int index)
{
    CPropertyPageBase* next = mGetPage(index);
    if (!next)
        return false;
    if (index == m_active)
        return true;
    // The page being left is asked before m_active changes, because the tab handler goes back to
    // m_active after a refusal.
    if (CPropertyPageBase* current = mGetPage(m_active); current && !current->OnKillActive())
        return false;
    m_active = index;
    // Mutes the tab handler, which setCurrentIndex would otherwise call back into this method.
    m_switching = true;
    if (m_tabs) m_tabs->setCurrentIndex(index);
    if (m_stack) m_stack->setCurrentIndex(index);
    m_switching = false;
    next->mOpen();
    next->OnSetActive();
    return true;
}

void CPropSheetWizard::mSetWizardButtons(int flags)
{
    m_wizardButtons = flags;
    if (!m_wizard)
        return;   // a tabbed sheet has no wizard buttons
    if (m_back) m_back->setEnabled(flags & PSWIZB_BACK);
    if (m_next) m_next->setEnabled(flags & PSWIZB_NEXT);
    if (m_finish) m_finish->setEnabled(flags & PSWIZB_FINISH);
}

void CPropSheetWizard::OnWizardNext()
{
    CPropertyPageBase* page = mGetPage(m_active);
    // A non-zero result keeps the user on the page. On the last page the next index has no page
    // and mSetActivePage does nothing.
    if (!page || page->OnWizardNext() != 0)
        return;
    mSetActivePage(m_active + 1);
}

void CPropSheetWizard::OnWizardBack() { mSetActivePage(m_active - 1); }

// A return without done leaves the dialog open, so the user can correct the refused page.
void CPropSheetWizard::OnFinish()
{
    switch (m_mode) {
    case 2: {
        // Both checks before either write: a refused page leaves the other untouched too.
        if (m_pComm && !m_pComm->mCheck()) return;
        if (m_pGeneral && !m_pGeneral->mCheck()) return;
        if (m_pComm && m_pComm->mWrite() != 0) return;
        if (m_pGeneral && m_pGeneral->mUpdateProjMgr() != 0) return;
        done(IDOK);
        return;
    }
    case 6:
        if (m_pGlobalModulePath && (!m_pGlobalModulePath->mCheck() || m_pGlobalModulePath->mUpdateProjMgr() != 0)) return;
        done(IDOK);
        return;
    case 7:
        if (m_pGlobal && (!m_pGlobal->mCheck() || m_pGlobal->mWrite() != 0)) return;
        done(IDOK);
        return;
    case 1: {
        if (m_pFileInfo && !m_pFileInfo->mCheck()) return;
        if (m_pPlatform && !m_pPlatform->mCheck()) return;
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        if (sys) {
            auto* config = new CLayoutConfigData;
            sys->mGetLayoutConfigs().push_back(config);
            sys->mSetCurrentLayoutConfig(config);
        }
        if (m_pFileInfo && m_pFileInfo->mWrite() != 0) return;
        if (m_pPlatform && m_pPlatform->mWrite() != 0) return;
        // Read after the platform page has written. The first sample rate of the list becomes the
        // model's assumed rate; without rates or an active model the step is skipped and the
        // wizard still closes.
        if (sys && !sys->mGetSampleRates().empty()) {
            if (CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr) {
                const int rate = sys->mGetSampleRates().front();
                model->mSetAssumedSamplingRate(static_cast<float>(rate));
                model->mApplyAssumedSamplingRate(rate);
            }
        }
        // exec returns ID_WIZFINISH here, where modes 2, 6 and 7 return IDOK, so callers must test
        // for the right one.
        done(ID_WIZFINISH);
        return;
    }
    default:
        return;   // mode 5: Finish does nothing
    }
}

void CPropSheetWizard::OnCancel()
{
    if (m_mode == 1 || m_mode == 5) {
        if (AppMessageBox("Abort the Zenthra Wizard?", MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        const std::string file = m_pPlatform ? m_pPlatform->m_initialPlatformFile : std::string();
        // Cancelling mode 5 after a platform change parses the page's initial platform file again,
        // and only a result of 0 makes it the current file. A failure is reported, and the dialog
        // closes all the same.
        if (m_mode == 5 && m_platformChanged && sys && !file.empty()) {
            const int r = sys->mParsePlatformFile(file);
            if (r < 0)
                AppMessageBox(zt::StrPrintf("Failed to parse the platform file, %s\n", file.c_str()), MB_OK | MB_ICONERROR);
            else if (r > 0)
                AppMessageBox(zt::StrPrintf("The platform %s has an unsupported LayoutSupportLibrary version", file.c_str()),
                              MB_OK | MB_ICONERROR);
            else
                sys->mSetPlatformFile(file);
        }
    } else if (m_pComm) {
        // Only mode 2 creates m_pComm, so modes 6 and 7 go straight to done.
        m_pComm->mSetCancel();
    }
    done(IDCANCEL);
}

// QDialog::done hides the dialog and signals the result while the pages still exist; they are
// freed only then. QDialog's own accept and reject end here too, so those ways out also free the
// pages. m_built stays set, so a sheet serves one run.
void CPropSheetWizard::done(int r)
{
    QDialog::done(r);
    _mReleasePages();
}

void CPropSheetWizard::_mReleasePages()
{
    if (m_mode == 0 && m_pages.empty())
        return;
    // Every page of the mode leaves the sheet and is freed; nothing they wrote is undone.
    if (m_tabs) {
        // removeTab can signal a change of current tab, and the handler must not activate pages
        // that are about to be deleted. The tab widget gives the pages up without deleting them,
        // which the loop below does.
        m_switching = true;
        while (m_tabs->count()) m_tabs->removeTab(0);
        m_switching = false;
    }
    for (CPropertyPageBase* p : m_pages) {
        if (m_stack) m_stack->removeWidget(p);
        delete p;
    }
    m_pages.clear();
    // These pointed to the deleted pages; null makes later tests on them fail instead of reaching
    // freed memory, and an active index of -1 makes mGetPage return null.
    m_pFileInfo = nullptr;
    m_pPlatform = nullptr;
    m_pComm = nullptr;
    m_pGeneral = nullptr;
    m_pGlobalModulePath = nullptr;
    m_pGlobal = nullptr;
    m_pTuning = nullptr;
    m_active = -1;
    m_mode = 0;
}
