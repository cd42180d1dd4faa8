/*
 * Three settings pages that differ in when they store. The general page copies the host's values
 * in OnInitDialog and puts them back in mWrite. The tuning page reads the profile at each
 * activation and writes it from its click handlers. The module path page loads its folders once
 * per initialisation, keeps them as the baseline, and saves in mUpdateProjMgr if the list to be
 * stored differs. Where m_initialized is tested, a page that was not opened reports success and
 * writes nothing. The pages also cope with having no sheet.
 */
#include "ztapp/shell/dialogs/globalpages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/profile/profile.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/shell/dialogs/folderlists.h"
#include "ztapp/shell/dialogs/modulepacks.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztkit.h"

namespace {

// The parent owns the button and, since Qt makes sibling radio buttons exclusive, also defines its
// group; the layout just places it.
QRadioButton* Radio(QWidget* parent, const char* text, int id, QLayout* into)
{
    auto* r = new QRadioButton(QString::fromUtf8(text), parent);
    ZtSetDlgCtrlID(r, id);
    into->addWidget(r);
    return r;
}

// Checks radio i of three, or none for any other value.
void CheckRadio(QRadioButton* const radios[3], int i)
{
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
    // states are set. Without this, an index outside 0 to 2 could not clear the group.
    for (int k = 0; k < 3; ++k) radios[k]->setAutoExclusive(false);
    for (int k = 0; k < 3; ++k) radios[k]->setChecked(k == i);
    for (int k = 0; k < 3; ++k) radios[k]->setAutoExclusive(true);
}

bool WriteSetting(const char* key, int value)
{
    return zt::profile::App().WriteProfileString("Settings", key, std::to_string(value).c_str());
}

}  // namespace

// ---- "General" of Preferences ------------------------------------------------------------------------------

CPropPageGlobal::CPropPageGlobal() : CPropertyPageBase(2027, QStringLiteral("General"))
{
    auto* validation = new QGroupBox(QStringLiteral("Module Validation"), this);
    auto* vl = new QVBoxLayout(validation);
    m_validate = new QCheckBox(QStringLiteral("Validate Modules Against XML Schema When Loading"), validation);
    ZtSetDlgCtrlID(m_validate, 843);
    auto* hint = new QLabel(QStringLiteral("It is recommended that you turn this on if you are developing modules or "
                                           "editing module XML."),
                            validation);
    hint->setWordWrap(true);
    vl->addWidget(m_validate);
    vl->addWidget(hint);

    auto* startup = new QGroupBox(QStringLiteral("Startup"), this);
    auto* sl = new QVBoxLayout(startup);
    m_startup[0] = Radio(startup, "Create a New System", 901, sl);
    m_startup[1] = Radio(startup, "Load Most Recent System", 902, sl);
    m_startup[2] = Radio(startup, "Start With No System Loaded", 903, sl);

    auto* top = new QVBoxLayout(this);
    top->addWidget(validation);
    top->addWidget(startup);
    top->addStretch();

    // clicked is not emitted by setChecked, so filling the controls in OnInitDialog leaves the two
    // members alone.
    connect(m_validate, &QCheckBox::clicked, this, [this](bool on) { m_validateFlag = on ? 1 : 0; });
    for (int i = 0; i < 3; ++i)
        connect(m_startup[i], &QRadioButton::clicked, this, [this, i] { m_startupMode = i; });
}

// A missing sheet or a null host pointer falls back to 0, which means the first start-up choice
// and validation off. The validation value is reduced to 0 or 1.
bool CPropPageGlobal::OnInitDialog()
{
    const ZtSheetHost* host = mGetSheet() ? &mGetSheet()->mGetHost() : nullptr;
    m_startupMode = host && host->startupMode ? *host->startupMode : 0;
    m_validateFlag = host && host->validateOnParse ? (*host->validateOnParse ? 1 : 0) : 0;
    m_validate->setChecked(m_validateFlag != 0);
    CheckRadio(m_startup, m_startupMode);
    m_initialized = true;
    return true;
}

bool CPropPageGlobal::OnSetActive()
{
    mSetWizardButtonsByPosition();
    if (mGetSheet())
        mGetSheet()->mSetTitle(QStringLiteral("Global Preferences"));
    return CPropertyPageBase::OnSetActive();
}

int CPropPageGlobal::mWrite()
{
    // Before OnInitDialog the members hold their zero defaults, and writing those would overwrite
    // the host's real settings.
    if (!m_initialized)
        return 0;
    const ZtSheetHost* host = mGetSheet() ? &mGetSheet()->mGetHost() : nullptr;
    if (host && host->startupMode) *host->startupMode = m_startupMode;
    if (host && host->validateOnParse) *host->validateOnParse = m_validateFlag;
    return 0;
}

// ---- "Tuning Symbols" ---------------------------------------------------------------------------------------

CPropPageTuning::CPropPageTuning() : CPropertyPageBase(30725, QStringLiteral("Tuning Symbols"))
{
    auto* usage = new QGroupBox(QStringLiteral("Tuning file usage"), this);
    auto* ul = new QVBoxLayout(usage);
    m_tuningFile[0] = Radio(usage, "Never use tuning symbol file", 901, ul);
    m_tuningFile[1] = Radio(usage, "Use tuning symbol file if up-to-date", 902, ul);
    m_tuningFile[2] = Radio(usage, "Always use tuning symbol file", 903, ul);
    m_applyDefaults = new QCheckBox(QStringLiteral("Apply default preset(s) when entering Tuning Mode"), this);
    ZtSetDlgCtrlID(m_applyDefaults, 843);
    auto* top = new QVBoxLayout(this);
    top->addWidget(usage);
    top->addWidget(m_applyDefaults);
    top->addStretch();
    // Each click is stored at once; the sheet's Cancel does not undo it. A click on the choice shown
    // changes nothing and stores nothing: settings this program could not read show their default, which
    // is no value of the file's.
    for (int i = 0; i < 3; ++i)
        connect(m_tuningFile[i], &QRadioButton::clicked, this, [this, i] {
            if (i == m_shownTuningFile)
                return;
            // Remembered so that a second click on the same radio is ignored by the test above.
            m_shownTuningFile = i;
            WriteSetting("TuningFile", i);
        });
    // Needs no such test, because a click on a check box changes its state.
    connect(m_applyDefaults, &QCheckBox::clicked, this, [](bool on) { WriteSetting("ApplyDefaultPresets", on ? 1 : 0); });
}

// Reads the profile anew at each activation, so the page shows what is stored now and not what it
// showed last time.
bool CPropPageTuning::OnSetActive()
{
    mSetWizardButtonsByPosition();
    if (CPropSheetWizard* sheet = mGetSheet()) {
        // The page index counts from 0 and the title from 1: index 2 of 5 pages reads "(3 of 5)".
        const int n = sheet->mGetPageCount(), i = sheet->mGetPageIndex(this) + 1;
        if (sheet->mGetMode() == 1) sheet->mSetTitle(ZtQ(zt::StrPrintf("New System Wizard (%d of %d)", i, n)));
        else if (sheet->mGetMode() == 5) sheet->mSetTitle(ZtQ(zt::StrPrintf("Change Platform Wizard (%d of %d)", i, n)));
        else sheet->mSetTitle(QString());
    }
    const int file = zt::profile::App().GetProfileInt("Settings", "TuningFile", 0);
    // A missing key reads as 0, the first choice. A stored value outside 0 to 2 has no radio to
    // check.
    if (file >= 0 && file <= 2)
        CheckRadio(m_tuningFile, file);
    // -1 equals no radio's index, so the next click is stored whichever radio it hits.
    m_shownTuningFile = file >= 0 && file <= 2 ? file : -1;
    // A missing key counts as on.
    m_applyDefaults->setChecked(zt::profile::App().GetProfileInt("Settings", "ApplyDefaultPresets", 1) != 0);
    return CPropertyPageBase::OnSetActive();
}

// ---- Global Module Paths ------------------------------------------------------------------------------------

CPropPageGlobalModulePath::CPropPageGlobalModulePath() : CPropertyPageBase(2009, QStringLiteral("General"))
{
    auto* group = new QGroupBox(QStringLiteral("Global audio module directories "), this);
    auto* gl = new QVBoxLayout(group);
    m_dirList = new CDerivedDirList(group);
    gl->addWidget(m_dirList);
    m_packs = new QPushButton(QStringLiteral("Add/Remove Module Pack"), this);
    ZtSetDlgCtrlID(m_packs, 844);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_packs);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group, 1);
    top->addLayout(row);
    connect(m_packs, &QPushButton::clicked, this, [this] { ZtRunModulePackButton(this, *m_dirList); });
}

// m_initialFolders stays as loaded while the user edits; mUpdateProjMgr compares against it to
// decide whether to write.
bool CPropPageGlobalModulePath::OnInitDialog()
{
    m_initialFolders.clear();
    LoadGlobalModulePaths(m_initialFolders);
    m_dirList->mSetLines(m_initialFolders);
    m_initialized = true;
    return true;
}

bool CPropPageGlobalModulePath::OnSetActive()
{
    mSetWizardButtonsByPosition();
    if (mGetSheet())
        mGetSheet()->mSetTitle(QStringLiteral("Global Module Search Paths"));
    return CPropertyPageBase::OnSetActive();
}

// Leaving the page keeps a half-finished edit by committing it, and the return value does not hold
// the page back.
bool CPropPageGlobalModulePath::OnKillActive()
{
    m_dirList->mCommitEdit();
    return true;
}

bool CPropPageGlobalModulePath::mCheck()
{
    if (!m_initialized)
        return true;
    // mGetFolders reads list items, so an open edit has to be committed first or its text would
    // escape the check.
    m_dirList->mCommitEdit();
    std::vector<std::string> lines = m_dirList->mGetFolders();
    // mGetFolders dropped the empty lines, so one is put back at the end: {"a", "", "b", ""} is
    // checked as {"a", "b", ""}.
    lines.push_back(std::string());
    return ValidateFolderList(lines, false);
}

// Returns 0 when there was nothing to store or the palette was rebuilt, and -1 otherwise. It does
// not commit an open edit itself; OnKillActive and mCheck do that.
int CPropPageGlobalModulePath::mUpdateProjMgr()
{
    if (!m_initialized)
        return 0;
    // Compared as it would be stored: a list that stores what the page showed writes nothing, so settings
    // this program could not read keep their list unless the user changed it.
    const std::vector<std::string> lines = m_dirList->mGetLines();
    // With "/m" loaded, a line changed to "/m/" cleans to the same text and ends here.
    if (!ZtStoredFolderListChanged(lines, m_initialFolders))
        return 0;
    // Saved before the rebuild, so the new list stays stored even if -1 is returned below.
    SaveGlobalModulePaths(ZtCleanFolderList(lines));
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    const ZtSheetHost* host = mGetSheet() ? &mGetSheet()->mGetHost() : nullptr;
    if (sys && host && host->rebuildPalette && host->rebuildPalette(sys->mGetProcessorModel()))
        return 0;
    // Reached for a missing manager, host or callback, and also when rebuildPalette returns false.
    ZtTrace("ERROR: Null pointer encountered in CPropPageGlobalModulePath::mUpdateProjMgr");
    return -1;
}
