// Adapter from the layout model to the router's graph interface.
#include "ztapp/codegen/writers/cgrouterentrygraph.h"

#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

CZtRouterGraph::CZtRouterGraph(const std::vector<CZtBaseSymbol*>& modules, const std::vector<CZtBaseIOPort*>& inputs,
                               const std::vector<CZtBaseIOPort*>& outputs)
{
    for (CZtBaseSymbol* m : modules) {
        Node n;
        n.kind = NODE_MODULE;
        n.module = m;
        for (int i = 0; m && i < m->mGetNumberOfInputs(); ++i) n.ins.push_back(m->mGetInputPort(i));
        for (int i = 0; m && i < m->mGetNumberOfOutputs(); ++i) n.outs.push_back(m->mGetOutputPort(i));
        m_nodes.push_back(std::move(n));
    }
    for (CZtBaseIOPort* p : inputs) {
        Node n;
        n.kind = NODE_LAYOUT_INPUT;
        n.pin = p;
        n.outs.push_back(p ? p->mGetPort() : nullptr);
        m_nodes.push_back(std::move(n));
    }
    for (CZtBaseIOPort* p : outputs) {
        Node n;
        n.kind = NODE_LAYOUT_OUTPUT;
        n.pin = p;
        n.ins.push_back(p ? p->mGetPort() : nullptr);
        m_nodes.push_back(std::move(n));
    }
    for (int i = 0; i < mGetNodeCount(); ++i) {
        const Node& n = m_nodes[static_cast<size_t>(i)];
        for (size_t k = 0; k < n.ins.size(); ++k)
            if (n.ins[k]) m_portIndex[n.ins[k]] = {i, static_cast<int>(k)};
        for (size_t k = 0; k < n.outs.size(); ++k)
            if (n.outs[k]) m_portIndex[n.outs[k]] = {i, static_cast<int>(k)};
    }
}

std::string CZtRouterGraph::mGetNodeName(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) return n.module->mGetInstanceName();
    return n.pin ? n.pin->mGetName() : std::string();
}

static int PinTypeOf(const CZtBasePort* p) { return p ? p->mGetPinType() : -1; }

int CZtRouterGraph::mGetInputPinType(int node, int pin) const
{
    return PinTypeOf(m_nodes[static_cast<size_t>(node)].ins.at(static_cast<size_t>(pin)));
}

int CZtRouterGraph::mGetOutputPinType(int node, int pin) const
{
    return PinTypeOf(m_nodes[static_cast<size_t>(node)].outs.at(static_cast<size_t>(pin)));
}

RouterPinRef CZtRouterGraph::Locate(const CZtBasePort* port) const
{
    auto it = m_portIndex.find(port);
    return it == m_portIndex.end() ? RouterPinRef{} : it->second;
}

std::vector<const CZtBasePort*> CZtRouterGraph::FarEnds(const CZtBasePort* port, bool output) const
{
    std::vector<const CZtBasePort*> ends;
    if (!port) return ends;
    for (int i = 0; i < port->mGetConnectionCount(); ++i) {
        CZtBaseLink* l = port->mGetLink(i);
        if (!l) continue;
        if (output && l->mGetSourcePort() == port) ends.push_back(l->mGetTargetPort());
        else if (!output && l->mGetTargetPort() == port && l->mGetSourcePort()) ends.push_back(l->mGetSourcePort());
    }
    return ends;
}

int CZtRouterGraph::mGetInputConnectionCount(int node, int pin) const
{
    return static_cast<int>(FarEnds(m_nodes[static_cast<size_t>(node)].ins.at(static_cast<size_t>(pin)), false).size());
}

RouterPinRef CZtRouterGraph::mGetInputSource(int node, int pin, int k) const
{
    auto ends = FarEnds(m_nodes[static_cast<size_t>(node)].ins.at(static_cast<size_t>(pin)), false);
    return k >= 0 && k < static_cast<int>(ends.size()) ? Locate(ends[static_cast<size_t>(k)]) : RouterPinRef{};
}

int CZtRouterGraph::mGetOutputConnectionCount(int node, int pin) const
{
    return static_cast<int>(FarEnds(m_nodes[static_cast<size_t>(node)].outs.at(static_cast<size_t>(pin)), true).size());
}

RouterPinRef CZtRouterGraph::mGetOutputTarget(int node, int pin, int k) const
{
    auto ends = FarEnds(m_nodes[static_cast<size_t>(node)].outs.at(static_cast<size_t>(pin)), true);
    return k >= 0 && k < static_cast<int>(ends.size()) ? Locate(ends[static_cast<size_t>(k)]) : RouterPinRef{};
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

RoutingRecord* CZtRouterGraph::mGetRoutingRecord(int node) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) return n.module->m_routerRecord;
    return n.pin ? n.pin->m_routingRecord : nullptr;
}

void CZtRouterGraph::mSetRoutingRecord(int node, RoutingRecord* record)
{
    Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.module) n.module->m_routerRecord = record;
    else if (n.pin) n.pin->m_routingRecord = record;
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
