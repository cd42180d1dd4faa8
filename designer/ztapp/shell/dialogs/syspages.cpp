#include "ztapp/shell/dialogs/syspages.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/profile/profile.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/shell/dialogs/folderlists.h"
#include "ztapp/shell/dialogs/modulepacks.h"
#include "ztapp/tuning/host/zttuninghost.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztkit.h"

namespace {

// The whole text as a signed whole number (blanks around allowed), as an integer exchange reads it.
std::optional<long long> ReadInteger(const QString& text)
{
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

void ShowIntegerMessage() { AppMessageBox("Please enter an integer.", MB_OK | MB_ICONEXCLAMATION); }

QGroupBox* Group(QWidget* parent, const QString& title, QWidget* content)
{
    auto* g = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(g);
    l->addWidget(content);
    return g;
}

std::string WizardTitle(const CPropertyPageBase& page, const char* format)
{
    CPropSheetWizard* sheet = page.mGetSheet();
    const int n = sheet ? sheet->mGetPageCount() : 1;
    const int i = sheet ? sheet->mGetPageIndex(&page) + 1 : 1;
    return zt::StrPrintf(format, i, n);
}

}  // namespace

// ---- general page ("Paths") ------------------------------------------------------------------------------

CPropPageSysGeneral::CPropPageSysGeneral() : CPropertyPageBase(304, QStringLiteral("General"))
{
    m_dirList = new CDerivedDirList(this);
    m_packs = new QPushButton(QStringLiteral("Add/Remove Module Pack"), this);
    ZtSetDlgCtrlID(m_packs, 844);
    m_options = new QLineEdit(this);
    ZtSetDlgCtrlID(m_options, 736);
    m_fftSize = new QComboBox(this);
    ZtSetDlgCtrlID(m_fftSize, 717);
    for (int size : kFftSizes) m_fftSize->addItem(QString::number(size));
    m_ticksPerHop = new QLineEdit(this);
    ZtSetDlgCtrlID(m_ticksPerHop, 214);
    // A number edit: digits only.
    m_ticksPerHop->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this));

    auto* folders = new QWidget(this);
    auto* fl = new QVBoxLayout(folders);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(m_dirList);
    auto* packRow = new QHBoxLayout;
    packRow->addStretch();
    packRow->addWidget(m_packs);
    fl->addLayout(packRow);

    auto* freq = new QWidget(this);
    auto* form = new QFormLayout(freq);
    form->addRow(QStringLiteral("FFT Size:"), m_fftSize);
    form->addRow(QStringLiteral("Ticks per Hop:"), m_ticksPerHop);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Group(this, QStringLiteral("Audio module directories "), folders), 1);
    top->addWidget(Group(this, QStringLiteral("Additional Compiler Options "), m_options));
    top->addWidget(Group(this, QStringLiteral("Frequency Domain Parameters"), freq));

    connect(m_packs, &QPushButton::clicked, this, [this] { ZtRunModulePackButton(this, *m_dirList); });
}

bool CPropPageSysGeneral::OnInitDialog()
{
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        m_initialFolders = sys->mGetModulePaths();
        m_dirList->mSetLines(m_initialFolders);
        m_initialOptions = sys->mGetCompilerOptions();
        m_options->setText(ZtQ(m_initialOptions));
        m_initialFftSize = sys->mGetFFTSize();
        m_initialFftIndex = -1;
        for (int i = 0; i < 12; ++i)
            if (kFftSizes[i] == m_initialFftSize) m_initialFftIndex = i;
        m_fftSize->setCurrentIndex(m_initialFftIndex);
        m_initialTicksPerHop = sys->mGetTicksPerHop();
        m_ticksPerHop->setText(QString::number(m_initialTicksPerHop));
    }
    m_initialized = true;
    return true;
}

bool CPropPageSysGeneral::OnSetActive()
{
    mSetSystemPageTitle();
    return CPropertyPageBase::OnSetActive();
}

bool CPropPageSysGeneral::OnKillActive()
{
    m_dirList->mCommitEdit();
    return true;
}

bool CPropPageSysGeneral::mCheck()
{
    if (!m_initialized)
        return true;
    m_dirList->mCommitEdit();
    std::vector<std::string> lines = m_dirList->mGetFolders();
    lines.push_back(std::string());   // the entry line, which the check leaves out
    return ValidateFolderList(lines, true) && _mCheckTicksPerHop();
}

bool CPropPageSysGeneral::_mCheckTicksPerHop()
{
    // The generated code hops every that many ticks: no hop at all is not a value it can run with.
    const auto ticks = ReadInteger(m_ticksPerHop->text());
    if (ticks && *ticks >= 1 && *ticks <= kMaxTicksPerHop)
        return true;
    if (CPropSheetWizard* sheet = mGetSheet())
        sheet->mSetActivePage(sheet->mGetPageIndex(this));
    AppMessageBox("Please enter an integer of at least 1 for Ticks per Hop", MB_OK | MB_ICONEXCLAMATION);
    m_ticksPerHop->setFocus();
    m_ticksPerHop->selectAll();
    return false;
}

int CPropPageSysGeneral::mUpdateProjMgr()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!m_initialized || !sys)
        return 0;
    int result = 0;
    const std::vector<std::string> lines = m_dirList->mGetLines();
    if (ZtFolderListChanged(lines, m_initialFolders)) {
        sys->mGetModulePaths() = ZtCleanFolderList(lines);
        const ZtSheetHost* host = mGetSheet() ? &mGetSheet()->mGetHost() : nullptr;
        if (host && host->rebuildPalette && host->rebuildPalette(sys->mGetProcessorModel())) {
            if (CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr)
                model->mRefreshModulesFromXML();
        } else {
            ZtTrace("ERROR: Null pointer encountered in CPropPageSysGeneral::mUpdateProjMgr");
            result = -1;
        }
    }
    const std::string options = ZtS(m_options->text());
    if (options != m_initialOptions)
        sys->mGetCompilerOptions() = options;
    const int fftIndex = m_fftSize->currentIndex();
    if (fftIndex != m_initialFftIndex && fftIndex >= 0 && fftIndex < 12)
        sys->mSetFFTSize(kFftSizes[fftIndex]);
    // The edit takes digits only and the check has kept it in range, so the number read is the number shown.
    if (const auto ticks = ReadInteger(m_ticksPerHop->text()); ticks && *ticks != m_initialTicksPerHop)
        sys->mSetTicksPerHop(static_cast<int>(std::clamp<long long>(*ticks, 1, kMaxTicksPerHop)));
    return result;
}

// ---- communication page ("Tuning") -------------------------------------------------------------------------

CPropPageSysComm::CPropPageSysComm() : CPropertyPageBase(302, QStringLiteral("Communication"))
{
    m_dllName = new QLabel(this);
    ZtSetDlgCtrlID(m_dllName, 843);
    m_initString = new QLineEdit(this);
    ZtSetDlgCtrlID(m_initString, 833);
    m_bufferSize = new QLineEdit(this);
    ZtSetDlgCtrlID(m_bufferSize, 818);
    m_maxMessage = new QLabel(QStringLiteral("0"), this);
    ZtSetDlgCtrlID(m_maxMessage, 835);

    auto* dll = new QHBoxLayout;
    auto* dllLabel = new QLabel(QStringLiteral("Tuning DLL:"), this);
    ZtSetDlgCtrlID(dllLabel, 842);
    dll->addWidget(dllLabel);
    dll->addWidget(m_dllName, 1);
    auto* initLabel = new QLabel(QStringLiteral("Tuning interface initialization string:"), this);
    ZtSetDlgCtrlID(initLabel, 839);

    auto* buffer = new QWidget(this);
    auto* bl = new QFormLayout(buffer);
    bl->addRow(QStringLiteral("Allocated size: "), m_bufferSize);
    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(new QLabel(QStringLiteral("Maximum size of message needed during last tuning session : "), buffer));
    maxRow->addWidget(m_maxMessage, 1);
    bl->addRow(maxRow);

    auto* top = new QVBoxLayout(this);
    top->addLayout(dll);
    top->addWidget(initLabel);
    top->addWidget(m_initString);
    top->addWidget(Group(this, QStringLiteral("Tuning Buffer"), buffer));
    top->addStretch();
}

bool CPropPageSysComm::OnInitDialog()
{
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        m_tuningDLL = sys->mGetTuningDLLName();
        m_initStringValue = m_initialInitString = zt::profile::App().GetProfileString("Settings", "TuningString", "");
        m_bufferSizeValue = sys->mGetTuningBufferSize();
        m_maxMessage->setText(QString::number(sys->mGetMaxTuningMessageSize()));
    }
    // The library the program loads for the platform's name ("zt_tuning_hxl.dll" loads
    // "libzt_tuning_hxl.so"); a name it would refuse is shown as the platform gives it.
    const std::string loaded = TuningLibraryFileName(m_tuningDLL);
    m_dllName->setText(ZtQ(loaded.empty() ? m_tuningDLL : loaded));
    m_initString->setText(ZtQ(m_initStringValue));
    m_bufferSize->setText(QString::number(m_bufferSizeValue));
    m_initialized = true;
    return true;
}

bool CPropPageSysComm::OnSetActive()
{
    mSetSystemPageTitle();
    if (CSystemMgr* sys = CSystemMgr::mGetInstance())
        m_maxMessage->setText(QString::number(sys->mGetMaxTuningMessageSize()));
    return CPropertyPageBase::OnSetActive();
}

bool CPropPageSysComm::_mReadControls()
{
    m_initStringValue = ZtS(m_initString->text());
    const auto size = ReadInteger(m_bufferSize->text());
    if (!size || *size < INT32_MIN || *size > INT32_MAX) {
        ShowIntegerMessage();
        return false;
    }
    m_bufferSizeValue = static_cast<int>(*size);
    return true;
}

bool CPropPageSysComm::OnKillActive()
{
    if (m_cancel)
        return false;   // the sheet is closing: no check, nothing to leave for
    if (!_mReadControls())
        return false;
    if (!ZtIsUsableTuningBufferSize(m_bufferSizeValue)) {
        AppMessageBox(zt::StrPrintf("Please enter an integer between %d and %d for tuning message size",
                                    kZtMinTuningBufferWords, kZtMaxTuningBufferWords),
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CPropPageSysComm::mCheck()
{
    if (!m_initialized)
        return true;
    // A text that is not a whole number keeps the sheet open: the size checked is the size written.
    if (!_mReadControls())
        return false;
    if (!ZtIsUsableTuningBufferSize(m_bufferSizeValue)) {
        AppMessageBox(zt::StrPrintf("Please enter an integer between %d and %d for maximum tuning message size",
                                    kZtMinTuningBufferWords, kZtMaxTuningBufferWords),
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

int CPropPageSysComm::mWrite()
{
    if (!m_initialized)
        return 0;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys)
        return -1;
    // Written only when the user changed it: settings this program could not read showed the default,
    // which is no value of the file's.
    if (m_initStringValue != m_initialInitString)
        zt::profile::App().WriteProfileString("Settings", "TuningString", m_initStringValue.c_str());
    sys->mSetTuningBufferSize(m_bufferSizeValue);
    return 0;
}

// ---- new-system wizard: file information ------------------------------------------------------------------

CPropPageSysFileInfo::CPropPageSysFileInfo() : CPropertyPageBase(298, QStringLiteral("New System Wizard (1 of 4)"))
{
    m_systemName = new QLineEdit(this);
    ZtSetDlgCtrlID(m_systemName, 812);
    m_location = new QLineEdit(this);
    ZtSetDlgCtrlID(m_location, 813);
    m_layoutName = new QLineEdit(this);
    ZtSetDlgCtrlID(m_layoutName, 814);
    auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
    ZtSetDlgCtrlID(browse, 815);
    auto* file = new QWidget(this);
    auto* form = new QFormLayout(file);
    form->addRow(QStringLiteral("System Name:"), m_systemName);
    auto* loc = new QHBoxLayout;
    loc->addWidget(m_location, 1);
    loc->addWidget(browse);
    form->addRow(QStringLiteral("Location:"), loc);
    form->addRow(QStringLiteral("Layout Name:"), m_layoutName);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Group(this, QStringLiteral("File"), file));
    top->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] { _mBrowse(); });
}

void CPropPageSysFileInfo::_mBrowse()
{
    std::string recent;
    GetRecentSystemFolder(recent);
    std::string chosen;
    if (BrowseForFolder(chosen, "Choose the location of Zenthra system files", nullptr, recent.c_str())) {
        m_location->setText(ZtQ(chosen));
        SetRecentSystemFolder(chosen);
    }
}

bool CPropPageSysFileInfo::OnSetActive()
{
    mSetWizardButtonsByPosition();
    if (CPropSheetWizard* sheet = mGetSheet(); sheet && sheet->mGetMode() == 1)
        sheet->mSetTitle(ZtQ(WizardTitle(*this, "New System Wizard (%d of %d)")));
    return CPropertyPageBase::OnSetActive();
}

bool CPropPageSysFileInfo::mCheck()
{
    static const char* const kRule =
        " starts with a '_' or letter(uppercase/lowercase), followed by '_' or digit or letter(uppercase/lowercase). "
        "No spaces or punctuations are allowed.\n";
    const std::string name = ZtS(m_systemName->text());
    if (name.empty() || !IsValidCIdentifier(name.c_str())) {
        AppMessageBox(std::string("Please enter a valid system name.\n\nA valid system name") + kRule);
        return false;
    }
    const std::string layout = ZtS(m_layoutName->text());
    if (layout.empty() || !IsValidCIdentifier(layout.c_str())) {
        AppMessageBox(std::string("Please enter a valid layout name.\n\nA valid layout name") + kRule);
        return false;
    }
    const std::string location = zt::TrimBlanks(ZtS(m_location->text()));
    if (location.empty()) {
        AppMessageBox("Please specify a project location");
        return false;
    }
    // An absolute path here stands where a drive letter stood.
    if (!FileName::isAbsolute(ToPosixPath(location))) {
        AppMessageBox("Please enter an absolute path as system Location");
        return false;
    }
    const std::string folder = ToPosixPath(location);
    if (!fileExists(folder)) {
        if (AppMessageBox("The specified directory does not exist. Do you want to create it?",
                          MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
        // One folder level at a time, so the message names the level that failed.
        std::filesystem::path built;
        for (const auto& part : std::filesystem::path(folder)) {
            built /= part;
            std::error_code ec;
            if (!std::filesystem::exists(built, ec) && !std::filesystem::create_directory(built, ec)) {
                AppMessageBox("Error while creating " + built.string());
                return false;
            }
        }
    }
    return true;
}

int CPropPageSysFileInfo::mWrite()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || !sys->mGetLayoutConfig())
        return -1;
    sys->mSetSystemName(ZtS(m_systemName->text()));
    sys->mSetSystemFolder(ToPosixPath(zt::TrimBlanks(ZtS(m_location->text()))));
    return 0;
}

int CPropPageSysFileInfo::OnWizardNext() { return mCheck() ? 0 : -1; }

// ---- wizards: platform file --------------------------------------------------------------------------------

CPropPageSysPlatform::CPropPageSysPlatform() : CPropertyPageBase(299, QStringLiteral("Platform"))
{
    m_list = new QListWidget(this);
    ZtSetDlgCtrlID(m_list, 618);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Group(this, QStringLiteral("Select A Platform File"), m_list));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_selected = row; });
}

bool CPropPageSysPlatform::OnInitDialog()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    std::vector<std::string> folders;
    if (sys) {
        // The "platforms" folder (found ignoring case) of the installation, or of its Designer folder
        // where the program's own data lives.
        for (const std::string& base : {sys->mGetInstallFolder(), sys->mGetDesignerFolder()}) {
            const QDir dir(ZtQ(base));
            for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (entry.compare(QStringLiteral("platforms"), Qt::CaseInsensitive) == 0)
                    folders.push_back(ZtS(QDir::cleanPath(dir.filePath(entry))));
        }
        m_initialPlatformFile = sys->mGetPlatformFile();
    }
    std::string exe;
    GetExeFolder(exe);
    const std::string more = zt::profile::App().GetProfileString("PlatformPaths", "Items", "");
    std::size_t start = 0;
    for (std::size_t semi; (semi = more.find(';', start)) != std::string::npos; start = semi + 1) {
        const std::string f = zt::TrimBlanks(more.substr(start, semi - start));
        if (!f.empty()) folders.push_back(FileName(ToPosixPath(f), exe.c_str()).path());
    }
    m_paths.clear();
    for (const std::string& f : folders) FindFiles(f, ".xml", true, m_paths);
    m_list->clear();
    for (const std::string& p : m_paths) m_list->addItem(ZtQ(p));
    for (int i = 0; i < static_cast<int>(m_paths.size()); ++i)
        if (sys && m_paths[static_cast<size_t>(i)] == sys->mGetPlatformFile()) {
            m_list->setCurrentRow(i);
            m_written = i;
        }
    m_initialized = true;
    return true;
}

bool CPropPageSysPlatform::OnSetActive()
{
    mSetWizardButtonsByPosition();
    if (CPropSheetWizard* sheet = mGetSheet()) {
        if (sheet->mGetMode() == 1) sheet->mSetTitle(ZtQ(WizardTitle(*this, "New System Wizard (%d of %d)")));
        else if (sheet->mGetMode() == 5) sheet->mSetTitle(ZtQ(WizardTitle(*this, "Change Platform Wizard (%d of %d)")));
    }
    return CPropertyPageBase::OnSetActive();
}

bool CPropPageSysPlatform::mCheck()
{
    if (!m_initialized)
        return true;
    if (m_paths.empty()) {
        AppMessageBox("Cannot find any platform files under \\Zenthra\\Platforms\\.\nPlease make sure that there is at "
                      "least one platform file before running the wizard again.");
        return false;
    }
    if (m_selected < 0 || m_selected >= static_cast<int>(m_paths.size()))
        return false;
    return QFileInfo(ZtQ(m_paths[static_cast<size_t>(m_selected)])).isReadable();
}

int CPropPageSysPlatform::mWrite()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!m_initialized)
        return 0;
    if (!sys || m_selected < 0 || m_selected >= static_cast<int>(m_paths.size()))
        return -1;
    const std::string& path = m_paths[static_cast<size_t>(m_selected)];
    const int r = sys->mParsePlatformFile(path);
    if (r < 0) {
        AppMessageBox(zt::StrPrintf("Failed to parse the platform file, %s\n", path.c_str()), MB_OK | MB_ICONERROR);
        return -1;
    }
    if (r > 0) {
        AppMessageBox(zt::StrPrintf("The platform %s has an unsupported LayoutSupportLibrary version", path.c_str()),
                      MB_OK | MB_ICONERROR);
        return -1;
    }
    sys->mSetPlatformFile(path);
    return 0;
}

int CPropPageSysPlatform::OnWizardNext()
{
    if (!mCheck() || mWrite() != 0)
        return -1;
    if (CPropSheetWizard* sheet = mGetSheet())
        sheet->m_platformChanged = m_selected != m_written;
    m_written = m_selected;
    return 0;
}
