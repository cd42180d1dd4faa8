// Inspector hosting of a module instance: the custom inspector plug-in (created by ID from the plug-in
// folder, advised with the instance's event sink, told of every change) or the standard panel, shown,
// placed and hidden through the frame services.
#include <dlfcn.h>

#include <algorithm>
#include <map>

#include "platform/services/frameservices.h"
#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/custominspector.h"
#include "ztapp/model/layout/dspreach.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

ICustomInspectorEvents* (*g_pfnInspectorSinkFor)(CZtBaseSymbol* instance) = nullptr;

namespace {

std::string g_inspectorFolder;

// What an instance holds of its loaded component beyond the component itself.
struct Advised {
    IInspectorConnectionPoint* point = nullptr;
    std::uint32_t cookie = 0;
};
std::map<const CZtBaseSymbol*, Advised>& AdvisedMap()
{
    static std::map<const CZtBaseSymbol*, Advised> m;
    return m;
}

void Trace(const std::string& text)
{
    if (g_pfnInstanceTrace) g_pfnInstanceTrace(text.c_str());
}

// The component for an ID, from "<folder>/<ID>.so" only; null when anything is missing or refused.
// Loaded plug-ins stay loaded: components of other instances may still run their code.
ICustomInspector* CreateFromPlugin(const std::string& id, const std::string& interfaceId)
{
    if (!ZtIsValidInspectorId(id) || interfaceId != kCustomInspectorIID) return nullptr;
    std::string folder = ZtGetCustomInspectorFolder();
    if (folder.empty()) return nullptr;
    if (folder.back() != '/') folder += '/';
    void* lib = dlopen((folder + id + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto version = reinterpret_cast<ZtCustomInspectorAbiVersionFn>(dlsym(lib, "ZtCustomInspectorAbiVersion"));
    auto create = reinterpret_cast<ZtCreateCustomInspectorFn>(dlsym(lib, "ZtCreateCustomInspector"));
    if (!version || !create || version() != kCustomInspectorAbiVersion) return nullptr;
    return create(id.c_str(), interfaceId.c_str());
}

bool UsesCustom(const CZtBaseSymbol* s)
{
    return !s->m_inspectorProgId.empty() && s->m_customInspectorLoaded && s->m_customInspector;
}

ZtRect WorkArea()
{
    ZtRect work;
    if (!g_pFrameServices->GetWorkArea(&work)) {
        ZtRect screen = g_pFrameServices->GetScreenRect();
        work = {0, 0, screen.Width(), screen.Height()};
    }
    return work;
}

// The host the instances and the model call.
class CInspectorHost final : public IInstanceInspectorHost, public IModelInspectorLink {
public:
    const void* mGetPanelWindow(CZtBaseSymbol* s) override
    {
        return g_pFrameServices ? g_pFrameServices->GetInspectorPanel(s) : nullptr;
    }
    void mRefreshInspector(CZtBaseSymbol* s) override
    {
        if (UsesCustom(s) || !g_pFrameServices) return;
        if (const void* panel = g_pFrameServices->GetInspectorPanel(s))
            g_pFrameServices->PostMessage(panel, ZTM_INSPECTOR_VALUES, 0, 0);
    }
    void mSelectStatus(CZtBaseSymbol*, int) override {}   // the panel reads the status on message 1236
    void mUnloadCustomInspector(CZtBaseSymbol* s) override
    {
        if (!UsesCustom(s)) return;
        if (s->m_customInspector->OnUninitialize() != S_OK)
            Trace("Error:CZtBaseSymbol::mUnloadCustomInspector:OnUninitialize()\n");
        s->_mReleaseCustomInspector();
    }
    void mDestroyInspectorWindow(CZtBaseSymbol* s) override { s->mDestroyInspectorWindow(); }
    void mSynchWithCustomInspector(CZtBaseSymbol* s) override { s->mSynchWithCustomInspector(); }

    void mShowInspector(CZtBaseSymbol* s, bool show) override { s->mShowInspector(show, false); }
    std::string mGetInspectorState(CZtBaseSymbol* s) override { return s->mGetInspectorState(); }
    void mApplyInspectorState(CZtBaseSymbol* s, const std::vector<std::string>& fields) override
    {
        s->mApplyInspectorState(fields);
    }
    void mUpdateInspector(CZtBaseSymbol* s, unsigned toolMode) override
    {
        s->mUpdateInspector(static_cast<int>(toolMode));
    }
    void mLoadCustomInspector(CZtBaseSymbol* s) override { s->mLoadCustomInspector(); }
};

CInspectorHost g_host;

}  // namespace

// ---- host installation, folder and placement rules ----------------------------------------------

void ZtInstallInspectorHost()
{
    g_pInstanceInspectorHost = &g_host;
    g_pModelInspectorLink = &g_host;
}

void ZtUninstallInspectorHost()
{
    if (g_pInstanceInspectorHost == &g_host) g_pInstanceInspectorHost = nullptr;
    if (g_pModelInspectorLink == &g_host) g_pModelInspectorLink = nullptr;
}

void ZtSetCustomInspectorFolder(const std::string& folder) { g_inspectorFolder = folder; }

std::string ZtGetCustomInspectorFolder()
{
    if (!g_inspectorFolder.empty()) return g_inspectorFolder;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys ? sys->mGetDesignerFolder() + "Inspectors/" : std::string();
}

bool ZtIsValidInspectorId(const std::string& id)
{
    if (id.empty() || id.size() > 200 || id[0] == '.') return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

void ZtNextCascadePos(const ZtRect& frame, ZtInspectorCascade& c, int* x, int* y)
{
    *x = frame.left + c.nextX;
    *y = frame.top + c.nextY;
    c.nextX += 25;
    c.nextY += 50;
    if (++c.row == 5) {
        c.row = 0;
        ++c.column;
        c.nextX = 300 + 50 * c.column;
        c.nextY = 200 + 25 * c.column;
    }
    if (c.column == 5 || c.nextX + 300 >= frame.right || c.nextY + 200 >= frame.bottom) {
        c = ZtInspectorCascade{};
    }
}

ZtRect ZtClampPanelRect(ZtRect r, const ZtRect& work)
{
    auto shiftX = [&r](int dx) { r.left += dx, r.right += dx; };
    auto shiftY = [&r](int dy) { r.top += dy, r.bottom += dy; };
    if (r.right >= work.right) shiftX(work.right - 1 - r.right);
    if (r.bottom >= work.bottom) shiftY(work.bottom - 1 - r.bottom);
    if (r.top < work.top) shiftY(work.top - r.top);
    if (r.left < work.left) shiftX(work.left - r.left);
    if (r.right >= work.right) r.right = work.right - 1;
    if (r.bottom >= work.bottom) r.bottom = work.bottom - 1;
    return r;
}

ZtRect ZtPlacePanelBelow(const ZtRect& module, int w, int h, const ZtRect& work, int hScrollHeight)
{
    int left = module.left;
    int top = module.top + module.Height();
    const int right0 = left + w;
    if (left + w >= work.right) left = work.right - w - 1;
    if (left < work.left) left = work.left;
    if (top + h >= work.bottom) top = work.bottom - h - 1;
    if (top < work.top) top = work.top;
    ZtRect r{left, top, right0, top + h};
    if (r.Width() < w) r.bottom += hScrollHeight;
    r.right = std::min(left + w, work.right);
    if (r.bottom >= work.bottom) {
        r.bottom = work.bottom;
        r.top = r.bottom - h;
    }
    return r;
}

bool ZtPanelPlacer::mIsClear(const ZtRect& r) const
{
    if (r.left < m_work.left || r.top < m_work.top || r.right > m_work.right || r.bottom > m_work.bottom)
        return false;
    return std::none_of(m_keepClear.begin(), m_keepClear.end(), [&r](const ZtRect& o) {
        return r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
    });
}

ZtRect ZtPanelPlacer::mPlace(const ZtRect& preferred) const
{
    if (mIsClear(preferred)) return preferred;
    const int w = preferred.Width(), h = preferred.Height();
    // Left and top edges worth trying: the preferred ones, flush with each area's sides, and the work
    // area's edges.
    std::vector<int> xs{preferred.left, m_work.left, m_work.right - w};
    std::vector<int> ys{preferred.top, m_work.top, m_work.bottom - h};
    for (const ZtRect& o : m_keepClear) {
        xs.insert(xs.end(), {o.right, o.left - w, o.left});
        ys.insert(ys.end(), {o.bottom, o.top - h, o.top});
    }
    ZtRect best = preferred;
    long long bestDistance = -1;
    for (int x : xs) {
        for (int y : ys) {
            const ZtRect r{x, y, x + w, y + h};
            if (!mIsClear(r)) continue;
            const long long dx = x - preferred.left, dy = y - preferred.top;
            const long long d = dx * dx + dy * dy;
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = r;
        }
    }
    return best;
}

// ---- custom inspector ---------------------------------------------------------------------------

bool CZtBaseSymbol::_mInitCustomInspector()
{
    m_customInspector = CreateFromPlugin(m_inspectorProgId, m_inspectorInterfaceId);
    if (!m_customInspector) {
        AppMessageBox(zt::StrPrintf("Unable to launch custom inspector (progID:'%s')", m_inspectorProgId.c_str()),
                      MB_OK);
        return false;
    }
    IInspectorConnectionPointContainer* container = nullptr;
    IInspectorConnectionPoint* point = nullptr;
    std::uint32_t cookie = 0;
    bool ok = false;
    if (FAILED(m_customInspector->QueryConnectionPointContainer(&container)) || !container) {
        container = nullptr;
        AppMessageBox("CZtBaseSymbol::_mInitCustomInspector:QueryInterface failed", MB_OK);
    } else if (FAILED(container->FindConnectionPoint(kCustomInspectorEventsIID, &point)) || !point) {
        point = nullptr;
        AppMessageBox("CZtBaseSymbol::_mInitCustomInspector:FindConnectionPoint failed", MB_OK);
    } else if (ICustomInspectorEvents* sink = g_pfnInspectorSinkFor ? g_pfnInspectorSinkFor(this) : nullptr;
               !sink) {
        AppMessageBox("CZtBaseSymbol::_mInitCustomInspector:GetInterface failed", MB_OK);
    } else if (FAILED(point->Advise(sink, &cookie))) {
        AppMessageBox("CZtBaseSymbol::_mInitCustomInspector:Advise failed", MB_OK);
    } else {
        ok = true;
    }
    if (container) container->Release();
    if (ok) {
        m_customInspectorLoaded = true;
        AdvisedMap()[this] = {point, cookie};
        return true;
    }
    if (point) point->Release();
    m_customInspector->Release();
    m_customInspector = nullptr;
    return false;
}

void CZtBaseSymbol::_mReleaseCustomInspector()
{
    if (!m_customInspectorLoaded) return;
    auto it = AdvisedMap().find(this);
    if (it != AdvisedMap().end()) {
        if (it->second.point) {
            it->second.point->Unadvise(it->second.cookie);
            it->second.point->Release();
        }
        AdvisedMap().erase(it);
    }
    if (m_customInspector) m_customInspector->Release();
    m_customInspector = nullptr;
    m_customInspectorLoaded = false;
}

int CZtBaseSymbol::mLoadCustomInspector()
{
    if (g_pFrameServices) g_pFrameServices->BeginWaitCursor();
    if (!m_inspectorProgId.empty() && !m_customInspectorLoaded && _mInitCustomInspector()) {
        long window = g_pFrameServices ? g_pFrameServices->GetMainWindowHandle() : 0;
        if (m_customInspector->OnInitialize(mGetInstanceName().c_str(), window) != S_OK)
            Trace("Error:CZtBaseSymbol::mLoadCustomInspector:OnInitialize()\n");
    }
    if (g_pFrameServices) {
        g_pFrameServices->BringMainFrameToTop();
        g_pFrameServices->EndWaitCursor();
    }
    return 0;
}

HRESULT CZtBaseSymbol::mSynchWithCustomInspector()
{
    if (!UsesCustom(this)) return E_FAIL;
    HRESULT hr = m_customInspector->Synchronize(1);
    if (hr != S_OK)
        Trace(zt::StrPrintf("Error:CZtBaseSymbol::mSynchWithCustomInspector:Synchronize() returned error(%d)\n", hr));
    return hr;
}

HRESULT CZtBaseSymbol::mNotifyVarChangeToCI(CModuleVariable* var, long elementIndex, long isArrayElement,
                                            long arraySize)
{
    if (!UsesCustom(this) || !var) return 0;
    HRESULT hr = m_customInspector->VariableValueDidChange(var->m_evalName.c_str(), elementIndex, isArrayElement,
                                                           arraySize);
    if (hr != S_OK)
        Trace(zt::StrPrintf("Error:CZtBaseSymbol::mNotifyVarChangeToCI() returned error(%d) for %s MV.\n", hr,
                            var->m_name.c_str()));
    return hr;
}

HRESULT CZtBaseSymbol::VariableRangeDidChange(CModuleVariable* var, double min, double max)
{
    if (!UsesCustom(this) || !var) return 0;
    HRESULT hr = m_customInspector->VariableRangeDidChange(var->m_evalName.c_str(), min, max);
    if (hr != S_OK)
        Trace(zt::StrPrintf("Error:CZtBaseSymbol::VariableRangeDidChange() returned error(%d) for %s MV.\n", hr,
                            var->m_name.c_str()));
    return hr;
}

void CZtBaseSymbol::mSetApplyingPreset(bool applying)
{
    if (UsesCustom(this)) m_customInspector->SetApplyingPreset(applying ? 1 : 0);
}

bool CZtBaseSymbol::mSetIntValue(CModuleVariable* var, int value, bool store, bool quiet)
{
    bool ok = store ? var->mSetIntValue(value, false) : var->mWriteIntValue(value);
    if (!quiet) mNotifyVarChangeToCI(var, 0, 0, 0);
    return ok;
}

bool CZtBaseSymbol::mSetFloatValue(CModuleVariable* var, double value, bool store, bool quiet)
{
    bool ok = store ? var->mSetFloatValue(value, false) : var->mWriteFloatValue(value);
    if (!quiet) mNotifyVarChangeToCI(var, 0, 0, 0);
    return ok;
}

bool CZtBaseSymbol::mSetIntArrayElement(CModuleVariable* var, int value, int index, bool store, bool quiet)
{
    bool ok = store ? var->mSetIntArrayElement(value, index, false) : var->mWriteIntArrayElement(value, index);
    if (!quiet) mNotifyVarChangeToCI(var, index, 1, var->m_arraySize);
    return ok;
}

HRESULT ZtCheckOnDsp(CZtBaseSymbol* instance, const CModuleVariable* var)
{
    if (!instance || (var && (var->m_isMeta || var->m_dspAddress != 0))) return S_OK;   // meta: the write refuses
    const std::string name = instance->mGetInstanceName();
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(zt::StrPrintf("%s.%s was not written: %s is not on the DSP until the layout is "
                                               "generated and loaded.",
                                               name.c_str(), var ? var->m_name.c_str() : "", name.c_str()),
                                 CRWStatusWnd::kError);
    return ZT_E_SYMBOL_LOOKUP;
}

bool CZtBaseSymbol::mSetFloatArrayElement(CModuleVariable* var, double value, int index, bool store, bool quiet)
{
    bool ok = store ? var->mSetFloatArrayElement(value, index, false) : var->mWriteFloatArrayElement(value, index);
    if (!quiet) mNotifyVarChangeToCI(var, index, 1, var->m_arraySize);
    return ok;
}

// ---- both kinds ---------------------------------------------------------------------------------

bool CZtBaseSymbol::mShowInspector(bool show, bool flag)
{
    if (!m_inspectorVisible) return m_inspectorVisible;
    const bool known = m_inspectorX != -1 && m_inspectorY != -1;
    if (UsesCustom(this)) {
        long x = known ? m_inspectorX : 0, y = known ? m_inspectorY : 0;
        if (show && !known) {
            CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
            ZtRect frame = g_pFrameServices ? g_pFrameServices->GetMainFrameRect() : ZtRect{};
            if (model) {
                ZtInspectorCascade c;
                model->mGetNextInspectorPos(c.nextX, c.nextY);
                model->mGetInspectorCascade(c.column, c.row);
                int cx = 0, cy = 0;
                ZtNextCascadePos(frame, c, &cx, &cy);
                x = cx, y = cy;
                model->mSetNextInspectorPos(c.nextX, c.nextY);
                model->mSetInspectorCascade(c.column, c.row);
            } else {
                // No layout to keep the cascade: the cascade's first place.
                x = frame.left + 300, y = frame.top + 200;
            }
        }
        HRESULT hr = m_customInspector->ShowInspector(x, y, 100, 100, show ? kInspectorSwShow : kInspectorSwHide,
                                                      show ? flag : false);
        if (hr != S_OK)
            Trace(zt::StrPrintf("Error:CZtBaseSymbol::mShowInspector:ShowInspector() returned error(%d)\n", hr));
        return m_inspectorVisible;
    }
    if (!g_pFrameServices) return m_inspectorVisible;
    if (!show) {
        g_pFrameServices->HideInspectorPanel(this);
        return m_inspectorVisible;
    }
    mCreateInspectorWindow();
    const ZtRect work = WorkArea();
    const ZtRect panel = g_pFrameServices->GetInspectorPanelRect(this);
    const int w = panel.Width(), h = panel.Height();
    ZtRect r;
    if (known) {
        r = {m_inspectorX, m_inspectorY, m_inspectorX + w, m_inspectorY + h};
        if (m_inspectorWidth != -1 && m_inspectorHeight != -1)
            r = {m_inspectorX, m_inspectorY, m_inspectorX + m_inspectorWidth, m_inspectorY + m_inspectorHeight};
        r = ZtClampPanelRect(r, work);
    } else {
        const zt::diagram::Rect b = GetModelBounds();
        ZtRect onScreen = g_pFrameServices->ModuleScreenRect(this, {b.left, b.top, b.right, b.bottom});
        r = ZtPlacePanelBelow(onScreen, w, h, work, g_pFrameServices->GetHScrollBarHeight());
        r = ZtPanelPlacer(work, g_pFrameServices->GetInspectorKeepClear(this)).mPlace(r);
    }
    g_pFrameServices->PlaceInspectorPanel(this, r);
    return m_inspectorVisible;
}

int CZtBaseSymbol::mUpdateInspector(int toolMode)
{
    if (UsesCustom(this)) {
        HRESULT hr = m_customInspector->ToolModeDidChange(static_cast<std::int16_t>(toolMode));
        if (hr != S_OK)
            Trace(zt::StrPrintf("Error:CZtBaseSymbol::mUpdateInspector:ToolModeDidChange() returned error(%d)\n", hr));
        return 0;
    }
    if (g_pFrameServices && g_pFrameServices->GetInspectorPanel(this))
        return g_pFrameServices->SetInspectorPanelToolMode(this, toolMode);
    return 0;
}

int CZtBaseSymbol::OnShowProperties()
{
    if (!g_pFrameServices) return 1;
    CZtDocumentState& doc = g_pFrameServices->Document();
    const bool modified = doc.IsModified();
    g_pFrameServices->mSetInspectorsShown(true);
    m_inspectorVisible = true;
    if (CZtModel* model = mGetOwningModel()) model->mShowInspectors(true);
    mShowInspector(true, true);
    doc.mForceModifiedFlag(modified);
    doc.SetModifiedFlag(modified);
    return 1;
}

// ---- standard panel -----------------------------------------------------------------------------

void CZtBaseSymbol::mCreateInspectorWindow()
{
    if (g_pFrameServices && !g_pFrameServices->GetInspectorPanel(this)) g_pFrameServices->CreateInspectorPanel(this);
}

void CZtBaseSymbol::mDestroyInspectorWindow()
{
    if (g_pFrameServices && g_pFrameServices->GetInspectorPanel(this)) g_pFrameServices->DestroyInspectorPanel(this);
}

// ---- inspector state of the inspector presets ---------------------------------------------------

std::string CZtBaseSymbol::mGetInspectorState()
{
    const bool open = m_inspectorVisible && g_pFrameServices && g_pFrameServices->GetInspectorPanel(this);
    ArgcArgv list;
    list.add(mGetInstanceName());
    list.add(open ? "1" : "0");
    list.add(zt::StrPrintf("%d", m_inspectorX));
    list.add(zt::StrPrintf("%d", m_inspectorY));
    return list.join(0, '"', ',');
}

void CZtBaseSymbol::mApplyInspectorState(const std::vector<std::string>& fields)
{
    if (fields.size() < 4) return;
    m_inspectorX = std::atoi(fields[2].c_str());
    m_inspectorY = std::atoi(fields[3].c_str());
    mShowInspector(std::atoi(fields[1].c_str()) != 0, false);
}
