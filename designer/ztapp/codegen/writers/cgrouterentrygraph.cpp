// Adapter from the layout model to the router's graph interface.
#include "ztapp/codegen/writers/cgrouterentrygraph.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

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

void CZtRouterGraph::ReadPins() const
{
    m_pinsRead = true;
    m_pins.assign(static_cast<size_t>(m_pinCount), Pin{});
    m_ends.clear();
    // Every port with its place, and the far port of every wire end: the ends become places once all
    // ports are known. A wire's target is taken as the diagram holds it: only pins have places, so
    // one that is no pin finds none, as it would after the check for a pin.
    using zt::diagram::PortComponent;
    std::vector<std::pair<const PortComponent*, RouterPinRef>> places;
    std::vector<const PortComponent*> farPorts;
    places.reserve(static_cast<size_t>(m_pinCount));
    farPorts.reserve(static_cast<size_t>(m_pinCount));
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
            const CZtBasePort* port = Port(n, output, index);
            if (port) places.push_back({port, {static_cast<int>(i), index}});
            Pin& pin = m_pins[static_cast<size_t>(n.firstPin + k)];
            pin.type = PinTypeOf(port);
            pin.firstEnd = static_cast<int>(farPorts.size());
            for (int c = 0; port && c < port->mGetConnectionCount(); ++c) {
                CZtBaseLink* l = port->mGetLink(c);
                if (!l) continue;
                if (output && l->mGetSourcePort() == port) farPorts.push_back(l->GetTargetPort());
                else if (!output && l->mGetTargetPort() == port && l->mGetSourcePort()) farPorts.push_back(l->mGetSourcePort());
            }
            pin.endCount = static_cast<int>(farPorts.size()) - pin.firstEnd;
        }
    }
    // A port listed twice keeps its last place, as a map assigned in this order would.
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return std::less<const PortComponent*>()(a.first, b.first); });
    std::vector<std::pair<const PortComponent*, RouterPinRef>> unique;
    unique.reserve(places.size());
    for (const auto& e : places) {
        if (!unique.empty() && unique.back().first == e.first) unique.back() = e;
        else unique.push_back(e);
    }
    m_ends.reserve(farPorts.size());
    for (const PortComponent* far : farPorts) {
        auto it = std::lower_bound(unique.begin(), unique.end(), far, [](const auto& e, const PortComponent* p) {
            return std::less<const PortComponent*>()(e.first, p);
        });
        m_ends.push_back(it == unique.end() || it->first != far ? RouterPinRef{} : it->second);
    }
}

const CZtRouterGraph::Node& CZtRouterGraph::ReadNode(int node) const
{
    if (!m_pinsRead) ReadPins();
    return m_nodes.at(static_cast<size_t>(node));
}

const CZtRouterGraph::Pin& CZtRouterGraph::InputPin(int node, int pin) const
{
    const Node& n = ReadNode(node);
    if (pin < 0 || pin >= n.inputs) throw std::out_of_range("input pin");
    return m_pins[static_cast<size_t>(n.firstPin + pin)];
}

const CZtRouterGraph::Pin& CZtRouterGraph::OutputPin(int node, int pin) const
{
    const Node& n = ReadNode(node);
    if (pin < 0 || pin >= n.outputs) throw std::out_of_range("output pin");
    return m_pins[static_cast<size_t>(n.firstPin + n.inputs + pin)];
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
