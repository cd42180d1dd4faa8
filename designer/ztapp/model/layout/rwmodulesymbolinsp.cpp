// Inspector hosting of a module instance: the custom inspector plug-in (created by ID from the plug-in
// folder, advised with the instance's event sink, told of every change) or the standard panel, shown,
// placed and hidden through the frame services.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "platform/diagram/boundsgrid.h"
#include "platform/diagram/diagram.h"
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

// Runs the inspector of a module instance, either a plug-in component or the frame's standard
// panel; UsesCustom decides which at each call. Instances and model call in through g_host once
// ZtInstallInspectorHost has run. mLoadCustomInspector creates a plug-in, connects it to the sink
// that this pointer supplies, then initializes it; without a sink the load fails, so the pointer
// must be set first. mShowInspector shows either kind at its stored position or, if there is none,
// where ZtPlaceNewPanel finds the cheapest place, which is then stored.
ICustomInspectorEvents* (*g_pfnInspectorSinkFor)(CZtBaseSymbol* instance) = nullptr;

namespace {

std::string g_inspectorFolder;

// What an instance holds of its loaded component beyond the component itself.
struct Advised {
    // The connection point is held by a reference from a successful _mInitCustomInspector until
    // _mReleaseCustomInspector; the cookie is what Unadvise needs to end that same connection.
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
    // The ID becomes part of a file name, so it is checked before any path is built; it cannot
    // contain a slash and so cannot name a file outside the folder.
    if (!ZtIsValidInspectorId(id) || interfaceId != kCustomInspectorIID) return nullptr;
    std::string folder = ZtGetCustomInspectorFolder();
    if (folder.empty()) return nullptr;
    if (folder.back() != '/') folder += '/';
    // RTLD_NOW makes a plug-in with unresolved symbols fail here and not later in the middle of a
    // call. RTLD_LOCAL keeps the plug-ins apart, which all export the same two function names.
    void* lib = dlopen((folder + id + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto version = reinterpret_cast<ZtCustomInspectorAbiVersionFn>(dlsym(lib, "ZtCustomInspectorAbiVersion"));
    auto create = reinterpret_cast<ZtCreateCustomInspectorFn>(dlsym(lib, "ZtCreateCustomInspector"));
    // The version is compared before `create` is called: a component built for another interface
    // layout would be called through the wrong table.
    if (!version || !create || version() != kCustomInspectorAbiVersion) return nullptr;
    return create(id.c_str(), interfaceId.c_str());
}

// The loaded flag is set only after the event sink is connected. While _mInitCustomInspector is
// still at work the component pointer is already set, and this still answers false.
bool UsesCustom(const CZtBaseSymbol* s)
{
    return !s->m_inspectorProgId.empty() && s->m_customInspectorLoaded && s->m_customInspector;
}

// The other modules of the instance's layout where they are seen on screen (those scrolled out of the
// view are not): those whose inspectors are not open, and those whose inspectors are.
struct ModulesOnScreen {
    std::vector<ZtRect> closed, open;
};
ModulesOnScreen OtherModulesOnScreen(CZtBaseSymbol* self)
{
    ModulesOnScreen out;
    CZtModel* model = self->mGetOwningModel();
    if (!model || !g_pFrameServices) return out;
    const ZtRect view = g_pFrameServices->GetLayoutViewScreenRect();
    // A view without an extent counts as unknown; the modules are then taken whole instead of all
    // being clipped away.
    const bool clip = view.Width() > 0 && view.Height() > 0;
    for (int i = 0; i < model->mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = model->mGetModule(i);
        if (!s || s == self) continue;
        const zt::diagram::Rect b = s->GetModelBounds();
        ZtRect r = g_pFrameServices->ModuleScreenRect(s, {b.left, b.top, b.right, b.bottom});
        if (clip) {
            r = {std::max(r.left, view.left), std::max(r.top, view.top), std::min(r.right, view.right),
                 std::min(r.bottom, view.bottom)};
            if (r.Width() <= 0 || r.Height() <= 0) continue;
        }
        // Counts as open only if an inspector really exists; the visible flag can be set on an
        // instance that has neither a component nor a panel.
        const bool open = s->m_inspectorVisible && (UsesCustom(s) || g_pFrameServices->GetInspectorPanel(s));
        (open ? out.open : out.closed).push_back(r);
    }
    return out;
}

// Callers must have checked g_pFrameServices. When the work area cannot be had, the whole screen
// stands in for it, moved to the origin.
ZtRect WorkArea()
{
    ZtRect work;
    if (!g_pFrameServices->GetWorkArea(&work)) {
        ZtRect screen = g_pFrameServices->GetScreenRect();
        work = {0, 0, screen.Width(), screen.Height()};
    }
    return work;
}

// What a new panel or inspector window of the instance opens among; `shown` is the window itself when
// it is on show already (a custom inspector shown to learn its size; its frame may still be to come).
ZtPanelSurroundings PanelSurroundings(CZtBaseSymbol* self, const ZtRect& shown = {})
{
    std::vector<ZtRect> panels = g_pFrameServices->GetInspectorKeepClear(self);
    panels.erase(std::remove_if(panels.begin(), panels.end(),
                                [&shown](const ZtRect& o) { return o.left == shown.left && o.top == shown.top; }),
                 panels.end());
    ModulesOnScreen modules = OtherModulesOnScreen(self);
    // The values are matched to the members of ZtPanelSurroundings by position. Several have the
    // same type, so exchanging two, such as the closed and the open modules, would still compile
    // and would upset the placement.
    return {WorkArea(),
            g_pFrameServices->GetLayoutViewScreenRect(),
            g_pFrameServices->GetWindowControlRects(),
            std::move(panels),
            std::move(modules.closed),
            g_pFrameServices->GetToolWindowTitleHeight(),
            g_pFrameServices->GetMainFrameRect(),
            g_pFrameServices->GetWindowOutputRects(),
            std::move(modules.open)};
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
        // A custom inspector is told of each change through mNotifyVarChangeToCI, so only the
        // standard panel needs the message to read its values again.
        if (UsesCustom(s) || !g_pFrameServices) return;
        if (const void* panel = g_pFrameServices->GetInspectorPanel(s))
            g_pFrameServices->PostMessage(panel, ZTM_INSPECTOR_VALUES, 0, 0);
    }
    void mSelectStatus(CZtBaseSymbol*, int) override {}   // the panel reads the status on message 1236
    void mUnloadCustomInspector(CZtBaseSymbol* s) override
    {
        // OnUninitialize has to come before the release, while the component and its event
        // connection still exist. A failure is only traced; the release follows in either case.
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
    // Each pointer is cleared only if it still refers to this host, so a host installed by someone
    // else in the meantime stays in place.
    if (g_pInstanceInspectorHost == &g_host) g_pInstanceInspectorHost = nullptr;
    if (g_pModelInspectorLink == &g_host) g_pModelInspectorLink = nullptr;
}

void ZtSetCustomInspectorFolder(const std::string& folder) { g_inspectorFolder = folder; }

std::string ZtGetCustomInspectorFolder()
{
    // A folder set explicitly wins over the designer's own. With neither that nor a system manager
    // the result is empty, and CreateFromPlugin then loads nothing.
    if (!g_inspectorFolder.empty()) return g_inspectorFolder;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys ? sys->mGetDesignerFolder() + "Inspectors/" : std::string();
}

bool ZtIsValidInspectorId(const std::string& id)
{
    // Takes 1 to 200 characters out of letters, digits, dot, underscore and hyphen, not starting
    // with a dot. "Mixer.Panel-2" passes; "../x" fails on its first character.
    if (id.empty() || id.size() > 200 || id[0] == '.') return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Moves the panel into the work area and cuts it only if it does not fit. With a work area from 0
// to 1000, a panel at 900 to 1100 moves by -101 to 799 to 999. One at 0 to 1200 goes to -201 to
// 999, back to 0 to 1200, and is then cut at 999. Left and top are corrected after right and
// bottom, so the corner with the title bar stays reachable on an oversized panel.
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

namespace {

// Edges that merely touch do not overlap: 0 to 100 and 100 to 200 fail the test 100 < 100. Places
// flush with a module or control depend on this.
bool Overlap(const ZtRect& a, const ZtRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges count as inside, so a panel may lie flush with the border of the area.
bool Inside(const ZtRect& r, const ZtRect& area)
{
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

bool Covers(const ZtRect& r, const std::vector<ZtRect>& areas)
{
    return std::any_of(areas.begin(), areas.end(), [&r](const ZtRect& o) { return Overlap(r, o); });
}

std::size_t CountCovered(const ZtRect& r, const std::vector<ZtRect>& areas)
{
    return static_cast<std::size_t>(
        std::count_if(areas.begin(), areas.end(), [&r](const ZtRect& o) { return Overlap(r, o); }));
}

bool IsEmpty(const ZtRect& r) { return r.Width() <= 0 || r.Height() <= 0; }

// What a place costs, compared in this order (the rules of ZtPlaceNewPanel).
struct PlaceCost {
    std::size_t hiddenTitles = 0;
    std::size_t coveredModules = 0;
    int zone = 0;   // 0 the layout view, 1 the rest of the main window, 2 elsewhere on the screen
    std::size_t coveredOpenModules = 0;
    bool overPanel = false;
    bool outOfCascade = false;
    double gap = 0;            // between the panel and its module
    long long fromBelow = 0;   // from the panel's corner to the place just below the module, squared
    int top = 0, left = 0;
    // The tuple compares member by member, so a later member matters only when all earlier ones
    // are equal; reordering it changes the placement rules. It holds references and must not
    // outlive its PlaceCost. Top and left come last and settle any tie, since no two places share
    // both.
    auto Key() const
    {
        return std::tie(hiddenTitles, coveredModules, zone, coveredOpenModules, overPanel, outOfCascade, gap,
                        fromBelow, top, left);
    }
};

// Straight distance between the nearest edges. An axis on which the rectangles overlap adds 0; 30
// apart across and 40 down gives 50.
double Gap(const ZtRect& a, const ZtRect& b)
{
    const double dx = std::max({0, b.left - a.right, a.left - b.right});
    const double dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Tries every pairing of the candidate x and y values, drops places that leave the work area or
// cover something forbidden, and keeps the one with the lowest PlaceCost. `width` and `height` are
// kept as given, so a panel larger than the room gets the fallback at the end.
ZtRect ZtPlaceNewPanel(const ZtRect& module, int width, int height, const ZtPanelSurroundings& around)
{
    // A panel's right and bottom edges stay one unit inside the work area's (as the panels are sized).
    const ZtRect w{around.work.left, around.work.top, around.work.right - 1, around.work.bottom - 1};
    const ZtRect& v = around.view;
    // The part of the layout view on the screen; the work area where the view is unknown.
    const ZtRect seen{std::max(v.left, w.left), std::max(v.top, w.top), std::min(v.right, w.right),
                      std::min(v.bottom, w.bottom)};
    // A view that is empty, or lies wholly off the work area, would put every place outside zone
    // 0; the work area takes its part instead.
    const ZtRect view = IsEmpty(v) || IsEmpty(seen) ? w : seen;
    const ZtRect window = IsEmpty(around.window) ? w : around.window;
    const int x0 = module.left, y0 = module.bottom;
    // Never covered: the panel's own module and the main window's controls.
    std::vector<ZtRect> never{module};
    // An empty rectangle lying inside a place still passes Overlap (zero width at 50 within 0 to
    // 100: 0 < 50 and 50 < 100), so a control without an extent would forbid places for nothing.
    for (const ZtRect& c : around.controls)
        if (!IsEmpty(c))
            never.push_back(c);
    // At least 1, so that every title strip has some height and a cascaded panel is always moved
    // by something.
    const int titleBar = std::max(around.titleBar, 1);
    std::vector<ZtRect> titles;
    for (const ZtRect& p : around.panels)
        titles.push_back({p.left, p.top, p.right, p.top + titleBar});

    // The places tried: flush with the sides of the screen, the view, the main window and everything
    // on it, and just below (and right of) the title bar of every panel; beside the modules nearest to
    // where the panel would go (a layout shown whole at a small zoom has too many to try beside every one).
    std::vector<ZtRect> nearModules = around.modules;
    nearModules.insert(nearModules.end(), around.openModules.begin(), around.openModules.end());
    // The work grows with the square of the candidates: 32 modules give up to 128 x and 128 y
    // values, already 16384 pairs.
    constexpr std::size_t kNearModules = 32;
    if (nearModules.size() > kNearModules) {
        // Squared distance from the module's lower left corner to the nearest point of the other
        // module, in long long because the square of a large screen distance can exceed an int.
        auto distance = [x0, y0](const ZtRect& m) {
            const long long dx = std::max({0, m.left - x0, x0 - m.right}), dy = std::max({0, m.top - y0, y0 - m.bottom});
            return dx * dx + dy * dy;
        };
        // This only brings the 32 nearest to the front, in no particular order, which is enough
        // because the coordinates taken from them are sorted later.
        std::nth_element(nearModules.begin(), nearModules.begin() + kNearModules, nearModules.end(),
                         [&](const ZtRect& a, const ZtRect& b) { return distance(a) < distance(b); });
        nearModules.resize(kNearModules);
    }
    const std::vector<ZtRect> areas{w, view, window};
    std::vector<int> xs{x0}, ys{y0};
    using Rects = const std::vector<ZtRect>*;
    for (Rects rects : std::initializer_list<Rects>{&areas, &never, &around.outputs, &around.panels, &nearModules}) {
        for (const ZtRect& o : *rects) {
            // Four positions for each side pair: edges aligned or placed against each other. For a
            // rectangle from 100 to 300 and a width of 50 they are 100, 300, 50 and 250.
            xs.insert(xs.end(), {o.left, o.right, o.left - width, o.right - width});
            ys.insert(ys.end(), {o.top, o.bottom, o.top - height, o.bottom - height});
        }
    }
    // One title bar in and down from each panel: the usual cascade step, which leaves the title of
    // the panel underneath in sight.
    for (const ZtRect& p : around.panels) {
        xs.push_back(p.left + titleBar);
        ys.push_back(p.top + titleBar);
    }
    // Neighbours often share edges; removing duplicates saves testing the same pair of coordinates
    // again.
    for (std::vector<int>* s : {&xs, &ys}) {
        std::sort(s->begin(), s->end());
        s->erase(std::unique(s->begin(), s->end()), s->end());
    }

    // The modules on the screen, the only ones a place can cover, through a grid: a layout shown whole
    // at a small zoom has thousands on show, and every place counts those it covers.
    zt::diagram::BoundsGrid modules;
    std::uint32_t key = 0;
    // Only the number of modules met is used later, so the keys just have to differ.
    for (const ZtRect& m : around.modules)
        if (Overlap(m, w))
            modules.Insert(key++, {m.left, m.top, m.right, m.bottom});
    std::vector<std::uint32_t> met;
    std::optional<PlaceCost> best;
    ZtRect placed;
    for (int x : xs) {
        for (int y : ys) {
            const ZtRect r{x, y, x + width, y + height};
            if (!Inside(r, w) || Covers(r, never))
                continue;
            PlaceCost c;
            c.hiddenTitles = CountCovered(r, titles);
            // Hidden titles come first in the key, so a place that hides more than the best one so
            // far cannot win, and the module query can be spared.
            if (best && c.hiddenTitles > best->hiddenTitles)
                continue;
            // The vector is reused for each place; entries left from the place before would be
            // counted again.
            met.clear();
            modules.Query({r.left, r.top, r.right, r.bottom}, met);
            c.coveredModules = met.size();
            // A place in the view that covers an output window is not zone 0; it still gets 1 if
            // it lies inside the main window.
            c.zone = Inside(r, view) && !Covers(r, around.outputs) ? 0 : Inside(r, window) ? 1 : 2;
            c.coveredOpenModules = CountCovered(r, around.openModules);
            c.overPanel = Covers(r, around.panels);
            // Covering another panel is in cascade only when the place starts exactly below some
            // panel's title bar and at most one bar width to its right. For a panel at (100, 100)
            // with a bar of 20 that means y = 120 and x from 100 to 120.
            c.outOfCascade = c.overPanel && std::none_of(around.panels.begin(), around.panels.end(),
                                                         [&](const ZtRect& p) {
                                                             return y == p.top + titleBar && x >= p.left &&
                                                                    x <= p.left + titleBar;
                                                         });
            c.gap = Gap(r, module);
            const long long dx = x - x0, dy = y - y0;
            c.fromBelow = dx * dx + dy * dy;
            c.top = y;
            c.left = x;
            if (!best || c.Key() < best->Key()) {
                best = c;
                placed = r;
            }
        }
    }
    if (best)
        return placed;
    // Larger than the room there is: below the module, inside the view as far as it goes.
    const int left = std::max(view.left, std::min(x0, view.right - width));
    // The minimum pulls the panel back from the far edge and the maximum then holds the near one,
    // on both axes. With a view from 0 to 800 and a size of 1000, the minimum gives at most -200
    // and the maximum makes it 0, so the upper left corner stays in view.
    const int top = std::max(view.top, std::min(y0, view.bottom - height));
    return {left, top, left + width, top + height};
}


// ---- custom inspector ---------------------------------------------------------------------------

bool CZtBaseSymbol::_mInitCustomInspector()
{
    // The component comes with a reference that this instance owns. It is kept on success and
    // given back at the end of this method when any step of the connection fails.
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
        // Cleared because a failed call may have left something in it, and the clean-up below
        // releases any pointer that is not null.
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
    // The container was needed only to find the point, so it is released on success as well as on
    // failure.
    if (container) container->Release();
    if (ok) {
        m_customInspectorLoaded = true;
        // The reference to the point passes to the map here, and _mReleaseCustomInspector gives it
        // back.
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
    // Makes a second call harmless, as the flag is cleared at the end.
    if (!m_customInspectorLoaded) return;
    auto it = AdvisedMap().find(this);
    if (it != AdvisedMap().end()) {
        if (it->second.point) {
            // The connection is ended before the component is released, so the component cannot
            // send events to the sink of an instance that has let go of it.
            it->second.point->Unadvise(it->second.cookie);
            it->second.point->Release();
        }
        // The map is keyed by address; an entry left behind could be taken for that of a later
        // instance created at the same place.
        AdvisedMap().erase(it);
    }
    if (m_customInspector) m_customInspector->Release();
    m_customInspector = nullptr;
    m_customInspectorLoaded = false;
}

// The order of the tests matters: _mInitCustomInspector runs only for an instance that names a
// plug-in and has none loaded, so repeated calls do not create a second component. The result is 0
// in every case; failures show up as message boxes or traces.
int CZtBaseSymbol::mLoadCustomInspector()
{
    if (g_pFrameServices) g_pFrameServices->BeginWaitCursor();
    if (!m_inspectorProgId.empty() && !m_customInspectorLoaded && _mInitCustomInspector()) {
        long window = g_pFrameServices ? g_pFrameServices->GetMainWindowHandle() : 0;
        // A failure here is only traced. The component stays loaded and connected, and UsesCustom
        // still reports it.
        if (m_customInspector->OnInitialize(mGetInstanceName().c_str(), window) != S_OK)
            Trace("Error:CZtBaseSymbol::mLoadCustomInspector:OnInitialize()\n");
    }
    if (g_pFrameServices) {
        g_pFrameServices->BringMainFrameToTop();
        g_pFrameServices->EndWaitCursor();
    }
    return 0;
}

// E_FAIL here also means that the instance has no custom inspector, which is not traced.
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
    // The plug-in knows variables by their evaluation name; m_name appears only in the trace.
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

// `store` chooses between the variable's set and write methods. The three zeros tell the plug-in
// that a single value changed and not an array element; `quiet` leaves the notice out.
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

// As mSetIntValue, but the notice carries the index, 1 as the mark of an array element, and the
// size of the array.
bool CZtBaseSymbol::mSetIntArrayElement(CModuleVariable* var, int value, int index, bool store, bool quiet)
{
    bool ok = store ? var->mSetIntArrayElement(value, index, false) : var->mWriteIntArrayElement(value, index);
    if (!quiet) mNotifyVarChangeToCI(var, index, 1, var->m_arraySize);
    return ok;
}

HRESULT ZtCheckOnDsp(CZtBaseSymbol* instance, const CModuleVariable* var)
{
    // A variable address of 0 means that it has no place on the DSP yet. A call without an
    // instance passes too, as there is nothing to report on.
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
    // While the instance is not marked visible, neither showing nor hiding does anything. So a
    // caller sets the flag before it shows, and hides before it clears the flag. The result is
    // that flag, not whether the call succeeded.
    if (!m_inspectorVisible) return m_inspectorVisible;
    // -1 in either coordinate means that the inspector has not been placed yet.
    const bool known = m_inspectorX != -1 && m_inspectorY != -1;
    if (UsesCustom(this)) {
        long x = known ? m_inspectorX : 0, y = known ? m_inspectorY : 0;
        // A place is looked for only on a first showing. Hiding, or a position already stored,
        // passes the coordinates straight on.
        const bool place = show && !known && g_pFrameServices;
        HRESULT hr = S_OK;
        auto showAt = [&](long atX, long atY, bool front) {
            // A hidden window is never asked to come to the front, whatever `front` says.
            hr = m_customInspector->ShowInspector(atX, atY, 100, 100, show ? kInspectorSwShow : kInspectorSwHide,
                                                  show ? front : false);
        };
        if (!place) {
            showAt(x, y, flag);
        } else {
            const zt::diagram::Rect b = GetModelBounds();
            const ZtRect module = g_pFrameServices->ModuleScreenRect(this, {b.left, b.top, b.right, b.bottom});
            x = module.left, y = module.bottom;
            // Its size is the inspector's own: asked to show just below the module, its window is placed as
            // it is shown, once, where a panel of that size goes (moved after it was shown, a window the
            // window manager has not framed yet lands a title bar too high).
            auto placeShown = [&](const ZtRect& shown) {
                return ZtPlaceNewPanel(module, shown.Width(), shown.Height(), PanelSurroundings(this, shown));
            };
            ZtRect placed;
            const bool caught = g_pFrameServices->ShowPlacedToolWindow(
                [&] { showAt(x, y, flag); }, [&](const ZtRect& shown) { return placed = placeShown(shown); });
            if (hr == S_OK && caught) {
                // The second callback has left the chosen place in `placed`; the window is already
                // there and only the coordinates to be stored are missing.
                x = placed.left, y = placed.top;
            } else if (hr == S_OK) {
                // Shown before (or by other means): moved on to its place once on show.
                const ZtRect shown = g_pFrameServices->GetToolWindowRectAt(static_cast<int>(x), static_cast<int>(y));
                // An empty rectangle means that no window was found at the requested corner.
                // Nothing is moved then, and the position just below the module is the one stored.
                if (shown.Width() > 0 && shown.Height() > 0) {
                    const ZtRect r = placeShown(shown);
                    if (r.left != x || r.top != y)
                        showAt(r.left, r.top, flag);
                    x = r.left, y = r.top;
                }
            }
            // Placed once, it stays there when other inspectors open.
            if (hr == S_OK)
                mSetInspectorPos(static_cast<int>(x), static_cast<int>(y));
        }
        if (hr != S_OK)
            Trace(zt::StrPrintf("Error:CZtBaseSymbol::mShowInspector:ShowInspector() returned error(%d)\n", hr));
        return m_inspectorVisible;
    }
    if (!g_pFrameServices) return m_inspectorVisible;
    if (!show) {
        g_pFrameServices->HideInspectorPanel(this);
        return m_inspectorVisible;
    }
    // Must come first: the size used below is read from the panel itself.
    mCreateInspectorWindow();
    const ZtRect work = WorkArea();
    const ZtRect panel = g_pFrameServices->GetInspectorPanelRect(this);
    const int w = panel.Width(), h = panel.Height();
    ZtRect r;
    if (known) {
        r = {m_inspectorX, m_inspectorY, m_inspectorX + w, m_inspectorY + h};
        // The stored size replaces the panel's own only when both parts of it are set.
        if (m_inspectorWidth != -1 && m_inspectorHeight != -1)
            r = {m_inspectorX, m_inspectorY, m_inspectorX + m_inspectorWidth, m_inspectorY + m_inspectorHeight};
        // A stored position may come from a larger screen, so it is fitted to the present work
        // area.
        r = ZtClampPanelRect(r, work);
    } else {
        const zt::diagram::Rect b = GetModelBounds();
        const ZtRect onScreen = g_pFrameServices->ModuleScreenRect(this, {b.left, b.top, b.right, b.bottom});
        r = ZtPlaceNewPanel(onScreen, w, h, PanelSurroundings(this));
        // Placed once, the panel stays there when other panels open (and is saved there with the layout).
        mSetInspectorPos(r.left, r.top);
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
    // The result comes from the panel; with neither a custom inspector nor a panel there is
    // nothing to update and 0 is returned.
    if (g_pFrameServices && g_pFrameServices->GetInspectorPanel(this))
        return g_pFrameServices->SetInspectorPanelToolMode(this, toolMode);
    return 0;
}

int CZtBaseSymbol::OnShowProperties()
{
    if (!g_pFrameServices) return 1;
    CZtDocumentState& doc = g_pFrameServices->Document();
    // Remembered because showing an inspector can store its position. The flag is put back at the
    // end, so looking at the properties does not leave the document marked as changed.
    const bool modified = doc.IsModified();
    g_pFrameServices->mSetInspectorsShown(true);
    // Has to be set before mShowInspector, which returns at once for an instance not marked
    // visible.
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
    // Creates a panel only if there is none, so mShowInspector can call this each time without a
    // second one appearing.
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
    // mApplyInspectorState reads these fields by position (1 open, 2 x, 3 y), so their order must
    // not change. An instance not placed yet writes -1 for both coordinates.
    list.add(mGetInstanceName());
    list.add(open ? "1" : "0");
    list.add(zt::StrPrintf("%d", m_inspectorX));
    list.add(zt::StrPrintf("%d", m_inspectorY));
    return list.join(0, '"', ',');
}

void CZtBaseSymbol::mApplyInspectorState(const std::vector<std::string>& fields)
{
    // An incomplete record changes nothing, not even the position.
    if (fields.size() < 4) return;
    // Coordinates of -1 make the instance unplaced again, so the next showing looks for a new
    // place. Text that is not a number becomes 0.
    m_inspectorX = std::atoi(fields[2].c_str());
    m_inspectorY = std::atoi(fields[3].c_str());
    // Comes after the position because showing uses it. The visible flag is not touched here, so
    // an instance not marked visible takes over the position and stays closed.
    mShowInspector(std::atoi(fields[1].c_str()) != 0, false);
}
