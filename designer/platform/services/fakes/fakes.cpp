/*
 * In-memory services that take scripted input and record what was asked of them. Calls append to a
 * log or call list, answers come from queues and fields that the test fills beforehand, and an
 * exhausted queue falls back to a default. The frame services and the progress dialog they create
 * share one log, so the relative order of their entries can be checked. The tuning host adds a
 * sparse word memory that writes fill and reads consult, gated by its tuning, link and failure
 * flags. ScopedServices points the global service pointers at one set of these objects and puts
 * the old pointers back when destroyed.
 */
#include "platform/services/fakes/fakes.h"

#include <algorithm>
#include <cstring>

#include "platform/services/strutil.h"

// The box is recorded before an answer is chosen, so it appears in shown whether the reply was
// scripted or a default.
int ScriptedMessageBoxUi::Show(const std::string& text, const std::string& caption, unsigned type)
{
    shown.push_back({text, caption, type});
    if (!answers.empty()) {
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    // The mask drops the icon and default-button bits, so MB_OK | MB_ICONERROR still counts as a
    // plain notice and yields IDOK.
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

// The dialog writes into the log it was given by pointer, so it must not be used after the frame
// services that own the log are gone.
void FakeSymbolLoadDialog::mSetRange(int n) { m_log->push_back(zt::StrPrintf("progress.range %d", n)); }
void FakeSymbolLoadDialog::mSetPos(int i) { m_log->push_back(zt::StrPrintf("progress.pos %d", i)); }
void FakeSymbolLoadDialog::Close() { m_log->push_back("progress.close"); }

void FakeFrameServices::mSetToolMode(int mode)
{
    log.push_back(zt::StrPrintf("mSetToolMode %d", mode));
    // Mode 4 is logged but not stored: with toolMode at 1, mSetToolMode(4) leaves mGetToolMode
    // answering 1.
    if (mode != 4)
        toolMode = mode;
}

bool FakeFrameServices::mSaveSystem()
{
    log.push_back("mSaveSystem");
    return saveSystemResult;
}

void FakeFrameServices::mSaveInspectorPresets(zt::SaveGroup&) { log.push_back("mSaveInspectorPresets"); }

void FakeFrameServices::mResetDocument()
{
    log.push_back("mResetDocument");
    // Only the modified flag is reset; whatever else the test put in document stays.
    document.SetModifiedFlag(false);
}

bool FakeFrameServices::mLoadLayoutFile(const std::string& path)
{
    log.push_back("mLoadLayoutFile " + path);
    return loadLayoutResult;
}

bool FakeFrameServices::OnSaveDocument(const std::string& path)
{
    log.push_back("OnSaveDocument " + path);
    return saveDocumentResult;
}

// Keeps the list newest first without duplicates: any entry matching the path is removed before
// the path goes to the front. With A, B, C, D in the list, adding E gives E, A, B, C.
int FakeFrameServices::mAddRecentFile(const std::string& path)
{
    recentFiles.erase(std::remove_if(recentFiles.begin(), recentFiles.end(),
                                     [&](const std::string& p) { return zt::EqualsNoCase(p, path); }),
                      recentFiles.end());
    recentFiles.insert(recentFiles.begin(), path);
    // The size test matters because resize on a shorter list would pad it with empty strings.
    if (recentFiles.size() > 4)
        recentFiles.resize(4);
    return 1;
}

std::string FakeFrameServices::mFindModuleFile(const std::string& moduleName)
{
    auto it = moduleFiles.find(moduleName);
    return it == moduleFiles.end() ? std::string() : it->second;
}

void** FakeFrameServices::mFindModuleSlot(const std::string& moduleName)
{
    // A module counts as known if either map has it, so a test can supply a slot without a
    // definition file.
    if (moduleFiles.find(moduleName) == moduleFiles.end() && moduleSlots.find(moduleName) == moduleSlots.end())
        return nullptr;
    // The first request for a known module inserts a null slot. Map nodes do not move, so the
    // returned address stays valid while other modules are added.
    return &moduleSlots[moduleName];
}

bool FakeFrameServices::mSelectSampleRate(int hz)
{
    log.push_back(zt::StrPrintf("mSelectSampleRate %d", hz));
    return sampleRates.empty() || std::find(sampleRates.begin(), sampleRates.end(), hz) != sampleRates.end();
}

std::string FakeFrameServices::GetPaneText(int pane)
{
    auto it = panes.find(pane);
    return it == panes.end() ? std::string() : it->second;
}

void FakeFrameServices::PostMessage(const void* target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Messages are only queued, never dispatched; a test has to drain them and deliver them
    // itself.
    posted.push_back({target, msg, wParam, lParam});
}

std::vector<PostedMessage> FakeFrameServices::DrainMessages()
{
    std::vector<PostedMessage> out;
    // Swapping empties the queue before the caller handles the batch, so messages posted during
    // that handling wait for the next drain.
    out.swap(posted);
    return out;
}

ISymbolLoadDialog* FakeFrameServices::CreateSymbolLoadDialog()
{
    log.push_back("progress.create");
    // No pointer to the dialog is kept here and its Close only logs, so freeing it falls to the
    // caller.
    return new FakeSymbolLoadDialog(&log);
}

CapturePresetAnswer FakeFrameServices::RunCapturePresetDialog(CZtModel*)
{
    log.push_back("RunCapturePresetDialog");
    if (capturePresetAnswers.empty())
        return {};
    CapturePresetAnswer a = capturePresetAnswers.front();
    capturePresetAnswers.pop_front();
    return a;
}

bool FakeFrameServices::RunEditPresetsDialog(CZtModel*)
{
    log.push_back("RunEditPresetsDialog");
    if (editPresetsAnswers.empty())
        return false;
    bool a = editPresetsAnswers.front();
    editPresetsAnswers.pop_front();
    return a;
}

int FakeFrameServices::RunModuleSelectDialog(const std::vector<std::string>&, const std::string& instanceName)
{
    log.push_back("RunModuleSelectDialog " + instanceName);
    // With no scripted answer the result is -1, which cannot be mistaken for an index into the
    // candidates.
    if (moduleSelectAnswers.empty())
        return -1;
    int a = moduleSelectAnswers.front();
    moduleSelectAnswers.pop_front();
    return a;
}

bool FakeFrameServices::BrowseForFolder(std::string& out, const std::string& title, const std::string&)
{
    log.push_back("BrowseForFolder " + title);
    // Cleared first so that a cancelled call cannot leave an earlier path in out. An empty
    // scripted answer is still consumed: with "" and then "x" queued, the first call returns false
    // and the second returns true with "x".
    out.clear();
    if (browseAnswers.empty())
        return false;
    out = browseAnswers.front();
    browseAnswers.pop_front();
    return !out.empty();
}

bool FakeFrameServices::RunOpenFileDialog(std::string& out, const std::string& title, const std::string&,
                                          const std::string&, const std::string&)
{
    log.push_back("RunOpenFileDialog " + title);
    out.clear();
    if (openFileAnswers.empty())
        return false;
    out = openFileAnswers.front();
    openFileAnswers.pop_front();
    return !out.empty();
}

// ---- tuning host

static float FloatFromBits(std::uint32_t bits)
{
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, where a
    // cast would give 1065353216.0f.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// For base 0x100 and index 3, byte addressing gives 0x10C for a word and 0x106 for a short, while
// word addressing gives 0x103 for both. A negative index wraps in unsigned arithmetic and so steps
// backwards.
std::uint32_t RecordingTuningHost::ElementAddr(std::uint32_t addr, int index, bool shortElement) const
{
    if (!byteAddressed)
        return addr + static_cast<std::uint32_t>(index);
    return addr + static_cast<std::uint32_t>(index) * (shortElement ? 2u : 4u);
}

void RecordingTuningHost::mBeginMessage(bool atomic)
{
    if (!tuning)
        return;
    // With tuning off the call is silently ignored, but a closed link is reported as an automation
    // error. In both cases depth is unchanged and no call is recorded.
    if (!linkOpen) {
        RecordAutomationError(ZT_E_PORT_OPEN);
        return;
    }
    ++depth;
    calls.push_back({atomic ? "begin.atomic" : "begin", 0, 0, 0});
}

void RecordingTuningHost::mEndMessage()
{
    if (!tuning || !linkOpen)
        return;
    // Depth stops at zero, yet the end is recorded regardless, so an unmatched end shows up in
    // calls. A group still open when the link closes stays counted, because the check above
    // returns first.
    if (depth > 0)
        --depth;
    calls.push_back({"end", 0, 0, 0});
}

void RecordingTuningHost::mWriteInt(std::uint32_t addr, std::int32_t value)
{
    // Address 0 means there is nothing to write to. The link state is not consulted by the value
    // writes, so they land in memory even after the link is closed.
    if (!tuning || addr == 0)
        return;
    calls.push_back({"writeInt", addr, value, 0});
    memory[addr] = static_cast<std::uint32_t>(value);
}

void RecordingTuningHost::mWriteFloat(std::uint32_t addr, std::uint32_t floatBits)
{
    if (!tuning || addr == 0)
        return;
    // The call holds the raw bits as an unsigned number, not the float: -1.0f is recorded as
    // 3212836864 (0xBF800000).
    calls.push_back({"writeFloat", addr, floatBits, 0});
    memory[addr] = floatBits;
}

void RecordingTuningHost::mWriteShort(std::uint32_t addr, std::uint16_t value)
{
    if (!tuning || addr == 0)
        return;
    calls.push_back({"writeShort", addr, value, 0});
    // The short is zero-extended and replaces the whole word: 0xFFFF reads back as -1 through
    // mReadShort but as 65535 through mReadInt.
    memory[addr] = value;
}

void RecordingTuningHost::mWriteIntElement(std::uint32_t addr, std::int32_t value, int index)
{
    if (!tuning || addr == 0)
        return;
    // The call keeps the base address and index as passed, while memory is keyed by the computed
    // element address; assertions on calls should use the base.
    calls.push_back({"writeIntElement", addr, value, index});
    memory[ElementAddr(addr, index, false)] = static_cast<std::uint32_t>(value);
}

void RecordingTuningHost::mWriteShortElement(std::uint32_t addr, std::uint16_t value, int index)
{
    if (!tuning || addr == 0)
        return;
    calls.push_back({"writeShortElement", addr, value, index});
    // Each address is its own map entry, so shorts at 0x100 and 0x102 do not combine into one word
    // for a read at 0x100.
    memory[ElementAddr(addr, index, true)] = value;
}

void RecordingTuningHost::mWriteFloatElement(std::uint32_t addr, std::uint32_t floatBits, int index)
{
    if (!tuning || addr == 0)
        return;
    calls.push_back({"writeFloatElement", addr, floatBits, index});
    memory[ElementAddr(addr, index, false)] = floatBits;
}

// Shared opening of the reads; it uses the enclosing function's status parameter and returns from
// that function. The call is logged before the checks, so refused reads are recorded too, unlike
// refused writes. A closed link or tuning off leaves *status untouched, failReads sets it to 257,
// and success sets it to 0. On failure the output is never written. It expands to several
// statements, so it cannot serve as the body of an unbraced if.
#define ZT_READ_GATE(name, a, idx)                      \
    calls.push_back({name, a, 0, idx});                 \
    if (!tuning || !linkOpen) {                         \
        RecordAutomationError(ZT_E_PORT_OPEN);          \
        return false;                                   \
    }                                                   \
    if (failReads) {                                    \
        if (status)                                     \
            *status = 257;                              \
        RecordAutomationError(ZT_E_DSP_READ);           \
        return false;                                   \
    }                                                   \
    if (status)                                         \
        *status = 0;

bool RecordingTuningHost::mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool)
{
    // Indexing the map inserts a zero for an unset address, so a successful read can add entries
    // to memory.
    ZT_READ_GATE("readInt", addr, 0)
    *out = static_cast<std::int32_t>(memory[addr]);
    return true;
}

bool RecordingTuningHost::mReadFloat(std::uint32_t addr, float* out, int* status, bool)
{
    ZT_READ_GATE("readFloat", addr, 0)
    *out = FloatFromBits(memory[addr]);
    return true;
}

bool RecordingTuningHost::mReadShort(std::uint32_t addr, std::int16_t* out, int* status, bool)
{
    // Only the low 16 bits count, reinterpreted as signed: a word of 0x0001FFFF reads as -1.
    ZT_READ_GATE("readShort", addr, 0)
    *out = static_cast<std::int16_t>(memory[addr] & 0xFFFF);
    return true;
}

bool RecordingTuningHost::mReadIntElement(std::uint32_t addr, std::int32_t* out, int index, int* status, bool)
{
    ZT_READ_GATE("readIntElement", addr, index)
    *out = static_cast<std::int32_t>(memory[ElementAddr(addr, index, false)]);
    return true;
}

bool RecordingTuningHost::mReadFloatElement(std::uint32_t addr, float* out, int index, int* status, bool)
{
    ZT_READ_GATE("readFloatElement", addr, index)
    *out = FloatFromBits(memory[ElementAddr(addr, index, false)]);
    return true;
}

bool RecordingTuningHost::mReadShortElement(std::uint32_t addr, std::int16_t* out, int index, int* status, bool)
{
    ZT_READ_GATE("readShortElement", addr, index)
    *out = static_cast<std::int16_t>(memory[ElementAddr(addr, index, true)] & 0xFFFF);
    return true;
}

bool RecordingTuningHost::mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool)
{
    // The element count is recorded in the call's index field. A count of zero or less succeeds
    // without touching values.
    ZT_READ_GATE("readArray", addr, count)
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::int32_t>(memory[ElementAddr(addr, i, false)]);
    return true;
}

bool RecordingTuningHost::mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool)
{
    ZT_READ_GATE("readArrayAsDouble", addr, count)
    for (int i = 0; i < count; ++i) {
        std::uint32_t w = memory[ElementAddr(addr, i, false)];
        // The addressing family decides how a word is interpreted: 0x3F800000 gives 1065353216.0
        // when byte-addressed and 1.0 when word-addressed.
        values[i] = byteAddressed ? static_cast<double>(static_cast<std::int32_t>(w)) : FloatFromBits(w);
    }
    return true;
}
#undef ZT_READ_GATE

void RecordingTuningHost::mWriteModuleStatus(std::uint32_t addr, int status)
{
    // Unlike the value writes, this one needs an open link, and the status goes only to calls, not
    // to memory.
    if (!tuning || !linkOpen || addr == 0)
        return;
    calls.push_back({"writeModuleStatus", addr, status, 0});
}

bool RecordingTuningHost::mSetTuningInterfaceMode(int toolMode)
{
    calls.push_back({"setTuningInterfaceMode", 0, toolMode, 0});
    // A refusal is recorded but leaves tuning as it was. An accepted mode other than 3 switches
    // tuning off and still returns true.
    if (refuseToolMode)
        return false;
    tuning = (toolMode == 3);
    return true;
}

void RecordingTuningHost::mCloseTuningLink()
{
    calls.push_back({"closeTuningLink", 0, 0, 0});
    // Tuning stays set, so later reads fail with the port error. No method of this host reopens
    // the link; a test sets linkOpen itself.
    linkOpen = false;
}

void RecordingTuningHost::mUnloadTuningDLL() { calls.push_back({"unloadTuningDLL", 0, 0, 0}); }

HRESULT RecordingTuningHost::mSetMsgBufferLength(ULONG words)
{
    calls.push_back({"setMsgBufferLength", 0, static_cast<std::int64_t>(words), 0});
    // The largest accepted length is 0x3FFF (16383) words; a refused one leaves msgBufferWords at
    // its previous value.
    if (words >= 0x4000)
        return E_FAIL;
    msgBufferWords = static_cast<long>(words);
    return S_OK;
}

bool RecordingTuningHost::mLoadTuningDLL()
{
    calls.push_back({"loadTuningDLL", 0, 0, 0});
    return true;
}

// ---- scope

ScopedServices::ScopedServices()
    : m_prevOutput(g_pOutputWnd),
      m_prevBoxes(g_pMessageBoxUi),
      m_prevFrame(g_pFrameServices),
      m_prevHost(g_pTuningHost),
      m_prevCall(g_bAutomationCall),
      m_prevError(g_hrAutomationError),
      m_prevSaveOnClose(g_bSaveOnAutomationClose)
{
    // The initializer list has already saved the old globals, and the fakes, declared before those
    // saved values, are fully constructed by now.
    g_pOutputWnd = &output;
    g_pMessageBoxUi = &boxes;
    g_pFrameServices = &frame;
    g_pTuningHost = &host;
    g_bAutomationCall = false;
    g_hrAutomationError = S_OK;
    g_bSaveOnAutomationClose = true;
}

// This body runs before the members are destroyed, so the globals stop pointing at the fakes while
// those still exist. Nested scopes must end in reverse order, or an outer one's pointers would be
// restored too early.
ScopedServices::~ScopedServices()
{
    g_pOutputWnd = m_prevOutput;
    g_pMessageBoxUi = m_prevBoxes;
    g_pFrameServices = m_prevFrame;
    g_pTuningHost = m_prevHost;
    g_bAutomationCall = m_prevCall;
    g_hrAutomationError = m_prevError;
    g_bSaveOnAutomationClose = m_prevSaveOnClose;
}

// ---- inspector panels

const void* FakeFrameServices::GetInspectorPanel(CZtBaseSymbol* instance)
{
    auto it = panels.find(instance);
    // The panel's address serves as an opaque handle, stable until the panel is erased.
    return it == panels.end() ? nullptr : &it->second;
}

const void* FakeFrameServices::CreateInspectorPanel(CZtBaseSymbol* instance)
{
    log.push_back("CreateInspectorPanel");
    Panel& p = panels[instance];
    // An existing panel keeps its rectangle; only one without width gets the default size. A new
    // panel stays hidden until it is placed.
    if (p.rect.Width() == 0) p.rect = panelSize;
    return &p;
}

void FakeFrameServices::DestroyInspectorPanel(CZtBaseSymbol* instance)
{
    // Logged only when a panel was really removed, so repeated destruction leaves a single entry.
    if (panels.erase(instance)) log.push_back("DestroyInspectorPanel");
}

void FakeFrameServices::HideInspectorPanel(CZtBaseSymbol* instance)
{
    auto it = panels.find(instance);
    // The panel and its rectangle survive hiding; it merely stops counting as an obstacle in
    // GetInspectorKeepClear.
    if (it != panels.end()) it->second.shown = false;
}

ZtRect FakeFrameServices::GetInspectorPanelRect(CZtBaseSymbol* instance)
{
    auto it = panels.find(instance);
    return it == panels.end() ? ZtRect{} : it->second.rect;
}

void FakeFrameServices::PlaceInspectorPanel(CZtBaseSymbol* instance, const ZtRect& r)
{
    // Placing creates a missing panel without a CreateInspectorPanel entry in the log.
    Panel& p = panels[instance];
    p.rect = r;
    p.shown = true;
}

int FakeFrameServices::SetInspectorPanelToolMode(CZtBaseSymbol* instance, int mode)
{
    auto it = panels.find(instance);
    if (it == panels.end()) return 0;
    it->second.toolMode = mode;
    return 1;
}

bool FakeFrameServices::ShowPlacedToolWindow(const std::function<void()>& show,
                                             const std::function<ZtRect(const ZtRect&)>& place)
{
    show();
    // Checked after show has run, so that callback may still set the size or the flag. When
    // placing is off or the width is not positive, place is never called.
    if (!placesShownToolWindow || customWindowSize.Width() <= 0)
        return false;
    const ZtRect r = place(customWindowSize);
    log.push_back("PlaceToolWindow(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")");
    return true;
}

std::vector<ZtRect> FakeFrameServices::GetInspectorKeepClear(CZtBaseSymbol* instance)
{
    std::vector<ZtRect> out = keepClear;
    for (const auto& [owner, panel] : panels)
        if (owner != instance && panel.shown)
            out.push_back(panel.rect);
    return out;
}

bool FakeFrameServices::GetWorkArea(ZtRect* area)
{
    if (!hasWorkArea) return false;
    *area = workArea;
    return true;
}

ZtRect FakeFrameServices::ModuleScreenRect(CZtBaseSymbol*, const ZtRect& b)
{
    // A pure shift that keeps the size: offsets 100 and 50 turn {10, 20, 30, 40} into {110, 70,
    // 130, 90}.
    return {b.left + screenOffsetX, b.top + screenOffsetY, b.right + screenOffsetX, b.bottom + screenOffsetY};
}
