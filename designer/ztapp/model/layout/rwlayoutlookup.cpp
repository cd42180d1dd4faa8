// DSP addresses of every module instance and variable: from the ".tsf" symbol map beside the platform
// file when the TuningFile setting trusts it, else from the development environment, whose answers
// are written back to the map. Also the C header of all addresses.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/profile/profile.h"
#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

using SymbolMap = std::map<std::string, std::uint32_t>;

const char* const kProgramMismatchHint =
    "The program on the DSP was not generated from this layout: generate code (System > Generate Code) and "
    "load it on the DSP; for the simulated DSP, save the system and restart zt-sim with it.";

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Last-write time in whole seconds; false when the file does not exist.
bool WriteTime(const std::string& path, long long* seconds)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *seconds = static_cast<long long>(st.st_mtime);
    return true;
}

// Reads "key=0x..." lines (at most 1023 characters each); comments and other lines are skipped, as is
// a line whose address does not read as "0x%x". A later key replaces an earlier one.
bool ReadSymbolMap(const std::string& path, SymbolMap& keys)
{
    constexpr std::size_t kMaxMapBytes = std::size_t(256) << 20;
    std::string text;
    if (!zt::ReadRegularFile(path, kMaxMapBytes, text)) return false;
    char line[1024];
    for (std::size_t at = 0; at < text.size();) {
        // As fgets into 1024 bytes: a longer line is taken in pieces.
        std::size_t n = std::min<std::size_t>(sizeof line - 1, text.size() - at);
        if (const void* nl = std::memchr(text.data() + at, '\n', n))
            n = static_cast<std::size_t>(static_cast<const char*>(nl) - (text.data() + at)) + 1;
        std::memcpy(line, text.data() + at, n);
        line[n] = '\0';
        at += n;
        const char* eq = std::strchr(line, '=');
        if (!eq || eq == line) continue;
        unsigned value = 0;
        if (std::sscanf(eq + 1, "0x%x", &value) != 1) continue;
        keys[std::string(line, static_cast<std::size_t>(eq - line))] = value;
    }
    return true;
}

// The progress dialog with the main window disabled while it is up.
class Progress {
public:
    explicit Progress(int count)
    {
        if (!g_pFrameServices) return;
        m_dialog.reset(g_pFrameServices->CreateSymbolLoadDialog());
        g_pFrameServices->EnableMainWindow(false);
        if (m_dialog) m_dialog->mSetRange(count);
    }
    ~Progress() { Close(); }
    void Step(int done)
    {
        if (m_dialog && done % 10 == 0) m_dialog->mSetPos(done);
    }
    void Close()
    {
        if (!g_pFrameServices || m_closed) return;
        m_closed = true;
        if (m_dialog) m_dialog->Close();
        m_dialog.reset();
        g_pFrameServices->EnableMainWindow(true);
    }

private:
    std::unique_ptr<ISymbolLoadDialog> m_dialog;
    bool m_closed = false;
};

// Writes a file whole or not at all, by the program's save rules: the old file is replaced only
// once every line is written and on the disk.
class WholeFile {
public:
    // The files beside the platform are the program's own: nothing below the platform's folder (root)
    // is reached through a link.
    WholeFile(const std::string& path, const std::string& root)
    {
        m_save.Begin(zt::SaveAlone, path, zt::LinkRule::withinFolder, root);
    }
    std::FILE* get() { return m_save.Stream(); }
    bool Commit() { return m_save.Commit(); }

private:
    zt::FileSave m_save;
};

}  // namespace

HRESULT CZtModel::mLookUpSymbols()
{
    if (m_moduleIds.empty()) return S_OK;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return E_FAIL;
    sys->mReleaseSessionAndProcessor();

    const std::string platformFile = sys->mGetPlatformFile();
    // The map is named after the layout; a name that is no plain file name has no map to read or write.
    const bool mapNamed = zt::IsPlainFileName(sys->mGetLayoutName(), 4);
    const std::string mapPath = FolderOf(platformFile) + "/" + sys->mGetLayoutName() + ".tsf";
    const int count = mGetModuleCount();
    HRESULT hr = S_OK;

    const int tuningFile = zt::profile::App().GetProfileInt("Settings", "TuningFile", 0);
    long long mapTime = 0, platformTime = 0;
    bool useMap = mapNamed && tuningFile != 0 && WriteTime(mapPath, &mapTime) && WriteTime(platformFile, &platformTime) &&
                  (mapTime > platformTime || tuningFile == 2);
    SymbolMap keys;
    if (useMap && ReadSymbolMap(mapPath, keys)) {
        Progress progress(count);
        bool fromMap = true;
        for (int i = 0; i < count && fromMap; ++i) {
            CZtBaseSymbol* s = mGetModule(i);
            if (!s) {
                SystemTrace("CZtModel::mLookUpSymbols:NULL CZtBaseSymbol object encountered!");
            } else if ((hr = s->mLookUpSymbolAddressInMap(keys)) == E_FAIL) {
                SystemTrace("CZtModel::mLookUpSymbols: LookupFromMap failed, reverting to asking CBLX\n");
                fromMap = false;
                break;
            }
            progress.Step(i + 1);
            if ((i + 1) % 50 == 0) PumpMessages();
        }
        if (fromMap) return hr;
    }

    // Without the environment and without a usable map no address is known: that is a failure, and
    // no DEFAULT preset is sent to addresses that were never looked up.
    if (sys->GetSessionAndProcessor() != 0) return E_FAIL;
    {
        Progress progress(count);
        for (int i = 0; i < count; ++i) {
            CZtBaseSymbol* s = mGetModule(i);
            if (!s) {
                SystemTrace("CZtModel::mLookUpSymbols:NULL CZtBaseSymbol object encountered!");
            } else if ((hr = s->mLookUpSymbolAddressFast()) == E_FAIL) {
                // The environment answered: the program on the DSP lacks a symbol of this layout, so it
                // was built from other code. Say what brings the two together again.
                if (sys->mLastEvaluationRefused() && g_pOutputWnd)
                    g_pOutputWnd->AddMessage(kProgramMismatchHint, CRWStatusWnd::kWarning);
                return E_FAIL;
            }
            progress.Step(i + 1);
        }
        if (!mapNamed) {
            if (g_pOutputWnd)
                g_pOutputWnd->AddMessage("Error: the layout name is not a plain file name; no symbol map is written.", 2);
            return E_FAIL;
        }
        WholeFile map(mapPath, FolderOf(platformFile));
        if (!map.get()) return E_FAIL;
        for (int i = 0; i < count; ++i)
            if (CZtBaseSymbol* s = mGetModule(i); s && s->mWriteSymbolMapLines(map.get()) == E_FAIL) return E_FAIL;
        if (!map.Commit()) {
            if (g_pOutputWnd) g_pOutputWnd->AddMessage("Error: could not write the symbol map file " + mapPath, 2);
            return E_FAIL;
        }
        sys->mReleaseSessionAndProcessor();
    }

    if (zt::profile::App().GetProfileInt("Settings", "ApplyDefaultPresets", 1) != 0)
        for (CPresetMgr* preset : m_presets)
            if (preset && preset->mIsDefault()) preset->mApplyAsDefault();
    return hr;
}

HRESULT CZtModel::mWriteSymbolAddressHeader()
{
    if (m_moduleIds.empty()) return S_OK;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return E_FAIL;
    const std::string path = FolderOf(sys->mGetPlatformFile()) + "/ZTGenerated/ZTLayout1SymbolAddresses.h";
    if (g_pOutputWnd) g_pOutputWnd->AddMessage("Writing " + path, 0);
    WholeFile file(path, FolderOf(sys->mGetPlatformFile()));
    if (!file.get()) return E_FAIL;
    // The variables' addresses are asked through the session, held for this run only.
    sys->GetSessionAndProcessor();
    struct Release {
        CSystemMgr* sys;
        ~Release() { sys->mReleaseSessionAndProcessor(); }
    } release{sys};
    std::fputs(FormatGeneratedFileBanner(sys->mGetSystemName().c_str()).c_str(), file.get());
    HRESULT hr = S_OK;
    for (int i = 0; i < mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = mGetModule(i);
        if (!s) {
            SystemTrace("CZtModel::mLookUpSymbols:NULL CZtBaseSymbol object encountered!");
            continue;
        }
        if ((hr = s->mWriteSymbolAddresses(file.get())) == E_FAIL) return E_FAIL;
    }
    return file.Commit() ? hr : E_FAIL;
}
