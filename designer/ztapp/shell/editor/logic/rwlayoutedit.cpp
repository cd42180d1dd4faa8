/*
 * Carries out the layout editor's changes on the model: wiring, removal and its undo, clipboard,
 * moves, alignment and snapping. Components are passed by id and looked up again at each call, and
 * ids that are gone or lie below the layout's top level are skipped. A removal gives back a record
 * with wires by pin address, parts as archive data, list places and preset texts, from which
 * ZtRestoreComponents rebuilds the layout. Pasting runs from ZtParseLayoutClip, which checks the
 * data apart from any layout, to ZtInsertComponents, which names and places the parts.
 */
#include "ztapp/shell/editor/logic/rwlayoutedit.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

using zt::diagram::Component;
using zt::diagram::LinkEnd;
using zt::diagram::Point;
using zt::diagram::Rect;

namespace {

CZtBaseLink* AsWire(Component* c) { return ZtIsWire(c) ? static_cast<CZtBaseLink*>(c) : nullptr; }
CZtBaseSymbol* AsModule(Component* c) { return ZtIsModuleInstance(c) ? static_cast<CZtBaseSymbol*>(c) : nullptr; }

// Every wire on a pin of the component's subtree that is not in `listed` yet, added to both.
void WiresOn(Component& c, std::vector<CZtBaseLink*>& out, std::unordered_set<const Component*>& listed)
{
    // A wire between two parts of the selection shows up at both of its pins, and the shared
    // `listed` set keeps it from being taken twice.
    c.Walk([&](Component& part) {
        if (auto* port = part.AsPort())
            for (const zt::diagram::Connection& conn : port->GetConnections())
                if (CZtBaseLink* w = AsWire(conn.link); w && listed.insert(w).second)
                    out.push_back(w);
    });
}

Component* OwnerOf(zt::diagram::PortComponent* port) { return port ? port->GetOwner() : nullptr; }

// Where ids stand in a list of the layout (each id is in it once: the lists are checked so when read).
// The first few are searched for from the list's end, where an undo finds what was made last; a
// removal of more indexes the whole list once. So the undo of one wire costs the same on any layout.
class Places {
public:
    // The list is held by reference and the index is built once, so the list must outlive this
    // object and stay unchanged while places are asked for.
    explicit Places(const std::vector<std::int32_t>& list) : m_list(list) {}
    int operator()(int id)
    {
        // The first eight lookups scan backwards; the ninth builds the map, which answers from
        // then on.
        if (!m_indexed && m_searches < kSearches) {
            ++m_searches;
            const auto it = std::find(m_list.rbegin(), m_list.rend(), id);
            // For the last of five ids, rend() - it is 5, so the place is 4.
            return it == m_list.rend() ? -1 : static_cast<int>(m_list.rend() - it) - 1;
        }
        if (!m_indexed) {
            m_indexed = true;
            m_at.reserve(m_list.size());
            for (std::size_t i = 0; i < m_list.size(); ++i)
                m_at.emplace(m_list[i], static_cast<int>(i));
        }
        auto it = m_at.find(id);
        return it == m_at.end() ? -1 : it->second;
    }

private:
    static constexpr int kSearches = 8;
    const std::vector<std::int32_t>& m_list;
    int m_searches = 0;
    bool m_indexed = false;
    std::unordered_map<int, int> m_at;
};

// The components in the reverse of their order in the layout: taken out that way, each is found at the
// end of the layout's lists, so a removal of many costs in proportion to their number.
template <class T>
std::vector<T*> NewestFirst(const CZtModel& model, std::vector<T*> parts)
{
    if (parts.size() < 2)
        return parts;
    // Positions are noted once while all the components are still in the layout; the sort then
    // compares noted numbers rather than searching the children again.
    std::unordered_map<const Component*, std::size_t> at;
    at.reserve(model.GetChildCount());
    for (std::size_t i = 0; i < model.GetChildCount(); ++i)
        at.emplace(model.GetChild(i), i);
    std::stable_sort(parts.begin(), parts.end(), [&](T* a, T* b) { return at[a] > at[b]; });
    return parts;
}

// Puts ids back at their recorded places, lowest place first.
void Reorder(std::vector<std::int32_t>& list, std::vector<std::pair<int, int>> order)
{
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // The usual case: the ids were just put back at the end of the list, each once, and each recorded
    // place lies among the ids that stay. Then every id lands on its place in one pass.
    {
        std::unordered_set<int> moving;
        bool merge = !order.empty() && order.size() <= list.size();
        // The quick way needs places that are not negative and strictly rising, and ids that do
        // not repeat; anything else falls to the loop at the end.
        for (std::size_t j = 0; merge && j < order.size(); ++j)
            merge = order[j].second >= 0 && (j == 0 || order[j].second > order[j - 1].second) &&
                    moving.insert(order[j].first).second;
        // The list is seen as `staying` untouched ids followed by a tail, which must hold exactly
        // the ids to be moved, in any order.
        const std::size_t staying = list.size() - (merge ? order.size() : 0);
        for (std::size_t i = staying; merge && i < list.size(); ++i)
            merge = moving.erase(list[i]) != 0;   // each there once
        // Before id j is placed, at most staying + j ids can stand in front of it, so a higher
        // place could not be reached by merging.
        for (std::size_t j = 0; merge && j < order.size(); ++j)
            merge = static_cast<std::size_t>(order[j].second) <= staying + j;
        if (merge) {
            std::vector<std::int32_t> out;
            out.reserve(list.size());
            std::size_t next = 0, j = 0;
            // Example: 2 and 4 were taken from 1 2 3 4 and came back as 1 3 4 2, with places 1 and
            // 3. The merge writes 1, then 2 at place 1, then 3, then 4 at place 3.
            while (out.size() < list.size()) {
                if (j < order.size() && static_cast<std::size_t>(order[j].second) <= out.size())
                    out.push_back(order[j++].first);
                else
                    out.push_back(list[next++]);
            }
            list = std::move(out);
            return;
        }
    }
    // Going from the lowest place up, an id is inserted when those recorded below it already
    // stand, so later inserts do not shift it.
    for (const auto& [id, index] : order) {
        auto it = std::find(list.begin(), list.end(), id);
        if (it == list.end() || index < 0)
            continue;
        list.erase(it);
        // A place beyond the present end becomes the end, as the list may be shorter than when the
        // place was recorded.
        list.insert(list.begin() + std::min<std::ptrdiff_t>(index, static_cast<std::ptrdiff_t>(list.size())), id);
    }
}

}  // namespace

// ---- pins and wires ------------------------------------------------------------------------------

bool ZtAddressOf(const CZtBasePort* pin, ZtPinAddress* out)
{
    if (!pin || !out)
        return false;
    zt::diagram::SymbolComponent* owner = pin->mGetOwner();
    if (!owner)
        return false;
    out->owner = owner->GetId();
    if (const CZtBaseSymbol* s = AsModule(owner)) {
        // A module's inputs and outputs are numbered apart, so the side has to be settled before
        // the index means anything.
        out->output = pin->mIsOutput() == 1;
        const int n = out->output ? s->mGetNumberOfOutputs() : s->mGetNumberOfInputs();
        for (int i = 0; i < n; ++i)
            if ((out->output ? s->mGetOutputPort(i) : s->mGetInputPort(i)) == pin) {
                out->index = i;
                return true;
            }
        return false;
    }
    // For a layout pin the index runs over all its ports, and ZtPinAt looks it up without regard
    // to the output flag.
    if (ZtIsLayoutPin(owner)) {
        const auto ports = owner->GetPorts();
        for (std::size_t i = 0; i < ports.size(); ++i)
            if (ports[i] == pin) {
                out->output = pin->mIsOutput() == 1;
                out->index = static_cast<int>(i);
                return true;
            }
    }
    return false;
}

CZtBasePort* ZtPinAt(const CZtModel& model, const ZtPinAddress& a)
{
    Component* owner = model.FindById(a.owner);
    // The owner must stand directly on this layout, the same rule the editing functions apply to
    // ids.
    if (!owner || owner->GetParent() != &model)
        return nullptr;
    if (CZtBaseSymbol* s = AsModule(owner))
        return a.output ? s->mGetOutputPort(a.index) : s->mGetInputPort(a.index);
    if (ZtIsLayoutPin(owner))
        return static_cast<CZtBaseIOPort*>(owner)->mGetInputPinPort(a.index);
    return nullptr;
}

bool ZtRecordWire(const CZtBaseLink& wire, ZtWireRecord* out)
{
    if (!out)
        return false;
    // Built in a local record, so *out stays as it was when an end cannot be addressed.
    ZtWireRecord r;
    r.id = wire.GetId();
    // A free end is recorded as owner 0 and stays free when the wire is made again.
    if (wire.GetSourcePort() && !ZtAddressOf(wire.mGetSourcePort(), &r.from))
        return false;
    if (wire.GetTargetPort() && !ZtAddressOf(wire.mGetTargetPort(), &r.to))
        return false;
    r.type = wire.GetIntProperty(CZtBaseLink::kPropWireType);
    r.name = wire.GetStringProperty(CZtBaseLink::kPropWireName);
    r.origin = wire.GetOrigin();
    r.points = wire.GetPoints();
    *out = std::move(r);
    return true;
}

CZtBaseLink* ZtRestoreWire(CZtModel& model, const ZtWireRecord& r)
{
    // Both ends are resolved and checked before a wire is made, so a record that no longer fits
    // leaves the layout untouched.
    CZtBasePort* from = r.from.owner ? ZtPinAt(model, r.from) : nullptr;
    CZtBasePort* to = r.to.owner ? ZtPinAt(model, r.to) : nullptr;
    if ((r.from.owner && !from) || (r.to.owner && !to))
        return nullptr;
    // An input takes one wire: one that is taken now means the layout has changed under the record.
    if (to && to->mGetConnectionCount() > 0)
        return nullptr;
    auto wire = std::make_unique<CZtBaseLink>();
    wire->mCreate(r.type);
    // The recorded id goes on before the wire joins the model, because the list order is put back
    // by id.
    if (r.id > 0)
        wire->SetId(r.id);
    CZtBaseLink* link = model.Add(std::move(wire));
    if (!link)
        return nullptr;
    link->MoveTo(r.origin);
    link->SetPoints(r.points);
    // No result is looked at here, unlike TryConnectEnd in ZtConnectWire; the ends were checked
    // above.
    if (from)
        link->ConnectEnd(LinkEnd::source, from);
    if (to)
        link->ConnectEnd(LinkEnd::target, to);
    link->SetStringProperty(CZtBaseLink::kPropWireName, r.name);
    link->mRefreshName();
    link->UpdateRoute();
    link->NotifyChanged();
    return link;
}

CZtBaseLink* ZtConnectWire(CZtModel& model, CZtBasePort* from, CZtBasePort* to, const std::vector<Point>& bends)
{
    if (!from || !to)
        return nullptr;
    auto wire = std::make_unique<CZtBaseLink>();
    // The wire takes its type from the source pin, refreshed at this moment.
    wire->mCreate(from->mRefreshPinType());
    CZtBaseLink* link = model.Add(std::move(wire));
    if (!link)
        return nullptr;
    // The source is tried first, and if it is refused the target is not tried at all.
    if (!link->TryConnectEnd(LinkEnd::source, from) || !link->TryConnectEnd(LinkEnd::target, to)) {
        // A refused end leaves no wire behind.
        const std::string reason = g_strLinkError;
        model.mDeleteLink(link);
        // The reason was saved before the removal so that the caller reads why the end was
        // refused, whatever the removal did to the shared text.
        g_strLinkError = reason;
        return nullptr;
    }
    // The line runs from pin to pin in the layout's coordinates, so the bends must be given in
    // those too. Without bends it has just its two end points.
    std::vector<Point> points;
    points.push_back(from->ToModel({0, 0}));
    points.insert(points.end(), bends.begin(), bends.end());
    points.push_back(to->ToModel({0, 0}));
    link->SetPoints(std::move(points));
    link->UpdateRoute();
    link->NotifyChanged();
    return link;
}

// ---- removal -------------------------------------------------------------------------------------

ZtRemoval ZtRemoveComponents(CZtModel& model, const std::vector<int>& ids)
{
    // The order of the phases counts: wires are recorded while they still have their ends, then
    // deleted; after that modules and preset entries are recorded, the parts copied, and the parts
    // removed last.
    ZtRemoval removal;
    std::vector<Component*> parts;
    std::vector<CZtBaseLink*> wires;
    std::unordered_set<const Component*> listed;
    for (int id : ids) {
        Component* c = model.FindById(id);
        if (!c || c->GetParent() != &model)
            continue;
        // Wires, modules and text boxes are taken, once each even if an id repeats; other
        // components, such as layout pins, stay.
        if (CZtBaseLink* w = AsWire(c)) {
            if (listed.insert(w).second)
                wires.push_back(w);
        } else if ((ZtIsModuleInstance(c) || ZtIsTextBox(c)) && listed.insert(c).second) {
            parts.push_back(c);
        }
    }
    // Wires on a removed part go with it even when they were not asked for, as their pins
    // disappear.
    for (Component* c : parts)
        WiresOn(*c, wires, listed);

    // All places are read before the first deletion, so they are places in the complete list,
    // which is what Reorder expects.
    Places linkPlaces(model.m_linkIds);
    for (CZtBaseLink* w : wires) {
        ZtWireRecord r;
        if (ZtRecordWire(*w, &r))
            removal.wires.push_back(std::move(r));
        removal.wireOrder.emplace_back(w->GetId(), linkPlaces(w->GetId()));
    }
    // The model owns the wires, so the pointers in `wires` must not be used after this loop.
    for (CZtBaseLink* w : NewestFirst(model, wires))
        model.mDeleteLink(w);
    Places modulePlaces(model.m_moduleIds);
    for (Component* c : parts) {
        CZtBaseSymbol* s = AsModule(c);
        if (!s)
            continue;
        removal.moduleOrder.emplace_back(c->GetId(), modulePlaces(c->GetId()));
        // An instance can have an entry in several presets, so all are searched. The entry is kept
        // under the preset's and the instance's names, since the undo finds both by name.
        for (CPresetMgr* preset : model.m_presets)
            if (CPresetModule* entry = preset ? preset->mFindModule(s->mGetInstanceName()) : nullptr) {
                ZtRemoval::PresetEntry kept{preset->mGetName(), s->mGetInstanceName(), {}};
                entry->mWrite(kept.text);
                removal.presetEntries.push_back(std::move(kept));
            }
    }
    // Copied once their wires are gone, so the record holds no wire ids.
    if (!parts.empty())
        removal.data = zt::diagram::Model::CopyComponents(parts);
    for (Component* c : NewestFirst(model, parts))
        model.RemoveChild(c);
    return removal;
}

// Undoes a removal: parts first, because ZtRestoreWire finds the pins through their owners' ids,
// then wires, then the order of the lists, then the preset entries. The ids returned cover what
// really came back, parts before wires.
std::vector<int> ZtRestoreComponents(CZtModel& model, const ZtRemoval& removal)
{
    std::vector<int> ids;
    if (!removal.data.empty()) {
        for (auto& part : zt::diagram::Model::PasteComponents(removal.data)) {
            if (Component* c = model.AddChild(std::move(part)))
                ids.push_back(c->GetId());
        }
    }
    for (const ZtWireRecord& r : removal.wires)
        if (CZtBaseLink* w = ZtRestoreWire(model, r))
            ids.push_back(w->GetId());
    // Runs after everything has been added, for Reorder moves ids that are already in the list and
    // adds none.
    Reorder(model.m_moduleIds, removal.moduleOrder);
    Reorder(model.m_linkIds, removal.wireOrder);
    // The entries are read back through the preset file's own reader, then handed to the preset.
    for (const ZtRemoval::PresetEntry& kept : removal.presetEntries) {
        CPresetMgr* preset = model.mFindPreset(kept.preset);
        // An entry that the preset already has for this module is kept rather than overwritten by
        // the recorded one.
        if (!preset || preset->mFindModule(kept.module))
            continue;
        // The text is read into a temporary preset, so text that does not load leaves the real
        // preset unchanged.
        CPresetMgr scratch(kept.preset, preset->mGetModel());
        if (scratch.mLoadText(kept.text) < 0)
            continue;
        CPresetModule* from = scratch.mFindModule(kept.module);
        CPresetModule* to = from ? preset->mAddModule(kept.module) : nullptr;
        if (!to)
            continue;
        to->m_status = from->m_status;
        to->m_values = std::move(from->m_values);
        // A container that was moved from is merely valid, not surely empty; clearing it makes
        // sure the temporary preset holds none of the values when it is destroyed.
        from->m_values.clear();
    }
    return ids;
}

// ---- clipboard -----------------------------------------------------------------------------------

zt::archive::ArchiveBytes ZtCopyForClipboard(const CZtModel& model, const std::vector<int>& ids)
{
    // Wires among the ids are ignored here: whether a wire is copied depends on its ends alone.
    std::vector<Component*> parts;
    std::unordered_set<const Component*> set;
    // Sized once: a whole large layout would otherwise rehash it many times over.
    parts.reserve(ids.size());
    set.reserve(ids.size());
    for (int id : ids) {
        Component* c = model.FindById(id);
        if (c && c->GetParent() == &model && (ZtIsModuleInstance(c) || ZtIsTextBox(c)) && set.insert(c).second)
            parts.push_back(c);
    }
    // A selection of nothing but wires ends here with empty data, which fits the rule that
    // disables Copy for a lone wire.
    if (parts.empty())
        return {};
    std::vector<Component*> all = parts;
    for (const auto& child : model.GetChildren()) {
        CZtBaseLink* w = AsWire(child.get());
        // Both owners must be among the copied parts. With A and B copied, a wire from A to B goes
        // along while one from B to C does not; a free end has a null owner, which is never in the
        // set.
        if (w && set.count(OwnerOf(w->GetSourcePort())) && set.count(OwnerOf(w->GetTargetPort())))
            all.push_back(w);
    }
    return zt::diagram::Model::CopyComponents(all);
}

bool ZtParseLayoutClip(const zt::archive::ArchiveBytes& data, std::vector<std::unique_ptr<Component>>& out,
                       std::string& error)
{
    // Cleared at the start and filled at the very end, so a refusal leaves `out` empty and the
    // reason in `error`.
    out.clear();
    error.clear();
    std::string fault;
    auto parts = zt::diagram::Model::PasteComponents(data, &fault);
    if (parts.empty()) {
        error = fault.empty() ? std::string("it holds no layout components") : fault;
        return false;
    }
    // Filled completely before the wires are judged, because a wire may come before its modules in
    // the data.
    std::unordered_set<const Component*> modules;
    modules.reserve(parts.size());
    for (const auto& c : parts) {
        if (CZtBaseSymbol* s = AsModule(c.get())) {
            // A single bad name refuses the whole clip, rather than leaving that module out.
            if (!IsValidCIdentifier(s->mGetInstanceName().c_str())) {
                error = "the instance name \"" + s->mGetInstanceName() + "\" is not a C identifier";
                return false;
            }
            modules.insert(s);
        } else if (!ZtIsWire(c.get()) && !ZtIsTextBox(c.get())) {
            error = "it holds a component that cannot be placed on a layout";
            return false;
        }
    }
    // Wires: a free end (its other module was not copied) drops the wire; a complete one is judged
    // again by the wire's own rules, end by end.
    std::vector<std::unique_ptr<Component>> kept;
    kept.reserve(parts.size());
    for (auto& c : parts) {
        CZtBaseLink* w = AsWire(c.get());
        if (!w) {
            kept.push_back(std::move(c));
            continue;
        }
        CZtBasePort* from = w->mGetSourcePort();
        CZtBasePort* to = w->mGetTargetPort();
        // A wire is kept only between modules of this clip; one dropped here is no error.
        if (!from || !to || !modules.count(OwnerOf(from)) || !modules.count(OwnerOf(to)))
            continue;   // the wire's destructor detaches it from the parts
        // Both ends come off first, so the wire does not itself occupy the pins when the rules are
        // asked about them again.
        w->DisconnectEnd(LinkEnd::target);
        w->DisconnectEnd(LinkEnd::source);
        if (!w->TryConnectEnd(LinkEnd::source, from) || !w->TryConnectEnd(LinkEnd::target, to)) {
            error = "it holds a wire the pin rules refuse (" + g_strLinkError + ")";
            return false;
        }
        kept.push_back(std::move(c));
    }
    // Components before wires, so every wire joins a layout that already holds its ends.
    std::stable_partition(kept.begin(), kept.end(), [](const auto& c) { return !ZtIsWire(c.get()); });
    out = std::move(kept);
    return true;
}

// Takes over the parts and shifts them all by the same offset. The order matters: parts must come
// before the wires that join them, as ZtParseLayoutClip leaves them.
std::vector<int> ZtInsertComponents(CZtModel& model, std::vector<std::unique_ptr<Component>> parts, int dx, int dy)
{
    std::vector<int> ids;
    std::vector<CZtBaseLink*> wires;
    for (auto& part : parts) {
        Component* c = part.get();
        if (!c)
            continue;
        // Noted before the part is handed over, as it is needed again afterwards.
        const bool wire = ZtIsWire(c);
        // Naming happens one part at a time, just before adding, so a later part is compared with
        // the ones already placed as well as with the old layout.
        if (!wire)
            c->SetName(model.MakeUniqueName(c, c->GetName()));
        c->MoveBy(dx, dy);
        // From here the model owns the part, and c may be used further only because the part was
        // accepted.
        if (!model.AddChild(std::move(part)))
            continue;
        ids.push_back(c->GetId());
        if (wire)
            wires.push_back(static_cast<CZtBaseLink*>(c));
    }
    // A second pass, so that routing starts when every part has its final name and place.
    for (CZtBaseLink* w : wires) {
        w->UpdateRoute();
        // The end names follow the names the instances got here.
        if (w->GetTargetPort()) {
            zt::diagram::Connection conn{w, LinkEnd::target, w->GetTargetPort()};
            w->OnConnect(&conn);
        }
        w->NotifyChanged();
    }
    return ids;
}

// ---- moves -----------------------------------------------------------------------------------------

std::vector<int> ZtMoveSet(const CZtModel& model, const std::vector<int>& ids)
{
    std::vector<int> out;
    std::unordered_set<int> listed;   // what is in out already (a whole layout may be moved)
    std::unordered_set<const Component*> moved;
    for (int id : ids) {
        Component* c = model.FindById(id);
        if (!c || c->GetParent() != &model || listed.count(id))
            continue;
        if (ZtIsModuleInstance(c) || ZtIsTextBox(c)) {
            moved.insert(c);
            listed.insert(id);
            out.push_back(id);
        }
    }
    // Wires come after the parts in the result, and the set drops repeated ids.
    for (int id : ids) {
        Component* c = model.FindById(id);
        if (c && c->GetParent() == &model && ZtIsWire(c) && listed.insert(id).second)
            out.push_back(id);
    }
    // Example: if A and B are selected, an unselected wire between them joins the set here, so its
    // bends keep their shape relative to the modules.
    for (const auto& child : model.GetChildren()) {
        CZtBaseLink* w = AsWire(child.get());
        if (w && moved.count(OwnerOf(w->GetSourcePort())) && moved.count(OwnerOf(w->GetTargetPort())) &&
            listed.insert(w->GetId()).second)
            out.push_back(w->GetId());
    }
    return out;
}

// Expects each id once, as ZtMoveSet gives them: a module listed twice would be shifted twice.
void ZtMoveComponents(CZtModel& model, const std::vector<int>& ids, int dx, int dy)
{
    // A move by nothing returns before the end, so it does not mark the layout as modified.
    if (dx == 0 && dy == 0)
        return;
    std::vector<CZtBaseLink*> touched;
    std::unordered_set<const Component*> listed;
    std::vector<CZtBaseLink*> ownWires;
    for (int id : ids) {
        Component* c = model.FindById(id);
        if (!c || c->GetParent() != &model)
            continue;
        if (CZtBaseLink* w = AsWire(c)) {
            // Held back until all modules stand at their new places, whatever the order of the
            // ids.
            ownWires.push_back(w);
            continue;
        }
        if (!ZtIsModuleInstance(c) && !ZtIsTextBox(c))
            continue;
        c->MoveBy(dx, dy);
        // Collects wires that hang on the part, including those outside the set, which need to
        // follow their moved pin.
        WiresOn(*c, touched, listed);
        c->NotifyChanged();
    }
    // A wire of the set moves whole; its ends then sit on their (moved) pins again.
    for (CZtBaseLink* w : ownWires) {
        w->MoveBy(dx, dy);
        w->UpdateRoute();
        // A wire already gathered from a moved module is not added again, so it is notified once.
        if (listed.insert(w).second)
            touched.push_back(w);
    }
    // Told after all the moves, so no wire reacts while just one of its modules has moved.
    for (CZtBaseLink* w : touched)
        w->NotifyChanged();
    model.SetModifiedFlag(true);
}

// Ids that are not found add nothing; if none is found, the result is the default Rect.
Rect ZtBoundsOf(const CZtModel& model, const std::vector<int>& ids)
{
    Rect r;
    for (int id : ids)
        if (Component* c = model.FindById(id); c && c->GetParent() == &model)
            r = r.Union(c->GetModelBounds());
    return r;
}

Point ZtClampMove(const Rect& b, int dx, int dy, int width, int height)
{
    // Nothing to keep inside, so the move passes unchanged.
    if (b.IsEmpty())
        return {dx, dy};
    // With left 30, right 130 and width 1100, dx may run from -30 to 970. Keeping 0 within the
    // limits means that a box already over an edge is not pulled back, but cannot go further out
    // either; it also keeps the bounds in order for std::clamp.
    const int minDx = std::min(0, -b.left), maxDx = std::max(0, width - b.right);
    const int minDy = std::min(0, -b.top), maxDy = std::max(0, height - b.bottom);
    return {std::clamp(dx, minDx, maxDx), std::clamp(dy, minDy, maxDy)};
}

// ---- alignment and snapping ---------------------------------------------------------------------

std::vector<Point> ZtAlignOffsets(int command, const std::vector<Rect>& boxes)
{
    // One offset for each box, in the same order, starting at zero; a command changes one axis and
    // an unknown one changes none.
    std::vector<Point> out(boxes.size());
    if (boxes.empty())
        return out;
    // The first box is the reference, so its own offset comes out as 0 and the caller's order
    // decides what the others line up with.
    const Rect a = boxes.front();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Rect& b = boxes[i];
        Point& d = out[i];
        switch (command) {
        case kZtAlignLeft: d.x = a.left - b.left; break;
        case kZtAlignRight: d.x = a.right - b.right; break;
        // Each centre is halved by itself in whole numbers: a reference from 100 to 200 and a box
        // from 150 to 170 give 150 - 160 = -10.
        case kZtAlignCenter: d.x = (a.left + a.right) / 2 - (b.left + b.right) / 2; break;
        case kZtAlignTop: d.y = a.top - b.top; break;
        case kZtAlignBottom: d.y = a.bottom - b.bottom; break;
        case kZtAlignMiddle: d.y = (a.top + a.bottom) / 2 - (b.top + b.bottom) / 2; break;
        default: break;
        }
    }
    return out;
}

int ZtSnapValue(int value, int spacing)
{
    // Spacing 1 has every value on the grid already, and 0 or less would make the remainder below
    // meaningless or undefined.
    if (spacing <= 1)
        return value;
    // The remainder of a negative value is negative in C++, so it is lifted into 0 to spacing - 1.
    // For -3 on a grid of 10 it becomes 7, and the result is 0.
    int r = value % spacing;
    if (r < 0)
        r += spacing;
    // Halfway goes up: on a grid of 10, 15 becomes 20 and -15 becomes -10.
    return r * 2 >= spacing ? value - r + spacing : value - r;
}

Point ZtSnapMove(Point origin, int dx, int dy, int gridX, int gridY)
{
    // The landing place is snapped, not the distance: from 13 by 4 on a grid of 10 the target 17
    // becomes 20, so the move is 7. An origin off the grid can therefore shift even when dx is 0.
    return {ZtSnapValue(origin.x + dx, gridX) - origin.x, ZtSnapValue(origin.y + dy, gridY) - origin.y};
}
