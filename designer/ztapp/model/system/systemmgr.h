// CSystemMgr: the single designed system. The platform it is bound to, the system's own settings, its
// name and folder, the layout configurations of older systems, the link to the development environment,
// the system file and the New/Open/Save/Close lifecycle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "platform/services/wintypes.h"

class CLayoutConfigData;
class CZtModel;
namespace zt::archive {
class CArchive;
}
namespace zt::devenv {
class IEnvironment;
class IApplication;
class ISession;
class IProcessor;
}  // namespace zt::devenv

using zt::archive::CArchive;

#ifndef E_ABORT
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
#endif

// The system manager's message box: the program's AppMessageBox (no box during an automation call).
int SystemMessageBox(const std::string& text, unsigned type);

// Said by an open that found a file or folder of the system there but was not let read it (reason: what
// and the disk's answer): in the output window, the box "Error opening the Zenthra System." and to a
// script. The open then fails: its next save would write back as empty, or drop, what was not read.
void TellSystemNotReadWhole(const std::string& reason);

// Debugger-output line of the system manager: impossible states, refused records. Written to stderr
// only when ZT_TRACE is set in the environment.
void SystemTrace(const std::string& text);

// Set when the system file just read is older than version 1800; the frame reads and clears it.
extern bool g_bOldFileVersion;

// What the system manager asks of the layout model. The layout library installs its implementation
// at start-up; while none is installed these steps are skipped. Each call names the frame's active
// model, which is never null here.
class ISystemModelLink {
public:
    virtual ~ISystemModelLink() = default;
    virtual int mGetTickSize(CZtModel* model) = 0;
    virtual void mSetTickSize(CZtModel* model, int tickSize) = 0;
    virtual float mGetAssumedSamplingRate(CZtModel* model) = 0;
    virtual void mSetAssumedSamplingRate(CZtModel* model, float hz) = 0;
    virtual bool mApplyAssumedSamplingRate(CZtModel* model, int hz) = 0;
    virtual void mSetMaxSamplingRate(CZtModel* model, int hz) = 0;
    virtual void mSetFFTSize(CZtModel* model, int fftSize) = 0;
    virtual void mSetTicksPerHop(CZtModel* model, int ticksPerHop) = 0;
    // Back to a one-page layout.
    virtual void mSetSinglePage(CZtModel* model) = 0;
    // Deletes every preset of the layout and empties its preset list.
    virtual void mDeleteAllPresets(CZtModel* model) = 0;
};
extern ISystemModelLink* g_pSystemModelLink;

class CSystemMgr {
public:
    static constexpr const char* kProductTitle = "Zenthra Designer";
    static constexpr const char* kSystemExtension = ".zts";
    static constexpr const char* kInstallPathMacro = "$(ZTInstallPath)";
    static constexpr int kFileVersion = 2000;

    CSystemMgr();
    virtual ~CSystemMgr();
    CSystemMgr(const CSystemMgr&) = delete;
    CSystemMgr& operator=(const CSystemMgr&) = delete;

    // The system file: stores when the archive is storing, else loads. S_OK on success.
    virtual HRESULT Serialize(CArchive* archive);
    // The system file's body as the next save writes it: a window that may change the system compares
    // it before and after (a change that reaches it is one the next save writes).
    std::vector<std::uint8_t> mStoredBytes();

    // ---- creation and lifetime
    // Creates the single instance once and records the main window; later calls do nothing.
    static void mCreateInstance(void* mainWindow);
    static CSystemMgr* mGetInstance();
    void* mGetFrameWnd() const;
    int mInitialize();
    void mUninitialize();
    bool mFindInstallFolder(std::string& out);

    // ---- platform
    bool mSelectPlatform();
    int mParsePlatformFile(const std::string& path);
    int mGetLayoutSupportLibraryVersion() const;
    bool mIsFixedPointProcessor() const;
    bool mIs30xProcessor() const;
    bool mIs40xProcessor() const;

    // ---- settings and names
    void mSetTuningBufferSize(int words);
    void mSetFFTSize(int fftSize);
    void mSetTicksPerHop(int ticksPerHop);
    void mSetMaxTuningMessageSize(int words) { m_maxTuningMessageSize = words; }
    void mSetFwMaxMessageSize(int words) { m_fwMaxMessageSize = words; }
    void mSetModified(bool modified) { m_modified = modified; }
    void mSetTuningActive(bool active) { m_tuningActive = active; }
    void mSetLoadedTuningDLLName(const std::string& name) { m_loadedTuningDLLName = name; }
    void mSetSystemName(const std::string& name) { m_systemName = name; }
    void mSetSystemFolder(const std::string& folder) { m_systemFolder = folder; }
    void mSetLayoutName(const std::string& name) { m_layoutName = name; }
    void mSetConvertedFromOldFormat(bool converted) { m_convertedFromOldFormat = converted; }
    void mClearModuleFolders() { m_moduleFolders.clear(); }
    void mSetPlatformFile(const std::string& path) { m_platformFilePath = path; }
    void mSetCurrentLayoutConfig(CLayoutConfigData* config) { m_currentLayoutConfig = config; }
    // The install folder found by mInitialize; tools and tests may point it elsewhere. The platform
    // schema is then looked for in its Designer folder.
    void mSetInstallFolder(const std::string& folder);

    // ---- accessors
    std::string mGetSystemName() const { return m_systemName; }
    std::string mGetSystemFolder() const { return m_systemFolder; }
    std::string mGetLayoutName() const { return m_layoutName; }
    std::string mGetPlatformName() const { return m_platformName; }
    // Whether a platform is bound: one has been read (every platform file read names its platform).
    bool mHasPlatform() const { return !m_platformName.empty(); }
    std::string mGetPlatformFile() const { return m_platformFilePath; }
    std::string mGetTuningDLLName() const { return m_tuningDLLName; }
    std::string mGetInstallFolder() const { return m_installFolder; }
    std::string mGetTuningInitString() const { return m_tuningInitString; }
    std::string mGetLayoutSupportLibraryVersionText() const { return m_layoutSupportLibraryVersion; }
    std::string mGetLoadedTuningDLLName() const { return m_loadedTuningDLLName; }
    // The platform name of the file mParsePlatformFile read last, also when it was refused.
    std::string mGetLastParsedPlatformName() const { return m_lastParsedPlatformName; }
    std::string& mGetProcessorModel() { return m_processorModel; }
    std::vector<int>& mGetSampleRates() { return m_sampleRates; }
    std::vector<int>& mGetTickSizes() { return m_tickSizes; }
    std::vector<std::string>& mGetModulePaths() { return m_moduleFolders; }
    std::string& mGetCompilerOptions() { return m_compilerOptions; }
    std::vector<std::string>& mGetInputPinNames() { return m_inputPinNames; }
    std::vector<std::string>& mGetOutputPinNames() { return m_outputPinNames; }
    CLayoutConfigData* mGetLayoutConfig() const { return m_currentLayoutConfig; }
    std::vector<CLayoutConfigData*>& mGetLayoutConfigs() { return m_layoutConfigs; }
    int mGetInputPinCount() const { return static_cast<int>(m_inputPinNames.size()); }
    int mGetOutputPinCount() const { return static_cast<int>(m_outputPinNames.size()); }
    int mGetTuningBufferSize() const { return m_tuningBufferSize; }
    int mGetFwMaxMessageSize() const { return m_fwMaxMessageSize; }
    int mGetMaxTuningMessageSize() const { return m_maxTuningMessageSize; }
    int mGetFFTSize() const { return m_fftSize; }
    int mGetTicksPerHop() const { return m_ticksPerHop; }
    double mGetClockSpeed() const { return m_clockSpeed; }
    int mGetQmxSupportCode() const { return m_qmxSupportCode; }
    bool mIsTuningActive() const { return m_tuningActive; }
    bool mIsConvertedFromOldFormat() const { return m_convertedFromOldFormat; }
    bool mIsInitialized() const { return m_initialized; }
    bool mIsModifiedFlag() const { return m_modified; }
    // The target framework's feature bits: none in this system.
    int mGetFrameworkFlags() const { return 0; }
    // No host processor sends messages to the DSP.
    bool mHasHostProcessor() const { return false; }
    // Three further capabilities the code generator may ask of the target framework; this system's
    // framework has none of them.
    int mGetCodeGenCapability1() const { return 0; }
    int mGetCodeGenCapability2() const { return 0; }
    int mGetCodeGenCapability3() const { return 0; }

    // ---- folders and title
    std::string mGetDesignerFolder() const;
    void mUpdateTitle();
    std::string mGetTitle() const;
    // The folders code generation and the presets write in, reached through group (a system's save) or
    // on their own (zt::SaveAlone).
    void mCreateOutputFolders(zt::SaveGroup* group);
    bool mExpandInstallPathMacro(std::string& path) const;
    bool mResolveRelativePath(std::string& path) const;
    // The module folders as the folders they name: relative ones resolved against the system folder.
    std::vector<std::string> mGetResolvedModulePaths() const;
    // The module folders as a system file in newFolder names the same folders: a relative folder is
    // rebased (absolute when the two share nothing but the root); other folders stay as they are.
    std::vector<std::string> mModulePathsRebasedTo(const std::string& newFolder) const;

    // ---- development environment link
    int GetSessionAndProcessor();
    void mReleaseSessionAndProcessor();
    // Lets go of the environment's application, session and processor handles (the environment itself
    // is kept): the next look-up connects anew, to an environment that has restarted in the meantime.
    void mDropEnvironmentHandles();
    long FastEvaluateExpressionToLong(const char* expression, int* status);
    long mEvaluateExpressionToLong(const char* expression, int* status);
    // Whether the last evaluation failed because the loaded DSP program could not evaluate it (a
    // symbol it does not define), not because the environment could not be asked.
    bool mLastEvaluationRefused() const { return m_evaluationRefused; }
    // The environment this system talks to; by default zt::devenv::CreateEnvironment() on first use.
    void mSetEnvironment(std::shared_ptr<zt::devenv::IEnvironment> environment);
    bool mIsEnvironmentConnected() const { return m_ideApplication != nullptr; }

    // ---- offered helpers
    int mCopyProjectFiles(const std::string& destination, const std::string& source);
    bool mReloadTuningDLL();
    bool mGetTickSizeHalvings(std::vector<int>& out) const;
    static void mSplitCommaList(const std::string& text, std::vector<std::string>& out);
    static bool mRemoveString(const std::string& text, std::vector<std::string>& list);
    static void mGetCodeGenResultText(int code, std::string& out);
    // A text query this system has no answer for: empties text and returns false.
    static bool mGetExtraText(std::string& text)
    {
        text.clear();
        return false;
    }
    // An operation with nothing to do in this system.
    static void mIgnore(int) {}

    // ---- lifecycle
    int mOnNewZTSystem();
    HRESULT mOnOpenSystem(const std::string& path);
    bool mIsModified();
    int mQuerySaveChanges();
    HRESULT mOnCloseZTProject(bool prompt);
    HRESULT mResetSystem();
    // Writes the system file (to path for a Save As): as the file of group that names the rest, or
    // saved alone (zt::SaveAlone).
    HRESULT mSaveSystem(const std::string& path, zt::SaveGroup* group);

    HRESULT _mSerializeOldFormat(CArchive* archive, int version);

private:
    HRESULT _mLoad(CArchive& ar);
    void _mStore(CArchive& ar);
    bool _mConnectEnvironment();
    void _mReleaseEnvironment();
    // A call through an application handle held from before answered "not running": when the environment
    // runs again (restarted since), the handles are taken anew; true when the caller may try once more.
    bool _mConnectAnew();
    void _mDeleteLayoutConfigs();
    void _mCloseTuning();

    std::unique_ptr<zt::devenv::IApplication> m_ideApplication;
    CArchive* m_archive = nullptr;
    bool m_initialized = false;
    std::string m_installFolder;
    bool m_tuningActive = false;
    std::string m_platformFilePath;
    std::vector<std::string> m_moduleFolders;
    std::string m_tuningInitString;
    int m_tuningBufferSize = 32;
    int m_fwMaxMessageSize = 32;
    int m_maxTuningMessageSize = 0;
    std::string m_compilerOptions;
    int m_fftSize = 64;
    int m_ticksPerHop = 1;
    std::vector<int> m_sampleRates;
    std::vector<int> m_tickSizes;
    std::string m_tuningDLLName;
    std::string m_layoutSupportLibraryVersion;
    int m_qmxSupportCode = 0;
    std::string m_processorModel;
    double m_clockSpeed = 200.0;
    std::string m_platformName;
    bool m_modified = false;
    std::string m_loadedTuningDLLName;
    std::string m_systemName;
    std::string m_systemFolder;
    CLayoutConfigData* m_currentLayoutConfig = nullptr;
    std::vector<CLayoutConfigData*> m_layoutConfigs;
    bool m_convertedFromOldFormat = false;
    std::string m_loadError;   // why the last read of a system file failed
    std::string m_layoutName;
    std::vector<std::string> m_inputPinNames;
    std::vector<std::string> m_outputPinNames;
    std::unique_ptr<zt::devenv::ISession> m_ideSession;
    std::unique_ptr<zt::devenv::IProcessor> m_ideProcessor;
    std::shared_ptr<zt::devenv::IEnvironment> m_environment;
    bool m_evaluationRefused = false;
    std::string m_lastParsedPlatformName;
    bool m_folderHooksInstalled = false;
};

extern CSystemMgr* g_pSystemMgr;
extern void* g_pMainWindow;
