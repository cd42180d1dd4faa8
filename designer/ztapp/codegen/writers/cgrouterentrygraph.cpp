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
                               const std::vector<CZtBaseIOPort*>& outputs)
{
    m_nodes.reserve(modules.size() + inputs.size() + outputs.size());
    for (CZtBaseSymbol* m : modules) {
        Node n;
        n.kind = NODE_MODULE;
        n.module = m;
        n.record = m ? m->m_routerRecord : nullptr;
        for (int i = 0; m && i < m->mGetNumberOfInputs(); ++i) n.ins.push_back(m->mGetInputPort(i));
        for (int i = 0; m && i < m->mGetNumberOfOutputs(); ++i) n.outs.push_back(m->mGetOutputPort(i));
        m_nodes.push_back(std::move(n));
    }
    for (CZtBaseIOPort* p : inputs) {
        Node n;
        n.kind = NODE_LAYOUT_INPUT;
        n.pin = p;
        n.record = p ? p->m_routingRecord : nullptr;
        n.outs.push_back(p ? p->mGetPort() : nullptr);
        m_nodes.push_back(std::move(n));
    }
    for (CZtBaseIOPort* p : outputs) {
        Node n;
        n.kind = NODE_LAYOUT_OUTPUT;
        n.pin = p;
        n.record = p ? p->m_routingRecord : nullptr;
        n.ins.push_back(p ? p->mGetPort() : nullptr);
        m_nodes.push_back(std::move(n));
    }
    size_t ports = 0;
    for (const Node& n : m_nodes) ports += n.ins.size() + n.outs.size();
    m_portIndex.reserve(ports);
    for (int i = 0; i < mGetNodeCount(); ++i) {
        const Node& n = m_nodes[static_cast<size_t>(i)];
        for (size_t k = 0; k < n.ins.size(); ++k)
            if (n.ins[k]) m_portIndex.push_back({n.ins[k], {i, static_cast<int>(k)}});
        for (size_t k = 0; k < n.outs.size(); ++k)
            if (n.outs[k]) m_portIndex.push_back({n.outs[k], {i, static_cast<int>(k)}});
    }
    // A port listed twice keeps its last place, as a map assigned in this order would.
    std::stable_sort(m_portIndex.begin(), m_portIndex.end(),
                     [](const auto& a, const auto& b) { return std::less<const CZtBasePort*>()(a.first, b.first); });
    std::vector<std::pair<const CZtBasePort*, RouterPinRef>> unique;
    unique.reserve(m_portIndex.size());
    for (const auto& e : m_portIndex) {
        if (!unique.empty() && unique.back().first == e.first) unique.back() = e;
        else unique.push_back(e);
    }
    m_portIndex.swap(unique);
}

std::string CZtRouterGraph::mGetNodeName(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) return n.module->mGetInstanceName();
    return n.pin ? n.pin->mGetName() : std::string();
}

static int PinTypeOf(const CZtBasePort* p) { return p ? p->mGetPinType() : -1; }

RouterPinRef CZtRouterGraph::Locate(const CZtBasePort* port) const
{
    auto it = std::lower_bound(m_portIndex.begin(), m_portIndex.end(), port, [](const auto& e, const CZtBasePort* p) {
        return std::less<const CZtBasePort*>()(e.first, p);
    });
    return it == m_portIndex.end() || it->first != port ? RouterPinRef{} : it->second;
}

void CZtRouterGraph::ReadPins() const
{
    m_pinsRead = true;
    m_firstPin.assign(m_nodes.size() + 1, 0);
    m_pins.clear();
    m_ends.clear();
    auto read = [&](const CZtBasePort* port, bool output) {
        Pin pin;
        pin.type = PinTypeOf(port);
        pin.firstEnd = static_cast<int>(m_ends.size());
        for (int i = 0; port && i < port->mGetConnectionCount(); ++i) {
            CZtBaseLink* l = port->mGetLink(i);
            if (!l) continue;
            if (output && l->mGetSourcePort() == port) m_ends.push_back(Locate(l->mGetTargetPort()));
            else if (!output && l->mGetTargetPort() == port && l->mGetSourcePort()) m_ends.push_back(Locate(l->mGetSourcePort()));
        }
        pin.endCount = static_cast<int>(m_ends.size()) - pin.firstEnd;
        m_pins.push_back(pin);
    };
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        m_firstPin[i] = static_cast<int>(m_pins.size());
        for (const CZtBasePort* p : m_nodes[i].ins) read(p, false);
        for (const CZtBasePort* p : m_nodes[i].outs) read(p, true);
    }
    m_firstPin[m_nodes.size()] = static_cast<int>(m_pins.size());
}

const CZtRouterGraph::Pin& CZtRouterGraph::InputPin(int node, int pin) const
{
    if (!m_pinsRead) ReadPins();
    const Node& n = m_nodes.at(static_cast<size_t>(node));
    if (pin < 0 || static_cast<size_t>(pin) >= n.ins.size()) throw std::out_of_range("input pin");
    return m_pins[static_cast<size_t>(m_firstPin[static_cast<size_t>(node)] + pin)];
}

const CZtRouterGraph::Pin& CZtRouterGraph::OutputPin(int node, int pin) const
{
    if (!m_pinsRead) ReadPins();
    const Node& n = m_nodes.at(static_cast<size_t>(node));
    if (pin < 0 || static_cast<size_t>(pin) >= n.outs.size()) throw std::out_of_range("output pin");
    return m_pins[static_cast<size_t>(m_firstPin[static_cast<size_t>(node)] + static_cast<int>(n.ins.size()) + pin)];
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

bool CZtRouterGraph::mCanAlias(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    return n.module && n.module->mCanAlias();
}

int CZtRouterGraph::mGetNumberOfScratchBuffers(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    return n.module ? n.module->mGetNumberOfScratchBuffers() : 0;
}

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

int CZtRouterGraph::mGetModuleStatus(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    return n.module ? n.module->mGetModuleStatus() : 1;
}

std::string CZtRouterGraph::mGetInstanceName(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    return n.module ? n.module->mGetInstanceName() : mGetNodeName(node);
}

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
        if (i < 32 && !n.outs.empty() && PinTypeOf(n.outs[0]) == PIN_STEREO) mask |= 1u << i;
        ++i;
    }
    return mask;
}
