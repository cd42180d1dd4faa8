// Adapter from the layout model to the router's graph interface.
#include "ztapp/codegen/writers/cgrouterentrygraph.h"

#include <cstdint>
#include <typeinfo>

#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

CZtRouterGraph::CZtRouterGraph(const std::vector<CZtBaseSymbol*>& modules, const std::vector<CZtBaseIOPort*>& inputs,
                               const std::vector<CZtBaseIOPort*>& outputs, const std::vector<std::string>& instanceNames)
{
    m_nodes.reserve(modules.size() + inputs.size() + outputs.size());
    auto add = [&](int kind, CZtBaseSymbol* m, CZtBaseIOPort* p, RoutingRecord* record, int inputs, int outputs) -> Node& {
        Node& n = m_nodes.emplace_back();
        n.kind = kind;
        n.module = m;
        n.pin = p;
        n.record = record;
        n.inputs = inputs;
        n.outputs = outputs;
        n.firstPin = m_pinCount;
        m_pinCount += inputs + outputs;
        return n;
    };
    for (size_t i = 0; i < modules.size(); ++i) {
        CZtBaseSymbol* m = modules[i];
        if (!m) {
            add(NODE_MODULE, nullptr, nullptr, nullptr, 0, 0);
            continue;
        }
        Node& n = add(NODE_MODULE, m, nullptr, m->m_routerRecord, m->mGetNumberOfInputs(), m->mGetNumberOfOutputs());
        n.name = i < instanceNames.size() ? instanceNames[i] : m->mGetInstanceName();
    }
    for (CZtBaseIOPort* p : inputs) add(NODE_LAYOUT_INPUT, nullptr, p, p ? p->m_routingRecord : nullptr, 0, 1);
    for (CZtBaseIOPort* p : outputs) add(NODE_LAYOUT_OUTPUT, nullptr, p, p ? p->m_routingRecord : nullptr, 1, 0);
}

std::string CZtRouterGraph::mGetNodeName(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) return n.name;
    return n.pin ? n.pin->mGetName() : std::string();
}

static int PinTypeOf(const CZtBasePort* p) { return p ? p->mGetPinType() : -1; }

const CZtBasePort* CZtRouterGraph::Port(const Node& n, bool output, int pin) const
{
    if (n.module) return output ? n.module->mGetOutputPort(pin) : n.module->mGetInputPort(pin);
    return n.pin ? n.pin->mGetPort() : nullptr;
}

namespace {

using zt::diagram::PortComponent;

// The casts and class checks of the model, answered first by the exact class every pin and wire of a
// layout has (no class derives from them) and only otherwise by the full walk of the class tree.
const CZtBasePort* AsPinPort(const zt::diagram::Component* c)
{
    if (typeid(*c) == typeid(CZtBasePort)) return static_cast<const CZtBasePort*>(c);
    return dynamic_cast<const CZtBasePort*>(c);
}

// The port of an instance's pin found the quick way: through the model's id table, a child of the
// instance, of the exact pin class. Null when that finds none; the model's own lookup then decides.
const CZtBasePort* QuickPinPort(const CZtBaseSymbol* m, bool output, int index)
{
    const std::vector<IOport>& pins = output ? m->m_outputPins : m->m_inputPins;
    if (index < 0 || static_cast<size_t>(index) >= pins.size() || !m->GetParent()) return nullptr;
    const int id = pins[static_cast<size_t>(index)].m_portId;
    const zt::diagram::Model* model = id != 0 ? m->GetModel() : nullptr;
    const zt::diagram::Component* c = model ? model->FindById(id) : nullptr;
    return c && c->GetParent() == m ? AsPinPort(c) : nullptr;
}

bool IsPin(const PortComponent* p)
{
    return p->GetRuntimeClass() == CZtBasePort::GetThisClass() || p->IsKindOf(CZtBasePort::GetThisClass());
}

// The wire of a connection, as CZtBasePort::mGetLink gives it: null for a link that is no wire.
const CZtBaseLink* WireOf(const zt::diagram::Connection& c)
{
    const zt::diagram::LinkComponent* l = c.link;
    if (!l) return nullptr;
    if (l->GetRuntimeClass() == CZtBaseLink::GetThisClass() || l->IsKindOf(CZtBaseLink::GetThisClass()))
        return static_cast<const CZtBaseLink*>(l);
    return nullptr;
}

// The layout's pins by their ports' addresses: open addressing over a power-of-two table of pin
// numbers (their entries in the list of ports), so that finding the far end of a wire costs a look
// into a table small enough to stay near at hand, not a search through every port.
class PortPlaces {
public:
    // ports: the port of every pin, by pin number; it outlives this table.
    explicit PortPlaces(const std::vector<const CZtBasePort*>& ports) : m_ports(ports)
    {
        size_t size = 16;
        while (size < 2 * ports.size()) size *= 2;
        m_mask = size - 1;
        m_slots.assign(size, 0);
    }
    // A port listed twice keeps its last pin.
    void Set(const PortComponent* port, size_t pin)
    {
        m_slots[Find(port)] = static_cast<std::uint32_t>(pin) + 1;
    }
    // The port's pin number; -1 for a port that has none.
    long Get(const PortComponent* port) const
    {
        const std::uint32_t s = m_slots[Find(port)];
        return s ? static_cast<long>(s) - 1 : -1;
    }

private:
    size_t Start(const PortComponent* port) const
    {
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(port));
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    size_t Find(const PortComponent* port) const
    {
        size_t i = Start(port);
        while (m_slots[i] != 0 && m_ports[m_slots[i] - 1] != port) i = (i + 1) & m_mask;
        return i;
    }
    const std::vector<const CZtBasePort*>& m_ports;
    size_t m_mask = 0;
    std::vector<std::uint32_t> m_slots;   // pin number + 1; 0 for none
};

}  // namespace

void CZtRouterGraph::ReadPins() const
{
    m_pinsRead = true;
    m_pins.assign(static_cast<size_t>(m_pinCount), Pin{});
    m_ends.clear();
    // Every port with its place, and the far port of every wire end: the ends become places once all
    // ports are known. A wire's target is taken as the diagram holds it: only pins have places, so
    // one that is no pin finds none, as it would after the check for a pin.
    std::vector<const CZtBasePort*> ports(static_cast<size_t>(m_pinCount), nullptr);
    std::vector<const PortComponent*> farPorts;
    farPorts.reserve(static_cast<size_t>(m_pinCount));
    PortPlaces places(ports);
    std::vector<RouterPinRef> placeOfPin(static_cast<size_t>(m_pinCount));
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Node& n = m_nodes[i];
        if (n.module) {
            n.status = n.module->mGetModuleStatus();
            n.scratchBuffers = n.module->mGetNumberOfScratchBuffers();
            n.canAlias = n.module->mCanAlias();
        }
        for (int k = 0; k < n.inputs + n.outputs; ++k) {
            const bool output = k >= n.inputs;
            const int index = output ? k - n.inputs : k;
            const CZtBasePort* port = n.module ? QuickPinPort(n.module, output, index) : nullptr;
            if (!port) port = Port(n, output, index);
            Pin& pin = m_pins[static_cast<size_t>(n.firstPin + k)];
            pin.firstEnd = static_cast<int>(farPorts.size());
            if (port) {
                ports[static_cast<size_t>(n.firstPin + k)] = port;
                places.Set(port, static_cast<size_t>(n.firstPin + k));
                placeOfPin[static_cast<size_t>(n.firstPin + k)] = {static_cast<int>(i), index};
                pin.type = PinTypeOf(port);
                for (const zt::diagram::Connection& c : port->GetConnections()) {
                    const CZtBaseLink* l = WireOf(c);
                    if (!l) continue;
                    // The port is a pin, so the wire's end is this pin exactly when it is this port.
                    if (output) {
                        if (l->GetSourcePort() == port) farPorts.push_back(l->GetTargetPort());
                    } else if (l->GetTargetPort() == port) {
                        const PortComponent* source = l->GetSourcePort();
                        if (source && IsPin(source)) farPorts.push_back(source);
                    }
                }
            }
            pin.endCount = static_cast<int>(farPorts.size()) - pin.firstEnd;
        }
    }
    m_ends.reserve(farPorts.size());
    for (const PortComponent* far : farPorts) {
        const long pin = far ? places.Get(far) : -1;
        m_ends.push_back(pin >= 0 ? placeOfPin[static_cast<size_t>(pin)] : RouterPinRef{});
    }
}

int CZtRouterGraph::mGetInputPinType(int node, int pin) const { return InputPin(node, pin).type; }

int CZtRouterGraph::mGetOutputPinType(int node, int pin) const { return OutputPin(node, pin).type; }

int CZtRouterGraph::mGetInputConnectionCount(int node, int pin) const { return InputPin(node, pin).endCount; }

RouterPinRef CZtRouterGraph::mGetInputSource(int node, int pin, int k) const
{
    const Pin& p = InputPin(node, pin);
    return k >= 0 && k < p.endCount ? m_ends[static_cast<size_t>(p.firstEnd + k)] : RouterPinRef{};
}

int CZtRouterGraph::mGetOutputConnectionCount(int node, int pin) const { return OutputPin(node, pin).endCount; }

RouterPinRef CZtRouterGraph::mGetOutputTarget(int node, int pin, int k) const
{
    const Pin& p = OutputPin(node, pin);
    return k >= 0 && k < p.endCount ? m_ends[static_cast<size_t>(p.firstEnd + k)] : RouterPinRef{};
}

bool CZtRouterGraph::mCanAlias(int node) const { return ReadNode(node).canAlias; }

int CZtRouterGraph::mGetNumberOfScratchBuffers(int node) const { return ReadNode(node).scratchBuffers; }

int CZtRouterGraph::mGetScratchBufferSize(int node, int s) const
{
    return m_nodes[static_cast<size_t>(node)].module->mGetScratchBufferSize(s);
}

std::string CZtRouterGraph::mGetScratchBufferMemorySpace(int node, int s) const
{
    return m_nodes[static_cast<size_t>(node)].module->mGetScratchBufferMemorySpace(s);
}

std::string CZtRouterGraph::mGetScratchBufferPriority(int node, int s) const
{
    return m_nodes[static_cast<size_t>(node)].module->mGetScratchBufferPriority(s);
}

int CZtRouterGraph::mGetModuleStatus(int node) const { return ReadNode(node).status; }

std::string CZtRouterGraph::mGetInstanceName(int node) const { return mGetNodeName(node); }

RoutingRecord* CZtRouterGraph::mGetRoutingRecord(int node) const { return m_nodes[static_cast<size_t>(node)].record; }

void CZtRouterGraph::mSetRoutingRecord(int node, RoutingRecord* record)
{
    Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) n.module->m_routerRecord = record;
    else if (n.pin) n.pin->m_routingRecord = record;
    n.record = n.module || n.pin ? record : nullptr;
}

bool CZtRouterGraph::mViewNode(int node, RouterNodeView* view) const
{
    const Node& n = ReadNode(node);
    view->kind = n.kind;
    view->inputs = n.inputs;
    view->outputs = n.outputs;
    view->scratchBuffers = n.scratchBuffers;
    view->status = n.status;
    view->canAlias = n.canAlias;
    view->pins = m_pins.data() + n.firstPin;
    view->ends = m_ends.data();
    return true;
}

uint32_t CZtRouterGraph::mInputStereoMask() const
{
    uint32_t mask = 0;
    int i = 0;
    for (const Node& n : m_nodes) {
        if (n.kind != NODE_LAYOUT_INPUT) continue;
        if (i < 32 && PinTypeOf(Port(n, true, 0)) == PIN_STEREO) mask |= 1u << i;
        ++i;
    }
    return mask;
}
