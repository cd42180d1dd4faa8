// Editing operations of the layout that automation and custom inspectors call: wiring, status, pin
// counts, instance names, wiring and layout pin information, positions. Each returns the program's
// automation result codes; the order of the checks fixes which code a call with several faults gets.
#include <memory>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// Carries out layout edits and queries addressed by module name and pin number, and answers with
// result codes. Names are resolved through mFindModule, which keeps a name index and falls back to
// scanning; an empty module name in the wiring calls means the layout's own pins. Wiring calls
// check names, ranges, pin types and occupancy first and only then hand the two ports to the
// connect or disconnect helper, which changes the diagram and notifies observers. Tool mode 2
// blocks status changes, renames to a different name and the layout pin query.
bool InMonitorMode() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 2; }

// A pin index of one side of a wiring call, checked against a count.
bool InRange(int index, int count) { return index >= 0 && index < count; }

}  // namespace

// Answers from the name index when it can, and scans the modules when the index is marked shared.
// A name absent from a built index is reported as unknown without a scan, so code that adds or
// renames modules must update or drop the index. On failure out receives null.
HRESULT CZtModel::mFindModule(const std::string& name, CZtBaseSymbol** out) const
{
    if (!m_nameIndexBuilt) _mBuildNameIndex();
    CZtBaseSymbol* s = nullptr;
    if (m_nameIndexShared) {
        s = _mScanForModule(name);
    } else if (auto it = m_nameIndex.find(name); it != m_nameIndex.end()) {
        // An index hit is only an id, so it is verified: the component must still exist, belong
        // directly to this layout and bear the requested name.
        s = dynamic_cast<CZtBaseSymbol*>(FindById(it->second));
        if (!s || s->GetParent() != this || s->mGetInstanceName() != name) {
            // The index no longer fits the layout: built again, and the list asked meanwhile.
            _mDropNameIndex();
            s = _mScanForModule(name);
        }
    }
    if (out) *out = s;
    return s ? S_OK : ZT_E_INSTANCE_NAME;
}

// ---- wiring ---------------------------------------------------------------------------------------

HRESULT CZtModel::mWireModules(int, const std::string& srcModule, int srcPin, const std::string& dstModule, int dstPin,
                               int op)
{
    // An empty source name means a layout input pin, since that is where signal enters the layout;
    // an empty destination name means a layout output pin. Each branch resolves both ends to
    // ports, and nothing is changed until all checks have passed.
    CZtBasePort* src = nullptr;
    CZtBasePort* dst = nullptr;
    CZtBaseSymbol* from = nullptr;
    CZtBaseSymbol* to = nullptr;
    const bool fromLayout = srcModule.empty(), toLayout = dstModule.empty();
    int wireType = kPinMono;
    if (fromLayout && toLayout) {
        if (!InRange(srcPin, mGetInputPinCount())) return E_FAIL;
        if (!InRange(dstPin, mGetOutputPinCount())) return E_FAIL;
        src = mGetInputPin(srcPin) ? mGetInputPin(srcPin)->mGetPort() : nullptr;
        dst = mGetOutputPin(dstPin) ? mGetOutputPin(dstPin)->mGetPort() : nullptr;
    } else if (fromLayout) {
        // With a layout pin as source, a pin number out of range on either side gives E_FAIL; the
        // branches with a source module give ZT_E_PORT_NOT_FOUND instead.
        if (!InRange(srcPin, mGetInputPinCount())) return E_FAIL;
        if (mFindModule(dstModule, &to) != S_OK) return ZT_E_VARIABLE_NAME;
        if (!InRange(dstPin, to->mGetNumberOfInputs())) return E_FAIL;
        src = mGetInputPin(srcPin) ? mGetInputPin(srcPin)->mGetPort() : nullptr;
        dst = to->mGetInputPort(dstPin);
        if (!src || !dst || src->mGetPinType() != dst->mGetPinType()) return ZT_E_PORT_TYPE;
        wireType = src->mGetPinType();
    } else if (toLayout) {
        if (mFindModule(srcModule, &from) != S_OK) return ZT_E_VARIABLE_NAME;
        if (!InRange(srcPin, from->mGetNumberOfOutputs())) return ZT_E_PORT_NOT_FOUND;
        if (!InRange(dstPin, mGetOutputPinCount())) return ZT_E_PORT_NOT_FOUND;
        src = from->mGetOutputPort(srcPin);
        dst = mGetOutputPin(dstPin) ? mGetOutputPin(dstPin)->mGetPort() : nullptr;
        if (!src || !dst || src->mGetPinType() != dst->mGetPinType()) return ZT_E_PORT_TYPE;
        wireType = src->mGetPinType();
    } else {
        // The source is checked completely before the destination is looked up: a bad source pin
        // together with an unknown destination module gives ZT_E_PORT_NOT_FOUND, not
        // ZT_E_VARIABLE_NAME.
        if (mFindModule(srcModule, &from) != S_OK) return ZT_E_VARIABLE_NAME;
        if (!InRange(srcPin, from->mGetNumberOfOutputs())) return ZT_E_PORT_NOT_FOUND;
        if (mFindModule(dstModule, &to) != S_OK) return ZT_E_VARIABLE_NAME;
        if (!InRange(dstPin, to->mGetNumberOfInputs())) return ZT_E_PORT_NOT_FOUND;
        src = from->mGetOutputPort(srcPin);
        dst = to->mGetInputPort(dstPin);
        // A port that could not be obtained is reported with the same code as a mono/stereo
        // mismatch.
        if (!src || !dst || src->mGetPinType() != dst->mGetPinType()) return ZT_E_PORT_TYPE;
        wireType = src->mGetPinType();
    }
    if (!src || !dst) return E_FAIL;
    // Only op 1 connects; any other value disconnects. A destination takes a single wire, whereas
    // a source may feed several, so only dst is tested for being occupied.
    if (op == 1) {
        if (dst->mGetConnectionCount() > 0) return ZT_E_PORT_CONNECTED;
        mConnectPins(src, dst, wireType);
    } else {
        mDisconnectPins(src, dst);
    }
    return S_OK;
}

// Makes no checks of its own: both ports must be non-null, and type and occupancy are for the
// caller to verify, as mWireModules does.
bool CZtModel::mConnectPins(CZtBasePort* from, CZtBasePort* to, int pinType)
{
    auto wire = std::make_unique<CZtBaseLink>();
    wire->mCreate(pinType);
    // The layout takes ownership of the wire here; link is a plain pointer used to finish it. Both
    // ends must be attached before the route is worked out between them.
    CZtBaseLink* link = Add(std::move(wire));
    link->ConnectEnd(zt::diagram::LinkEnd::source, from);
    link->ConnectEnd(zt::diagram::LinkEnd::target, to);
    link->UpdateRoute();
    // Observers heard the wire join; they now hear it runs between its two pins. Nothing else
    // changed, so a view updates those alone (a whole-layout notification would have it build
    // every item again, in time growing with the layout).
    link->NotifyChanged();
    from->NotifyChanged();
    to->NotifyChanged();
    return true;
}

// Finds the wire among those of the source port, so from must be the source end and to the target
// end. Returns false, with nothing changed, when no such wire exists.
bool CZtModel::mDisconnectPins(CZtBasePort* from, CZtBasePort* to)
{
    if (!from || !to) return false;
    CZtBaseLink* link = nullptr;
    if (from->mGetConnectionCount() < 2) {
        link = from->mGetLink(0);
    } else {
        // With wires to A, B and C and to being B, the first link does not match, the second does,
        // and the loop stops there.
        for (int i = 0; i < from->mGetConnectionCount() && !link; ++i) {
            CZtBaseLink* l = from->mGetLink(i);
            if (l && l->GetTargetPort() == to) link = l;
        }
    }
    // Also catches the shortcut above, where the source's only link was taken without looking at
    // where it leads.
    if (!link || link->GetTargetPort() != to) return false;
    mDeleteLink(link);
    // Observers heard the wire leave; its two pins are all else that changed.
    from->NotifyChanged();
    to->NotifyChanged();
    return true;
}

// ---- module status, pin counts, names ---------------------------------------------------------

HRESULT CZtModel::mSetModuleStatus(const std::string& module, int status, bool fromInspector)
{
    // The mode is tested before the arguments, so in monitor mode even an invalid status or
    // unknown module gives ZT_E_TOOL_MODE. Accepted status values are 0 to 3.
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    if (status < 0 || status > 3) return ZT_E_INVALID_PARAM;
    CZtBaseSymbol* s = nullptr;
    if (mFindModule(module, &s) != S_OK) return ZT_E_INSTANCE_NAME;
    s->mSetModuleStatus(status, true, fromInspector);
    // Only a call made through automation marks the document as modified here.
    if (g_bAutomationCall) SetModifiedFlag(true);
    return S_OK;
}

// Changes the size of one input group and one output group of a module; group -1 leaves that side
// alone. The unnamed parameters have no effect.
HRESULT CZtModel::mSetModuleIOPinCount(int, const std::string& module, short inputGroup, unsigned short inputCount,
                                       short, short outputGroup, unsigned short outputCount, short)
{
    CZtBaseSymbol* s = nullptr;
    if (HRESULT hr = mFindModule(module, &s); hr != S_OK) return hr;
    // Both sides are checked before either changes: a refused count (no such group, a fixed group, a
    // count outside the range) leaves every pin as it was, and the caller learns why.
    auto check = [&](bool output, short group, int count) -> HRESULT {
        if (group == -1) return S_OK;
        const std::vector<IOgroup>& groups = output ? s->m_outputGroups : s->m_inputGroups;
        if (!InRange(group, static_cast<int>(groups.size())) || !groups[group].m_isVariable) return E_FAIL;
        const IOgroup& g = groups[group];
        // The current count always passes, even if the group's own rule would not accept it, so a
        // caller can repeat the present value for one side and change the other.
        return count == g.m_count || CZtBaseSymbol::mGroupAcceptsCount(g, count) ? S_OK : ZT_E_INVALID_PARAM;
    };
    if (HRESULT hr = check(false, inputGroup, inputCount); hr != S_OK) return hr;
    if (HRESULT hr = check(true, outputGroup, outputCount); hr != S_OK) return hr;
    auto setCount = [&](bool output, short group, int count) -> HRESULT {
        if (group == -1) return S_OK;
        // Indexes the vector without a range test, relying on check having accepted the group.
        IOgroup& g = (output ? s->m_outputGroups : s->m_inputGroups)[group];
        if (count != g.m_count &&
            !(output ? s->mSetNumberOfOutputs(g, group, count) : s->mSetNumberOfInputs(g, group, count)))
            return ZT_E_INVALID_PARAM;
        s->mSetModified();
        return S_OK;
    };
    if (HRESULT hr = setCount(false, inputGroup, inputCount); hr != S_OK) return hr;
    return setCount(true, outputGroup, outputCount);
}

// An unchanged name succeeds before the tool mode is looked at, so renaming a module to its own
// name gives S_OK even while tuning. An invalid identifier is refused earlier still, with E_FAIL
// in every mode.
HRESULT CZtModel::mSetModuleInstanceName(int, const std::string& module, const std::string& newName)
{
    CZtBaseSymbol* s = nullptr;
    if (mFindModule(module, &s) != S_OK) return ZT_E_INSTANCE_NAME;
    if (!IsValidCIdentifier(newName.c_str())) return E_FAIL;
    if (newName == s->mGetInstanceName()) return S_OK;
    // Tuning and monitoring go on with the symbols of the names the layout was loaded with.
    if (g_pFrameServices && (g_pFrameServices->mGetToolMode() == 2 || g_pFrameServices->mGetToolMode() == 3))
        return ZT_E_TOOL_MODE;
    return s->mSetInstanceName(newName) ? S_OK : E_FAIL;
}

// ---- queries --------------------------------------------------------------------------------------

HRESULT CZtModel::mGetModuleWiringInfo(int, const std::string& module, unsigned short pin, short* connectionCount,
                                       std::vector<std::string>* names, std::vector<unsigned short>* pins)
{
    // Lists the far ends of the wires on one source pin: a layout input pin if module is empty,
    // else an output of that module. Entry i of names and entry i of pins describe the same wire.
    CZtBasePort* port = nullptr;
    int pinCount = 0;
    if (module.empty()) {
        pinCount = mGetInputPinCount();
        if (pin < pinCount && mGetInputPin(pin)) port = mGetInputPin(pin)->mGetPort();
    } else {
        CZtBaseSymbol* s = nullptr;
        if (mFindModule(module, &s) != S_OK) return ZT_E_INSTANCE_NAME;
        pinCount = s->mGetNumberOfOutputs();
        if (pin < pinCount) port = s->mGetOutputPort(pin);
    }
    if (!names || !pins || pin >= pinCount || !port) return E_FAIL;
    const int n = port->mGetConnectionCount();
    // The count is stored before the not-connected answer, so the caller reads 0 there, while
    // names and pins keep their former contents.
    if (connectionCount) *connectionCount = static_cast<short>(n);
    if (n == 0) return ZT_E_PORT_NOT_CONNECTED;
    names->assign(static_cast<std::size_t>(n), std::string());
    pins->assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        CZtBaseLink* link = port->mGetLink(i);
        // A skipped wire keeps its empty name and pin 0, so later entries stay at the index of
        // their link.
        if (!link) continue;
        auto* far = dynamic_cast<CZtBasePort*>(link->GetSourcePort() == port ? link->GetTargetPort()
                                                                             : link->GetSourcePort());
        if (!far) continue;
        zt::diagram::SymbolComponent* owner = far->mGetOwner();
        if (auto* s = dynamic_cast<CZtBaseSymbol*>(owner)) {
            (*names)[i] = s->mGetInstanceName();
            (*pins)[i] = static_cast<unsigned short>(far->mGetPinIndex());
        } else {
            // A far end outside any module is looked up among the layout's output pins and keeps
            // an empty name: a wire to the third output pin gives pin 2. If no id matches, -1 is
            // cast to 65535.
            int index = -1;
            for (std::size_t k = 0; k < m_outputPinIds.size(); ++k)
                if (owner && m_outputPinIds[k] == owner->GetId()) index = static_cast<int>(k);
            (*pins)[i] = static_cast<unsigned short>(index);
        }
    }
    return S_OK;
}

HRESULT CZtModel::mGetLayoutIOPinInfo(std::string* inputs, std::string* outputs)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return E_FAIL;
    std::string in, out;
    // Every name is followed by a tab, the last one included, so two names give two tabs and an
    // empty list gives an empty string.
    for (const std::string& name : sys->mGetInputPinNames()) in += name + "\t";
    for (const std::string& name : sys->mGetOutputPinNames()) out += name + "\t";
    if (inputs) *inputs = in;
    if (outputs) *outputs = out;
    return S_OK;
}

// Either coordinate pointer may be null if the caller does not need it; for an unknown module
// neither is written.
HRESULT CZtModel::mGetModuleOnScreenLocation(const std::string& module, int* x, int* y)
{
    CZtBaseSymbol* s = nullptr;
    if (mFindModule(module, &s) != S_OK) return ZT_E_INSTANCE_NAME;
    if (x) *x = s->GetOrigin().x;
    if (y) *y = s->GetOrigin().y;
    return S_OK;
}

HRESULT CZtModel::mGetLayoutCount(int* n)
{
    if (n) *n = 1;
    return S_OK;
}
