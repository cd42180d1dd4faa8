// The layout model as the router reads it: module instances, then layout inputs, then layout outputs.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ztapp/codegen/router/cgrouter.h"

class CZtBaseSymbol;
class CZtBaseIOPort;
class CZtBasePort;

class CZtRouterGraph final : public IRouterGraph {
public:
    // instanceNames: the modules' names as the generation checked them (a module without one is asked).
    CZtRouterGraph(const std::vector<CZtBaseSymbol*>& modules, const std::vector<CZtBaseIOPort*>& inputs,
                   const std::vector<CZtBaseIOPort*>& outputs, const std::vector<std::string>& instanceNames = {});

    int mGetNodeCount() const override { return static_cast<int>(m_nodes.size()); }
    int mGetNodeKind(int node) const override { return m_nodes[node].kind; }
    std::string mGetNodeName(int node) const override;
    int mGetInputCount(int node) const override { return m_nodes[node].inputs; }
    int mGetOutputCount(int node) const override { return m_nodes[node].outputs; }
    int mGetInputPinType(int node, int pin) const override;
    int mGetOutputPinType(int node, int pin) const override;
    int mGetInputConnectionCount(int node, int pin) const override;
    RouterPinRef mGetInputSource(int node, int pin, int k) const override;
    int mGetOutputConnectionCount(int node, int pin) const override;
    RouterPinRef mGetOutputTarget(int node, int pin, int k) const override;
    bool mCanAlias(int node) const override;
    int mGetNumberOfScratchBuffers(int node) const override;
    int mGetScratchBufferSize(int node, int s) const override;
    std::string mGetScratchBufferMemorySpace(int node, int s) const override;
    std::string mGetScratchBufferPriority(int node, int s) const override;
    int mGetModuleStatus(int node) const override;
    std::string mGetInstanceName(int node) const override;
    RoutingRecord* mGetRoutingRecord(int node) const override;
    void mSetRoutingRecord(int node, RoutingRecord* record) override;
    bool mViewNode(int node, RouterNodeView* view) const override;

    // Layout inputs whose pin is stereo, one bit per input in layout order.
    uint32_t mInputStereoMask() const;

private:
    struct Node {
        int kind = NODE_MODULE;
        CZtBaseSymbol* module = nullptr;
        CZtBaseIOPort* pin = nullptr;
        RoutingRecord* record = nullptr;   // the one the node carries, kept here for the router's many lookups
        int inputs = 0, outputs = 0;
        int firstPin = 0;                  // its inputs' first entry in m_pins, then its outputs
        std::string name;                  // a module's instance name
        // A module's facts the router asks for again and again, read with its pins.
        int status = 1;
        int scratchBuffers = 0;
        bool canAlias = false;
    };
    // One pin as the router asks for it: its type and the far ends of its wires (sources at an
    // input, targets at an output, in connection order) in m_ends.
    using Pin = RouterPinFacts;
    const CZtBasePort* Port(const Node& n, bool output, int pin) const;
    // Finds every pin's port and reads its type and wires, and each module's status, scratch buffer
    // count and alias rule, in one walk over the layout, on the first question about them: by then
    // the router has applied the layout's DEFAULT presets, and the layout does not change while it
    // routes.
    void ReadPins() const;
    // The router asks these many times for every node: kept inline, so that each question costs a
    // check and an index.
    const Node& ReadNode(int node) const
    {
        if (!m_pinsRead) [[unlikely]] ReadPins();
        return m_nodes.at(static_cast<size_t>(node));
    }
    const Pin& InputPin(int node, int pin) const
    {
        const Node& n = ReadNode(node);
        if (pin < 0 || pin >= n.inputs) throw std::out_of_range("input pin");
        return m_pins[static_cast<size_t>(n.firstPin + pin)];
    }
    const Pin& OutputPin(int node, int pin) const
    {
        const Node& n = ReadNode(node);
        if (pin < 0 || pin >= n.outputs) throw std::out_of_range("output pin");
        return m_pins[static_cast<size_t>(n.firstPin + n.inputs + pin)];
    }

    mutable std::vector<Node> m_nodes;
    int m_pinCount = 0;
    mutable bool m_pinsRead = false;
    mutable std::vector<Pin> m_pins;
    mutable std::vector<RouterPinRef> m_ends;
};
