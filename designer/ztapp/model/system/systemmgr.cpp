// CSystemMgr: creation, the platform binding, settings, folders, title and the small helpers.
#include "ztapp/model/system/systemmgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/devenv/devenv.h"
#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "platform/services/trace.h"
#include "platform/services/tuninghost.h"
#include "ztapp/definitions/xml/xmlplatform.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/layoutconfigdata.h"

namespace fs = std::filesystem;

// Holds the one system manager, its platform binding and its settings. After mCreateInstance,
// mInitialize finds the install folder and hooks the manager into the definitions layer;
// mSelectPlatform then runs mParsePlatformFile until a platform is bound or the choice ends.
// Setters keep a value here and pass it on to the tuning host or layout model if there is one. The
// folder functions turn stored module paths, which may hold the install macro or start with a dot,
// into full ones. The hooks capture the manager itself, so they must not outlive it.
CSystemMgr* g_pSystemMgr = nullptr;
void* g_pMainWindow = nullptr;
bool g_bOldFileVersion = false;
ISystemModelLink* g_pSystemModelLink = nullptr;

void SystemTrace(const std::string& text) { ZtTrace(text); }

int SystemMessageBox(const std::string& text, unsigned type) { return AppMessageBox(text, type, 0); }

CSystemMgr::CSystemMgr() = default;

CSystemMgr::~CSystemMgr()
{
    mReleaseSessionAndProcessor();
    _mReleaseEnvironment();
    _mDeleteLayoutConfigs();
    // The hook lambdas hold this pointer; left in place, the next call from the definitions layer
    // would reach a destroyed object.
    if (m_folderHooksInstalled)
        GetSystemFolderHooks() = SystemFolderHooks();
    // Another instance may be the registered one, and destroying this object must not unregister
    // it.
    if (g_pSystemMgr == this)
        g_pSystemMgr = nullptr;
}

void CSystemMgr::mCreateInstance(void* mainWindow)
{
    // While an instance exists a further call does nothing, and its window argument is ignored
    // too.
    if (g_pSystemMgr)
        return;
    g_pSystemMgr = new CSystemMgr();
    g_pMainWindow = mainWindow;
}

CSystemMgr* CSystemMgr::mGetInstance() { return g_pSystemMgr; }

void* CSystemMgr::mGetFrameWnd() const { return g_pMainWindow; }

void CSystemMgr::mSetInstallFolder(const std::string& folder)
{
    // Must be stored before the next line, since mGetDesignerFolder builds its path from this
    // member.
    m_installFolder = folder;
    CXMLData::mSetDesignerFolder(mGetDesignerFolder());
}

int CSystemMgr::mInitialize()
{
    std::string folder;
    mFindInstallFolder(folder);
    mSetInstallFolder(folder);
    // The folder functions of the definitions layer ask the system through these.
    SystemFolderHooks& hooks = GetSystemFolderHooks();
    // The list is read at the time of each call and returned as a copy, so later changes to the
    // module folders are seen without installing the hook again.
    hooks.modulePaths = [this] { return m_moduleFolders; };
    // The member edits its argument in place and reports whether it did; the hook works on a copy
    // and returns text, unchanged if there was no macro.
    hooks.expandInstallPathMacro = [this](const std::string& p) {
        std::string out = p;
        mExpandInstallPathMacro(out);
        return out;
    };
    hooks.resolveRelativePath = [this](const std::string& p) {
        std::string out = p;
        mResolveRelativePath(out);
        return out;
    };
    hooks.isFixedPointProcessor = [this] { return mIsFixedPointProcessor(); };
    m_folderHooksInstalled = true;
    m_currentLayoutConfig = nullptr;
    m_initialized = true;
    return 0;
}

void CSystemMgr::mUninitialize()
{
    // A second call skips the teardown. The hooks stay installed until the destructor, so in
    // between they answer from the emptied members.
    if (m_initialized) {
        m_initialized = false;
        mReleaseSessionAndProcessor();
        _mReleaseEnvironment();
        m_installFolder.clear();
        m_tuningBufferSize = 32;
        m_fwMaxMessageSize = 32;
        _mDeleteLayoutConfigs();
        m_currentLayoutConfig = nullptr;
        m_moduleFolders.clear();
    }
    m_convertedFromOldFormat = false;
}

bool CSystemMgr::mFindInstallFolder(std::string& out)
{
    std::error_code ec;
    // On Linux this link names the running program, whose folder counts as the install folder. A
    // link that cannot be read gives an empty folder, not a false result.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    out = ec ? std::string() : exe.parent_path().string();
    return true;
}

void CSystemMgr::_mDeleteLayoutConfigs()
{
    for (CLayoutConfigData* c : m_layoutConfigs)
        delete c;
    m_layoutConfigs.clear();
    // It may point at one of the objects just deleted.
    m_currentLayoutConfig = nullptr;
}

// ---- platform

int CSystemMgr::mGetLayoutSupportLibraryVersion() const
{
    // Only the leading number counts: "2.1" gives 2, and an empty text or one without a number
    // gives 0.
    return std::atoi(m_layoutSupportLibraryVersion.c_str());
}

bool CSystemMgr::mIsFixedPointProcessor() const { return m_processorModel.find("GW") != std::string::npos; }
// Compares the first nine characters only, so longer names with this beginning match too; a
// shorter name never does.
bool CSystemMgr::mIs30xProcessor() const { return m_processorModel.compare(0, 9, "TWSP-5530") == 0; }
bool CSystemMgr::mIs40xProcessor() const { return m_processorModel.compare(0, 9, "TWSP-5540") == 0; }

// Returns 0 when the platform is bound, -1 when the file cannot be read or its library version
// comes out as 0, and otherwise the unsupported version itself, for example 3. mSelectPlatform
// chooses its message by the sign.
int CSystemMgr::mParsePlatformFile(const std::string& path)
{
    // Everything is read into the reader first and copied only when the whole file is accepted, so a
    // refused file leaves the bound platform as it was.
    m_lastParsedPlatformName.clear();
    CXMLPlatform reader;
    if (!reader.mLoadAndValidate(path) || !reader.mParse()) {
        if (g_bAutomationCall)
            RecordAutomationError(ZT_E_PLATFORM_PARSE);
        return -1;
    }
    std::string name;
    reader.mGetPlatformName(name);
    // Kept even if the version is refused below, because mSelectPlatform names the platform in
    // that message.
    m_lastParsedPlatformName = name;
    std::string versionText;
    reader.mGetLayoutSupportLibraryVersion(versionText);
    int version = std::atoi(versionText.c_str());
    if (version != 1 && version != 2) {
        if (g_bAutomationCall)
            RecordAutomationError(version > 2 ? ZT_E_PLATFORM_LSL_HIGH : ZT_E_PLATFORM_LSL_INVALID);
        return version == 0 ? -1 : version;
    }

    reader.mGetPlatformName(m_platformName);
    m_layoutSupportLibraryVersion = versionText;
    reader.mGetProcessorModel(m_processorModel);
    reader.mGetClockSpeed(m_clockSpeed);
    m_sampleRates.clear();
    reader.mGetSampleRates(m_sampleRates);
    m_tickSizes.clear();
    reader.mGetTickSizes(m_tickSizes);
    // Makes every tick size even and at least 2: 1 becomes 2, 33 becomes 32 and 32 stays. Sizes 2
    // and 3 both end as 2, so the list can hold duplicates.
    for (int& t : m_tickSizes) {
        if (t < 2)
            t = 2;
        else if (t % 2 != 0)
            t -= 1;
    }
    reader.mGetSupportCode(m_qmxSupportCode);
    reader.mGetTuningDLL(m_tuningDLLName);
    reader.mGetTuningBufferSize(m_tuningBufferSize);
    reader.mGetTuningInitString(m_tuningInitString);
    m_inputPinNames.clear();
    reader.mGetInputPinNames(m_inputPinNames);
    m_outputPinNames.clear();
    reader.mGetOutputPinNames(m_outputPinNames);
    return 0;
}

bool CSystemMgr::mSelectPlatform()
{
    std::string name, path;
    GetCurrentSession(name, path);
    m_platformFilePath = path;
    // The platform of the current session is tried first; the dialog comes up at once only if its
    // name or path is missing.
    bool ask = name.empty() || path.empty();
    for (;;) {
        if (ask) {
            // No file dialog during an automation call; in the GUI, Cancel ends the selection (the user
            // is not held in a dialog that only a valid file ends). The program then runs without a
            // platform and opens or creates no system until one is chosen from the Platform menu.
            if (g_bAutomationCall) {
                RecordAutomationError(ZT_E_PLATFORM_PARSE);
                return false;
            }
            std::string chosen;
            if (!g_pFrameServices ||
                !g_pFrameServices->RunOpenFileDialog(chosen, "", "Zenthra Platform Files (*.xml)|*.xml||", "xml", ""))
                return false;
            m_platformFilePath = chosen;
        }
        int result = mParsePlatformFile(m_platformFilePath);
        if (result == 0)
            break;
        std::string text = result < 0
            ? zt::StrPrintf("Error: Could not parse the platform file %s.", m_platformFilePath.c_str())
            : zt::StrPrintf("The platform %s has an unsupported LayoutSupportLibrary version",
                            m_lastParsedPlatformName.c_str());
        SystemMessageBox(text, MB_OK | MB_ICONWARNING);
        m_platformFilePath.clear();
        // A script gets one try. In the GUI the next round must ask for a file, or the loop would
        // go on with the path just cleared.
        if (g_bAutomationCall) {
            RecordAutomationError(ZT_E_PLATFORM_PARSE);
            return false;
        }
        ask = true;
    }
    // Reached only with an accepted platform, so a refused file never becomes the session's
    // platform.
    SetCurrentSession(m_platformName, m_platformFilePath);
    return true;
}

// ---- settings

void CSystemMgr::mSetTuningBufferSize(int words)
{
    m_tuningBufferSize = words;
    // The member takes any value, but the host is told only if it has a message buffer. A negative
    // number is held back because the cast to an unsigned type would make it a huge length.
    if (g_pTuningHost && g_pTuningHost->mGetMsgBuffer() && words >= 0)
        g_pTuningHost->mSetMsgBufferLength(static_cast<ULONG>(words));
}

void CSystemMgr::mSetFFTSize(int fftSize)
{
    // Stored before the model is looked for, so the value is kept, and saved with the system, even
    // when no layout model exists.
    m_fftSize = fftSize;
    CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mSetFFTSize(model, fftSize);
}

void CSystemMgr::mSetTicksPerHop(int ticksPerHop)
{
    m_ticksPerHop = ticksPerHop;
    CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mSetTicksPerHop(model, ticksPerHop);
}

// ---- folders and title

std::string CSystemMgr::mGetDesignerFolder() const { return m_installFolder + "/Designer/"; }

std::string CSystemMgr::mGetTitle() const
{
    if (m_systemName.empty())
        return zt::StrPrintf("%s - [Platform: %s]", kProductTitle, m_platformName.c_str());
    return zt::StrPrintf("%s - [Platform: %s] - [System: %s%s]", kProductTitle, m_platformName.c_str(),
                         m_systemName.c_str(), kSystemExtension);
}

void CSystemMgr::mUpdateTitle()
{
    if (g_pFrameServices)
        g_pFrameServices->SetMainWindowTitle(mGetTitle());
}

void CSystemMgr::mCreateOutputFolders(zt::SaveGroup* group)
{
    // Made by the rule of every folder the program makes beside a system or a platform
    // (platform/services/fileio.h): never through a symbolic link below the folder.
    size_t slash = m_platformFilePath.find_last_of('/');
    // The folder of the platform file: "p.xml" gives ".", "/p.xml" gives "/", and "/a/b/p.xml"
    // gives "/a/b". The root needs its own case because cutting at position 0 would leave an empty
    // text.
    const std::string base = slash == std::string::npos ? std::string(".")
                             : slash == 0                 ? std::string("/")
                                                          : m_platformFilePath.substr(0, slash);
    zt::MakeFoldersBelow(group, base, "ZTGenerated");
    // A system without a folder, or whose name cannot serve as a plain file name, gets no presets
    // folder.
    if (!m_systemFolder.empty() && zt::IsPlainFileName(m_systemName, 8))
        zt::MakeFoldersBelow(group, m_systemFolder, m_systemName + ".presets");
}

bool CSystemMgr::mExpandInstallPathMacro(std::string& path) const
{
    // Paths are never lower-cased: only the macro is found ignoring case.
    std::string lower = zt::ToLowerAscii(path);
    std::string macro = zt::ToLowerAscii(kInstallPathMacro);
    size_t at = lower.find(macro);
    if (at == std::string::npos)
        return false;
    // The position was found in the lowered copy and is used on the original, which works only as
    // long as lowering keeps the length. Just the first occurrence is replaced.
    path.replace(at, macro.size(), m_installFolder);
    return true;
}

bool CSystemMgr::mResolveRelativePath(std::string& path) const
{
    // The leading dot is what marks a relative path here: "./lib" is resolved against the system
    // folder, while "lib" is left alone and gives false.
    if (path.empty() || path[0] != '.')
        return false;
    std::string full;
    if (GetFullPath(m_systemFolder + "/" + path, full))
        path = full;
    return true;
}

std::vector<std::string> CSystemMgr::mGetResolvedModulePaths() const
{
    std::vector<std::string> out;
    for (const std::string& text : m_moduleFolders) {
        // The order matters: separators are unified and the macro expanded before the dot test,
        // which must see the final beginning of the path. With system folder /p/sys,
        // "./mod/../lib/" becomes "/p/sys/lib/" and then loses its last slash. The result has one
        // entry for each stored folder, in the same order.
        std::string folder = ToPosixPath(text);
        mExpandInstallPathMacro(folder);
        if (!folder.empty() && folder[0] == '.')
            folder = fs::path(m_systemFolder + "/" + folder).lexically_normal().string();
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        out.push_back(folder);
    }
    return out;
}

// Rewrites relative entries so they name the same folders seen from newFolder; the members stay as
// they are, and mSaveSystem takes the result over only after a successful write. With system
// folder /w/a, "../lib" means /w/lib, which from /w/b/c is "../../lib".
std::vector<std::string> CSystemMgr::mModulePathsRebasedTo(const std::string& newFolder) const
{
    std::vector<std::string> out = m_moduleFolders;
    // Without both folders there is nothing to measure from, so the entries come back unchanged.
    if (m_systemFolder.empty() || newFolder.empty())
        return out;
    const fs::path to = fs::path(newFolder).lexically_normal();
    for (std::string& text : out) {
        const std::string folder = ToPosixPath(text);
        // Full paths and macro paths do not depend on where the system file lies.
        if (folder.empty() || folder[0] != '.')
            continue;
        const fs::path target = fs::path(m_systemFolder + "/" + folder).lexically_normal();
        // Folders that share no first component are unrelated: the folder is kept by its full path.
        auto first = [](const fs::path& p) {
            // The first element of an absolute path is the root itself, so the one after it is
            // compared: "/w/a" gives "w", and "/" alone gives an empty path.
            auto it = p.begin();
            return it != p.end() && ++it != p.end() ? *it : fs::path();
        };
        if (first(target) != first(to)) {
            text = target.string();
            continue;
        }
        std::string rel = target.lexically_relative(to).string();
        if (rel.empty())
            rel = ".";
        // The "./" has to be added because the other functions know a relative entry by its dot.
        // Moving from /w/a to /w turns "./m" into "a/m", which is stored as "./a/m".
        text = rel[0] == '.' ? rel : "./" + rel;
    }
    return out;
}

// ---- offered helpers

namespace {

// One file copied by the program's save rules: a read-only target is refused, a failed copy keeps
// the old file. Only regular files are copied.
bool CopyOneFile(const fs::path& from, const fs::path& to)
{
    // Each file is held in memory whole before it is written, hence a bound, here 1,073,741,824
    // bytes.
    constexpr std::size_t kMaxCopyBytes = std::size_t(1) << 30;
    std::string bytes;
    if (!zt::ReadRegularFile(from.string(), kMaxCopyBytes, bytes))
        return false;
    return zt::SaveFile(zt::SaveAlone, to.string(), bytes);
}

// A file, or a folder with everything below it, copied over what is there.
bool CopyTree(const fs::path& source, const fs::path& destination)
{
    std::error_code ec;
    // A single file goes into an existing destination folder under its own name; otherwise the
    // destination is taken as the name of the new file.
    if (fs::is_regular_file(source, ec))
        return CopyOneFile(source, fs::is_directory(destination, ec) ? destination / source.filename() : destination);
    if (!fs::is_directory(source, ec))
        return false;
    fs::create_directories(destination, ec);
    // The walk gives a folder before its contents, so the folder exists when its files arrive.
    // Entries that are neither folder nor regular file are passed over. The first failure ends the
    // copy, and what was copied by then stays.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path to = destination / fs::relative(it->path(), source, ec);
        if (it->is_directory(ec))
            fs::create_directories(to, ec);
        else if (it->is_regular_file(ec) && !CopyOneFile(it->path(), to))
            return false;
        if (ec)
            return false;
    }
    return !ec;
}

}  // namespace

int CSystemMgr::mCopyProjectFiles(const std::string& destination, const std::string& source)
{
    // CopyTree takes the source first, the reverse of this method's own parameters.
    if (!CopyTree(source, destination)) {
        SystemMessageBox(zt::StrPrintf("Error Copying files from:\n\n%s\n\t\t\tto\n%s", source.c_str(),
                                    destination.c_str()),
                      MB_OK);
        return -1;
    }
    return 0;
}

bool CSystemMgr::mReloadTuningDLL()
{
    // Nothing is unloaded when the loaded library is already the one the platform names. True says
    // that a reload was carried out, not that the library was found.
    if (m_loadedTuningDLLName == m_tuningDLLName || !g_pTuningHost)
        return false;
    g_pTuningHost->mUnloadTuningDLL();
    g_pTuningHost->mLoadTuningDLL();
    return true;
}

bool CSystemMgr::mGetTickSizeHalvings(std::vector<int>& out) const
{
    out.clear();
    if (m_tickSizes.empty())
        return false;
    int t = *std::max_element(m_tickSizes.begin(), m_tickSizes.end());
    out.push_back(t);
    // Starts at the largest tick size and halves as long as the half is even: 48 gives 48, 24, 12,
    // 6 and stops because 3 is odd; 32 goes down to 2. The halves are not compared with the
    // platform's own list.
    while (t / 2 > 0 && (t / 2) % 2 == 0) {
        t /= 2;
        out.push_back(t);
    }
    return true;
}

void CSystemMgr::mSplitCommaList(const std::string& text, std::vector<std::string>& out)
{
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string token = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty parts are dropped and blanks kept: "a,, b," adds "a" and " b". Results are
        // appended, so the caller's earlier entries stay.
        if (!token.empty())
            out.push_back(token);
        if (comma == std::string::npos)
            break;
        // After a comma at the very end this equals the length of the text, which find and substr
        // both accept; the last part is then empty and ends the loop.
        start = comma + 1;
    }
}

bool CSystemMgr::mRemoveString(const std::string& text, std::vector<std::string>& list)
{
    // The match is exact, and only the first one goes; further equal entries stay in the list.
    auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void CSystemMgr::mGetCodeGenResultText(int code, std::string& out)
{
    // A code without a case of its own, such as -98, gets the general text, so out is set on every
    // path.
    switch (code) {
    case 0: out = "No errors"; break;
    case -100: out = "Can not write header file"; break;
    case -99: out = "Can not write config file"; break;
    case -97: out = "Invalid IO layout"; break;
    case -96: out = "Invalid layout"; break;
    case -95: out = "Invalid audio input mode"; break;
    default: out = "Unknown error"; break;
    }
}
