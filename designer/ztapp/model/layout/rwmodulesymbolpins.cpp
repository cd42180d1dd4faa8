// Module instance pins and geometry: pin creation and removal, count changes, the box, pin and
// label placement, the instance-name label, joining a model and being taken apart.
#include <algorithm>
#include <cctype>

#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

using zt::diagram::Component;
using zt::diagram::Point;
using zt::diagram::PolygonComponent;
using zt::diagram::Size;
using zt::diagram::TextComponent;

namespace {

constexpr int kMaxGroupPins = 1024;
constexpr int kPinPitch = 16;
constexpr int kGroupGap = 8;
constexpr int kOutputColumn = 63;
constexpr int kBoxExtra = 32;

bool GroupAccepts(const IOgroup& g, int count)
{
    return count >= 0 && count <= kMaxGroupPins && (!g.m_isVariable || g.mAcceptsCount(count));
}

struct ShapeLook {
    std::uint32_t fill;
    std::int64_t border;   // -1: the diagram's default
    std::vector<Point> vertices;
};

const ShapeLook* ShapeFor(int type)
{
    static const std::vector<Point> tri{{0, 0}, {9, 4}, {0, 9}};
    static const std::vector<Point> arrow{{0, 0}, {4, 0}, {9, 4}, {4, 9}, {0, 9}};
    static const ShapeLook looks[] = {
        {0x80C000, 0x8000, tri},
        {0x8000, -1, tri},
        {0x524070, -1, {{0, 0}, {4, 0}, {4, 3}, {9, 3}, {9, 6}, {4, 6}, {4, 9}, {0, 9}}},
        {0x80FF, -1, {{0, 0}, {4, 0}, {9, 4}, {6, 9}, {0, 9}}},
        {0x800000, -1, arrow},
        {0x28CCE8, 0x80FF, arrow},
        {0xFFA810, 0x800000, arrow},
    };
    return type >= 0 && type < 7 ? &looks[type] : nullptr;
}

bool IsPinShape(const Component* c)
{
    return dynamic_cast<const PolygonComponent*>(c) != nullptr;
}

// Removes a wire from whatever holds it; its ends are cut on the way out.
void RemoveWire(zt::diagram::LinkComponent* link)
{
    if (Component* parent = link->GetParent()) {
        parent->RemoveChild(link);
        return;
    }
    link->DisconnectEnd(zt::diagram::LinkEnd::source);
    link->DisconnectEnd(zt::diagram::LinkEnd::target);
}

void RemoveWiresOf(zt::diagram::PortComponent* port)
{
    while (port->GetConnectionCount() > 0) {
        std::size_t before = port->GetConnectionCount();
        RemoveWire(port->GetConnections().front().link);
        if (port->GetConnectionCount() >= before)
            break;
    }
}

Size Measure(std::string_view text)
{
    static const TextComponent style;   // "Tahoma" 8 point, weight 400
    return zt::diagram::MeasureText(style, text, 0);
}

}  // namespace

// ---- lookups ------------------------------------------------------------------------------------

Component* CZtBaseSymbol::_mFindChildById(int id) const
{
    if (id == 0)
        return nullptr;
    // In a model the id index mostly finds it at once; it must be one of this symbol's own children.
    if (GetParent() != nullptr) {
        if (zt::diagram::Model* model = GetModel()) {
            Component* c = model->FindById(id);
            if (c != nullptr && c->GetParent() == this)
                return c;
        }
    }
    for (const auto& c : GetChildren())
        if (c->GetId() == id)
            return c.get();
    return nullptr;
}

int CZtBaseSymbol::mGetNumberOfInputs() const
{
    int n = 0;
    for (const IOgroup& g : m_inputGroups)
        n += g.m_count;
    return n;
}

int CZtBaseSymbol::mGetNumberOfOutputs() const
{
    int n = 0;
    for (const IOgroup& g : m_outputGroups)
        n += g.m_count;
    return n;
}

CZtBasePort* CZtBaseSymbol::mGetInputPort(int n) const
{
    if (n < 0 || static_cast<std::size_t>(n) >= m_inputPins.size())
        return nullptr;
    return dynamic_cast<CZtBasePort*>(_mFindChildById(m_inputPins[static_cast<std::size_t>(n)].m_portId));
}

CZtBasePort* CZtBaseSymbol::mGetOutputPort(int n) const
{
    if (n < 0 || static_cast<std::size_t>(n) >= m_outputPins.size())
        return nullptr;
    return dynamic_cast<CZtBasePort*>(_mFindChildById(m_outputPins[static_cast<std::size_t>(n)].m_portId));
}

TextComponent* CZtBaseSymbol::mGetBodyComponent()
{
    for (const auto& c : GetChildren())
        if (auto* t = dynamic_cast<TextComponent*>(c.get()); t && t->GetIntProperty(kPropRoleTag) == kTagBody)
            return t;
    if (auto* first = dynamic_cast<TextComponent*>(GetChild(0))) {
        first->SetIntProperty(kPropRoleTag, kTagBody);
        return first;
    }
    return nullptr;
}

TextComponent* CZtBaseSymbol::mGetLabelComponent()
{
    std::vector<TextComponent*> texts;
    for (const auto& c : GetChildren())
        if (auto* t = dynamic_cast<TextComponent*>(c.get())) {
            if (t->GetIntProperty(kPropRoleTag) == kTagLabel)
                return t;
            texts.push_back(t);
        }
    if (texts.size() == 1) {
        texts[0]->SetIntProperty(kPropRoleTag, kTagBody);
        return texts[0];
    }
    if (texts.size() > 1)
        if (auto* second = dynamic_cast<TextComponent*>(GetChild(1))) {
            second->SetIntProperty(kPropRoleTag, kTagLabel);
            return second;
        }
    return nullptr;
}

// ---- creating and removing pins -----------------------------------------------------------------

namespace {

// The next free id: the model's generator inside a model, else one past the symbol's highest.
int NextId(CZtBaseSymbol* s)
{
    if (zt::diagram::Model* m = s->GetModel())
        return m->GenerateId();
    int top = 0;
    s->Walk([&](Component& c) { top = std::max(top, c.GetId()); });
    return top + 1;
}

}  // namespace

PolygonComponent* CZtBaseSymbol::_mMakeShape(int type, bool output, int index, int shapeId, int labelId)
{
    auto shape = std::make_unique<PolygonComponent>();
    shape->SetId(shapeId);
    shape->SetIntProperty(kPropRoleTag, output ? 1 : 0);
    shape->SetIntProperty(kPropPinIndex, index);
    shape->SetIntProperty(kPropLabelId, labelId);
    if (const ShapeLook* look = ShapeFor(type)) {
        shape->SetVertices(look->vertices);
        shape->Fill() = {look->fill, true};
        if (look->border >= 0)
            shape->Line().color = static_cast<std::uint32_t>(look->border);
    }
    shape->MoveTo(output ? Point{-9, -4} : Point{0, -9});
    return Add(std::move(shape));
}

TextComponent* CZtBaseSymbol::_mMakePinLabel(bool output, int index, int labelId)
{
    auto label = std::make_unique<TextComponent>();
    label->SetId(labelId);
    label->SetRect({0, 0, kBoxWidth, 48});
    label->SetIntProperty(kPropRoleTag, output ? kTagOutputPinLabel : kTagInputPinLabel);
    label->SetIntProperty(kPropPinIndex, index);
    return Add(std::move(label));
}

bool CZtBaseSymbol::_mCreatePin(bool output, int groupIndex, int pinIndex, std::size_t at)
{
    const std::vector<IOgroup>& groups = output ? m_outputGroups : m_inputGroups;
    std::vector<IOport>& pins = output ? m_outputPins : m_inputPins;
    if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= groups.size())
        return false;
    int type = groups[static_cast<std::size_t>(groupIndex)].m_type;
    IOport rec;
    rec.m_group = groupIndex;

    Point pos = output ? Point{kBoxWidth, 0} : Point{0, 0};
    auto port = std::make_unique<CZtBasePort>();
    port->mCreate(type, output, pos, pinIndex);
    port->MoveTo(pos);
    port->SetId(NextId(this));
    CZtBasePort* p = Add(std::move(port));
    rec.m_portId = p->GetId();

    int shapeId = NextId(this);
    int labelId = NextId(this);
    PolygonComponent* shape = _mMakeShape(type, output, pinIndex, shapeId, labelId);
    TextComponent* label = _mMakePinLabel(output, pinIndex, labelId);
    shape->SetIntProperty(kPropLabelId, label->GetId());
    rec.m_shapeId = shape->GetId();
    pins.insert(pins.begin() + static_cast<std::ptrdiff_t>(std::min(at, pins.size())), rec);
    return true;
}

void CZtBaseSymbol::_mRemovePin(bool output, std::size_t index)
{
    std::vector<IOport>& pins = output ? m_outputPins : m_inputPins;
    if (index >= pins.size())
        return;
    IOport rec = pins[index];
    if (Component* shape = _mFindChildById(rec.m_shapeId)) {
        if (Component* label = _mFindChildById(shape->GetIntProperty(kPropLabelId)))
            RemoveChild(label);
        RemoveChild(shape);
    }
    if (auto* port = dynamic_cast<zt::diagram::PortComponent*>(_mFindChildById(rec.m_portId))) {
        // A wire cannot outlive either of its ends.
        RemoveWiresOf(port);
        RemoveChild(port);
    }
    pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(index));
}

void CZtBaseSymbol::_mRemoveAllPins()
{
    std::vector<Component*> doomed;
    for (const auto& c : GetChildren()) {
        int tag = c->GetIntProperty(kPropRoleTag);
        if (c->AsPort()) {
            RemoveWiresOf(c->AsPort());
            doomed.push_back(c.get());
        } else if (IsPinShape(c.get()) ||
                   (dynamic_cast<TextComponent*>(c.get()) && (tag == kTagInputPinLabel || tag == kTagOutputPinLabel))) {
            doomed.push_back(c.get());
        }
    }
    for (Component* c : doomed)
        RemoveChild(c);
    m_inputPins.clear();
    m_outputPins.clear();
}

void CZtBaseSymbol::_mCreateAllPins()
{
    for (int out = 0; out < 2; ++out) {
        const std::vector<IOgroup>& groups = out ? m_outputGroups : m_inputGroups;
        int k = 0;
        for (std::size_t gi = 0; gi < groups.size(); ++gi)
            for (int j = 0; j < groups[gi].m_count; ++j, ++k)
                _mCreatePin(out == 1, static_cast<int>(gi), k, static_cast<std::size_t>(k));
    }
}

// ---- count changes ------------------------------------------------------------------------------

bool CZtBaseSymbol::_mSetGroupCount(bool output, IOgroup& group, int groupIndex, int count)
{
    std::vector<IOgroup>& groups = output ? m_outputGroups : m_inputGroups;
    std::vector<IOport>& pins = output ? m_outputPins : m_inputPins;
    if (groupIndex < 0 || static_cast<std::size_t>(groupIndex) >= groups.size() ||
        &groups[static_cast<std::size_t>(groupIndex)] != &group)
        return false;
    int old = group.m_count;
    if (count == old || !GroupAccepts(group, count))
        return false;
    std::size_t i = pins.size();
    for (std::size_t k = 0; k < pins.size(); ++k)
        if (pins[k].m_group > groupIndex) {
            i = k;
            break;
        }
    if (count > old) {
        for (int j = 0; j < count - old; ++j)
            _mCreatePin(output, groupIndex, static_cast<int>(i) + j, i + static_cast<std::size_t>(j));
    } else {
        for (int j = 0; j < old - count && i >= static_cast<std::size_t>(j) + 1; ++j)
            _mRemovePin(output, i - static_cast<std::size_t>(j) - 1);
    }
    for (std::size_t k = 0; k < pins.size(); ++k) {
        int idx = static_cast<int>(k);
        if (auto* port = dynamic_cast<CZtBasePort*>(_mFindChildById(pins[k].m_portId)))
            port->mSetPinIndex(idx);
        if (Component* shape = _mFindChildById(pins[k].m_shapeId)) {
            shape->SetIntProperty(kPropPinIndex, idx);
            // The label keeps the index too, so the tables can be rebuilt from the children.
            if (Component* label = _mFindChildById(shape->GetIntProperty(kPropLabelId)))
                label->SetIntProperty(kPropPinIndex, idx);
        }
    }
    group.m_count = count;
    CZtModel* model = mGetOwningModel();
    mLayoutPins(model);
    // Only this instance grew: the pages are fitted to it, not to a walk over the whole layout.
    if (model)
        model->mFitLayoutSize(*this);
    return true;
}

bool CZtBaseSymbol::_mSetInputGroupCount(IOgroup& group, int groupIndex, int count)
{
    return _mSetGroupCount(false, group, groupIndex, count);
}

bool CZtBaseSymbol::_mSetOutputGroupCount(IOgroup& group, int groupIndex, int count)
{
    return _mSetGroupCount(true, group, groupIndex, count);
}

bool CZtBaseSymbol::_mSetNumber(bool output, IOgroup& group, int groupIndex, int count)
{
    if (!_mSetGroupCount(output, group, groupIndex, count))
        return false;
    if (group.m_isVariable && !group.m_countIsExpression && m_evaluator) {
        std::string name = group.mGetCountName();
        int r = m_evaluator->mUpdateDependents(name.c_str());
        if (r != 0)
            CGExprEvaluator::mReportError("Run-time XML expression error. ", r);
    }
    return true;
}

bool CZtBaseSymbol::mGroupAcceptsCount(const IOgroup& group, int count) { return GroupAccepts(group, count); }

bool CZtBaseSymbol::mSetNumberOfInputs(IOgroup& group, int groupIndex, int count)
{
    return _mSetNumber(false, group, groupIndex, count);
}

bool CZtBaseSymbol::mSetNumberOfOutputs(IOgroup& group, int groupIndex, int count)
{
    return _mSetNumber(true, group, groupIndex, count);
}

// ---- geometry -----------------------------------------------------------------------------------

bool CZtBaseSymbol::mLayoutPins(CZtModel*)
{
    int nIn = static_cast<int>(m_inputPins.size()), nOut = static_cast<int>(m_outputPins.size());
    int gIn = static_cast<int>(m_inputGroups.size()), gOut = static_cast<int>(m_outputGroups.size());
    int eIn = std::max(0, kPinPitch * nIn + kGroupGap * gIn - 24);
    int eOut = std::max(0, kPinPitch * nOut + kGroupGap * gOut - 24);
    int H = std::max(eIn, eOut) + kBoxExtra;

    TextComponent* body = mGetBodyComponent();
    if (body) {
        body->SetSize({kBoxWidth, H});
        body->SetText("");
        body->NotifyChanged();
    }

    auto place = [&](bool output, int y) {
        const std::vector<IOport>& pins = output ? m_outputPins : m_inputPins;
        const std::vector<IOgroup>& groups = output ? m_outputGroups : m_inputGroups;
        if (pins.empty())
            return;
        int current = pins[0].m_group;
        int counter = 0;
        for (const IOport& pin : pins) {
            if (pin.m_group != current) {
                y += kGroupGap;
                current = pin.m_group;
                counter = 0;
            }
            int row = y;
            y += kPinPitch;
            const IOgroup* g = pin.m_group >= 0 && static_cast<std::size_t>(pin.m_group) < groups.size()
                                   ? &groups[static_cast<std::size_t>(pin.m_group)]
                                   : nullptr;
            if (Component* shape = _mFindChildById(pin.m_shapeId)) {
                shape->MoveTo(output ? Point{kOutputColumn, row} : Point{0, row});
                if (auto* label = dynamic_cast<TextComponent*>(_mFindChildById(shape->GetIntProperty(kPropLabelId)))) {
                    std::string name = g ? g->mGetName() : std::string();
                    if (g && g->m_count > 1)
                        name = zt::StrPrintf("%s%d", name.c_str(), ++counter);
                    label->SetText(name);
                    label->FitToText();
                    Size s = label->GetSize();
                    label->MoveTo(output ? Point{68 - s.cx, row + 3 - s.cy / 2} : Point{4, row + 3 - s.cy / 2});
                }
            }
            if (Component* port = _mFindChildById(pin.m_portId))
                port->MoveTo(output ? Point{kBoxWidth, row + 4} : Point{0, row + 4});
        }
    };
    place(false, (H - eIn) / 2 - 4);
    place(true, (H - eOut) / 2 - 4);
    FollowLinks();
    // The wires on the pins moved with them: a view draws them again.
    for (zt::diagram::PortComponent* port : GetPorts())
        for (const zt::diagram::Connection& conn : port->GetConnections())
            conn.link->NotifyChanged();

    TextComponent* label = mGetLabelComponent();
    if (label && label != body)
        label->MoveTo({0, H});
    mUpdateLabel();
    NotifyChanged();
    return true;
}

void CZtBaseSymbol::mUpdateLabel()
{
    if (IsTracking())
        return;
    TextComponent* body = mGetBodyComponent();
    TextComponent* label = mGetLabelComponent();
    if (!label)
        label = body;
    if (!label)
        return;
    std::string name = GetName().substr(0, 255);

    if (label != body) {
        bool withLabel = g_pFrameServices && g_pFrameServices->mGetModuleLabelsShown();
        Size first = Measure(name);
        std::string second = "[" + m_label + "]";
        Size s2 = withLabel ? Measure(second) : Size{kBoxWidth, 0};
        int W = 20 + std::max(first.cx, s2.cx);
        int h = first.cy + (withLabel ? s2.cy : 0);
        label->SetText(withLabel ? name + "\r" + second : name);
        Size bs = body ? body->GetSize() : Size{kBoxWidth, 48};
        int x = (bs.cx - W) / 2;
        label->SetRect({x, bs.cy, x + W, bs.cy + h});
        label->NotifyChanged();
        return;
    }

    // Old symbols draw the name inside the box: wrap it to the box width.
    const int width = kBoxWidth;
    auto wide = [&](const std::string& t) { return Measure(t).cx > width; };
    auto isCandidate = [](char c) { return (c >= 'A' && c <= 'Z') || c == '.' || c == '_'; };
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string text = name;
    int breaks = 0;
    bool takenBack = false;
    int limit = label->GetSize().cy - 16;
    while (breaks < 3 && !takenBack && wide(text)) {
        bool inserted = false;
        for (int i = static_cast<int>(text.size()) - 1; i >= 1; --i) {
            if (!isCandidate(text[static_cast<std::size_t>(i)]))
                continue;
            char before = text[static_cast<std::size_t>(i) - 1];
            if (before == '\r' || before == ' ')
                break;
            int cand = i;
            if (text[static_cast<std::size_t>(i)] == 'B' && i >= 2 && before == 'd' &&
                isDigit(text[static_cast<std::size_t>(i) - 2])) {
                cand = i - 2;
                while (cand > 0 && isDigit(text[static_cast<std::size_t>(cand) - 1]))
                    --cand;
                cand = std::max(cand, 1);
            }
            std::string head = text.substr(0, static_cast<std::size_t>(cand));
            if (!wide(head)) {
                if (Measure(head).cy >= limit) {
                    takenBack = true;
                } else {
                    text.insert(static_cast<std::size_t>(cand), 1, '\r');
                    ++breaks;
                    inserted = true;
                }
                break;
            }
            i = cand;
        }
        if (!inserted)
            break;
    }
    auto fitsAt = [&](std::size_t p) { return !wide(text.substr(0, p)); };
    if (breaks < 3 && !takenBack && wide(text)) {
        for (std::size_t p = text.size() - 1; p >= 1; --p)
            if (text[p - 1] != '\r' && fitsAt(p)) {
                text.insert(p, 1, '\r');
                break;
            }
    }
    if (wide(text)) {
        std::size_t p = text.size();
        while (p > 0 && !fitsAt(p))
            --p;
        text.resize(p);
    }
    label->SetText(text);
    label->NotifyChanged();
}

bool CZtBaseSymbol::_mNeedsPinTypeVector(const std::vector<IOgroup>& groups) const
{
    if (!m_hasVariablePinCounts)
        return false;
    long p = 0;
    int t = -1;
    for (const IOgroup& g : groups) {
        if (p <= 7 && g.m_maxCount > 0)
            t = g.m_type;
        else if (p >= 8 && g.m_type != t)
            return true;
        p += g.m_maxCount;
    }
    return false;
}

bool CZtBaseSymbol::mNeedsInputPinTypeVector() const { return _mNeedsPinTypeVector(m_inputGroups); }
bool CZtBaseSymbol::mNeedsOutputPinTypeVector() const { return _mNeedsPinTypeVector(m_outputGroups); }

// ---- joining a model, rebuilding, converting, taking apart --------------------------------------

void CZtBaseSymbol::OnAddToModel(zt::diagram::Model* model)
{
    if (auto* zm = dynamic_cast<CZtModel*>(model)) {
        mSetSamplingRate(static_cast<float>(zm->mGetSamplingRateProperty()));
        mSetMaxSamplingRate(static_cast<float>(zm->mGetMaxSamplingRate()));
    }
    mInitExpressions();
    bool kept = static_cast<std::size_t>(mGetNumberOfInputs()) == m_inputPins.size() &&
                static_cast<std::size_t>(mGetNumberOfOutputs()) == m_outputPins.size();
    if (kept) {
        // Ids of arriving children may have been renewed on the way in; follow them now so the
        // pins can be found before the frame's own refresh.
        mRebuildPinTables();
    } else {
        _mRemoveAllPins();
        _mCreateAllPins();
    }
    mLayoutPins(dynamic_cast<CZtModel*>(model));
    if (g_pFrameServices)
        g_pFrameServices->PostMessage(nullptr, ZTM_SYMBOL_JOINED, reinterpret_cast<std::uintptr_t>(this), kept ? 1 : 0);
}

bool CZtBaseSymbol::mRebuildPinTables()
{
    auto record = [&](int direction, int index) -> IOport* {
        std::vector<IOport>& pins = direction == 1 ? m_outputPins : m_inputPins;
        return index >= 0 && static_cast<std::size_t>(index) < pins.size() ? &pins[static_cast<std::size_t>(index)]
                                                                            : nullptr;
    };
    for (const auto& c : GetChildren())
        if (IsPinShape(c.get()))
            if (IOport* r = record(c->GetIntProperty(kPropRoleTag), c->GetIntProperty(kPropPinIndex)))
                r->m_shapeId = c->GetId();
    for (const auto& c : GetChildren()) {
        int tag = c->GetIntProperty(kPropRoleTag);
        if (!dynamic_cast<TextComponent*>(c.get()) || (tag != kTagInputPinLabel && tag != kTagOutputPinLabel))
            continue;
        IOport* r = record(tag - kTagInputPinLabel, c->GetIntProperty(kPropPinIndex));
        if (!r)
            continue;
        for (const auto& s : GetChildren())
            if (IsPinShape(s.get()) && s->GetIntProperty(kPropRoleTag) + 100 == tag &&
                s->GetIntProperty(kPropPinIndex) == c->GetIntProperty(kPropPinIndex) && s->GetId() == r->m_shapeId)
                s->SetIntProperty(kPropLabelId, c->GetId());
    }
    // Pasted ports may carry new ids as well: a stale port id would lose the pin.
    for (const auto& c : GetChildren())
        if (auto* port = dynamic_cast<CZtBasePort*>(c.get()))
            if (IOport* r = record(port->mIsOutput() == 1 ? 1 : 0, port->mGetPinIndex()))
                r->m_portId = port->GetId();
    for (zt::diagram::PortComponent* port : GetPorts()) {
        std::vector<zt::diagram::LinkComponent*> loose;
        for (const auto& conn : port->GetConnections())
            if (!conn.link->GetSourcePort() || !conn.link->GetTargetPort())
                loose.push_back(conn.link);
        for (auto* link : loose)
            RemoveWire(link);
    }
    mLayoutPins(mGetOwningModel());
    return true;
}

void CZtBaseSymbol::_mUpgradePinShapes()
{
    auto typeOf = [&](bool output, const IOport& p) {
        const std::vector<IOgroup>& groups = output ? m_outputGroups : m_inputGroups;
        return p.m_group >= 0 && static_cast<std::size_t>(p.m_group) < groups.size()
                   ? groups[static_cast<std::size_t>(p.m_group)].m_type
                   : -1;
    };
    bool missing = false;
    for (int out = 0; out < 2 && !missing; ++out)
        for (const IOport& p : out ? m_outputPins : m_inputPins)
            if (!IsPinShape(_mFindChildById(p.m_shapeId)))
                missing = true;
    if (missing) {
        std::vector<Component*> doomed;
        for (const auto& c : GetChildren()) {
            int tag = c->GetIntProperty(kPropRoleTag);
            if (IsPinShape(c.get()) ||
                (dynamic_cast<TextComponent*>(c.get()) && (tag == kTagInputPinLabel || tag == kTagOutputPinLabel)))
                doomed.push_back(c.get());
        }
        for (Component* c : doomed)
            RemoveChild(c);
    }
    for (int out = 0; out < 2; ++out) {
        std::vector<IOport>& pins = out ? m_outputPins : m_inputPins;
        for (std::size_t k = 0; k < pins.size(); ++k) {
            Component* shape = _mFindChildById(pins[k].m_shapeId);
            if (shape && shape->GetIntProperty(kPropLabelId) != 0)
                continue;
            int shapeId = pins[k].m_shapeId > 0 ? pins[k].m_shapeId : NextId(this);
            if (shape)
                RemoveChild(shape);
            int labelId = NextId(this);
            PolygonComponent* s = _mMakeShape(typeOf(out == 1, pins[k]), out == 1, static_cast<int>(k), shapeId, labelId);
            TextComponent* l = _mMakePinLabel(out == 1, static_cast<int>(k), labelId);
            s->SetIntProperty(kPropLabelId, l->GetId());
            pins[k].m_shapeId = s->GetId();
        }
    }
}

int CZtBaseSymbol::mConvertOldSymbol(CZtModel* model)
{
    _mUpgradePinShapes();
    TextComponent* body = mGetBodyComponent();
    TextComponent* label = mGetLabelComponent();
    if (body && (!label || label == body)) {
        auto fresh = std::make_unique<TextComponent>();
        fresh->SetRect({0, 0, kBoxWidth, 48});
        fresh->SetIntProperty(kPropRoleTag, kTagLabel);
        fresh->SetBoolProperty(zt::diagram::kPropMultiline, true);
        fresh->SetIntProperty(zt::diagram::kPropHorzAlign, 1);
        fresh->SetText(m_label);
        fresh->SetId(NextId(this));
        Add(std::move(fresh));
        body->SetIntProperty(kPropRoleTag, kTagBody);
        body->SetText("");
    }
    mLayoutPins(model);
    return 0;
}

void CZtBaseSymbol::DisconnectAll(zt::diagram::Model*)
{
    // Every wire on the instance's pins goes with it; none is left hanging loose.
    for (zt::diagram::PortComponent* port : GetPorts())
        RemoveWiresOf(port);
    mUnloadCustomInspector();
}
