// An in-memory layout for the router, and an oracle that runs the routed layout over modelled memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ztapp/codegen/router/cgrouter.h"

struct TestScratch {
    int size;
    std::string space = "dm";
    std::string priority = "high";
};

struct TestNode {
    int kind = NODE_MODULE;
    std::string name;
    std::vector<int> inTypes, outTypes;
    std::vector<std::vector<RouterPinRef>> inWires;    // per input pin: sources
    std::vector<std::vector<RouterPinRef>> outWires;   // per output pin: targets in connection order
    std::vector<TestScratch> scratch;
    bool noAlias = false;
    int status = 1;
    RoutingRecord* record = nullptr;
};

class TestGraph : public IRouterGraph {
public:
    std::vector<TestNode> nodes;
    std::vector<int> inputs, outputs, modules;
    int tick = 8;
    int fft = 16;
    int subsystem = 0;
    // Answers mViewNode from tables made as routing starts, as a graph that keeps its pins in tables.
    bool views = false;

    int AddInput(bool stereo = false) {
        TestNode n;
        n.kind = NODE_LAYOUT_INPUT;
        n.name = (stereo ? "SIn" : "MIn") + std::to_string(inputs.size());
        n.outTypes = {stereo ? PIN_STEREO : PIN_MONO};
        n.outWires.resize(1);
        inputs.push_back(Add(n));
        return inputs.back();
    }
    int AddOutput(bool stereo = false) {
        TestNode n;
        n.kind = NODE_LAYOUT_OUTPUT;
        n.name = (stereo ? "SOut" : "MOut") + std::to_string(outputs.size());
        n.inTypes = {stereo ? PIN_STEREO : PIN_MONO};
        n.inWires.resize(1);
        outputs.push_back(Add(n));
        return outputs.back();
    }
    int AddModule(const std::string& name, std::vector<int> in, std::vector<int> out,
                  std::vector<TestScratch> scratch = {}, bool noAlias = false, int status = 1) {
        TestNode n;
        n.name = name;
        n.inTypes = std::move(in);
        n.outTypes = std::move(out);
        n.inWires.resize(n.inTypes.size());
        n.outWires.resize(n.outTypes.size());
        n.scratch = std::move(scratch);
        n.noAlias = noAlias;
        n.status = status;
        modules.push_back(Add(n));
        return modules.back();
    }
    void Wire(int src, int srcPin, int dst, int dstPin) {
        nodes[src].outWires[srcPin].push_back({dst, dstPin});
        nodes[dst].inWires[dstPin].push_back({src, srcPin});
    }
    uint32_t Mask(const std::vector<int>& pins, bool in) const {
        uint32_t m = 0;
        for (size_t i = 0; i < pins.size() && i < 32; ++i) {
            const TestNode& n = nodes[pins[i]];
            if ((in ? n.outTypes[0] : n.inTypes[0]) == PIN_STEREO) m |= 1u << i;
        }
        return m;
    }

    // Fills the routing context, allocates the records and routes.
    int Route() {
        ResetRoutingState();
        RoutingContext& c = g_routingContext;
        c.graph = this;
        c.inputs = inputs;
        c.outputs = outputs;
        c.modules = modules;
        c.inputStereoMask = Mask(inputs, true);
        c.outputStereoMask = Mask(outputs, false);
        c.tickSize = tick;
        c.fftSize = fft;
        c.subsystemMode = subsystem;
        c.presets.clear();
        if (!AllocateRoutingRecords()) return -1;
        if (views) MakeViews();
        return RunRoutingAlgorithm();
    }
    ~TestGraph() override {
        if (g_routingContext.graph == this) {
            FreeRoutingRecords();
            g_routingContext.graph = nullptr;
        }
        for (TestNode& n : nodes) {   // records of a graph routed before another one
            if (!n.record) continue;
            free(n.record->pins);
            free(n.record);
        }
    }

    const RoutingRecord& Rec(int node) const { return *nodes[node].record; }
    int In(int node, int pin) const { return nodes[node].record->pins[pin]; }
    int Out(int node, int pin) const { return nodes[node].record->pins[nodes[node].inTypes.size() + pin]; }
    int Scratch(int node, int s) const {
        const TestNode& n = nodes[node];
        return n.record->pins[n.inTypes.size() + n.outTypes.size() + s];
    }

    // IRouterGraph
    int mGetNodeCount() const override { return static_cast<int>(nodes.size()); }
    int mGetNodeKind(int node) const override { return nodes[node].kind; }
    std::string mGetNodeName(int node) const override { return nodes[node].name; }
    int mGetInputCount(int node) const override { return static_cast<int>(nodes[node].inTypes.size()); }
    int mGetOutputCount(int node) const override { return static_cast<int>(nodes[node].outTypes.size()); }
    int mGetInputPinType(int node, int pin) const override { return nodes[node].inTypes[pin]; }
    int mGetOutputPinType(int node, int pin) const override { return nodes[node].outTypes[pin]; }
    int mGetInputConnectionCount(int node, int pin) const override {
        return static_cast<int>(nodes[node].inWires[pin].size());
    }
    RouterPinRef mGetInputSource(int node, int pin, int k) const override { return nodes[node].inWires[pin][k]; }
    int mGetOutputConnectionCount(int node, int pin) const override {
        return static_cast<int>(nodes[node].outWires[pin].size());
    }
    RouterPinRef mGetOutputTarget(int node, int pin, int k) const override { return nodes[node].outWires[pin][k]; }
    bool mCanAlias(int node) const override { return !nodes[node].noAlias; }
    int mGetNumberOfScratchBuffers(int node) const override { return static_cast<int>(nodes[node].scratch.size()); }
    int mGetScratchBufferSize(int node, int s) const override { return nodes[node].scratch[s].size; }
    std::string mGetScratchBufferMemorySpace(int node, int s) const override { return nodes[node].scratch[s].space; }
    std::string mGetScratchBufferPriority(int node, int s) const override { return nodes[node].scratch[s].priority; }
    int mGetModuleStatus(int node) const override { return nodes[node].status; }
    std::string mGetInstanceName(int node) const override { return nodes[node].name; }
    RoutingRecord* mGetRoutingRecord(int node) const override { return nodes[node].record; }
    void mSetRoutingRecord(int node, RoutingRecord* record) override { nodes[node].record = record; }
    bool mViewNode(int node, RouterNodeView* view) const override {
        if (!views) return false;
        const TestNode& n = nodes[node];
        view->kind = n.kind;
        view->inputs = mGetInputCount(node);
        view->outputs = mGetOutputCount(node);
        view->scratchBuffers = mGetNumberOfScratchBuffers(node);
        view->status = n.status;
        view->canAlias = !n.noAlias;
        view->pins = viewPins[node].data();
        view->ends = viewEnds[node].data();
        return true;
    }

private:
    std::vector<std::vector<RouterPinFacts>> viewPins;
    std::vector<std::vector<RouterPinRef>> viewEnds;
    void MakeViews() {
        viewPins.assign(nodes.size(), {});
        viewEnds.assign(nodes.size(), {});
        for (size_t i = 0; i < nodes.size(); ++i) {
            const TestNode& n = nodes[i];
            auto add = [&](int type, const std::vector<RouterPinRef>& wires) {
                viewPins[i].push_back({type, static_cast<int>(viewEnds[i].size()), static_cast<int>(wires.size())});
                viewEnds[i].insert(viewEnds[i].end(), wires.begin(), wires.end());
            };
            for (size_t p = 0; p < n.inTypes.size(); ++p) add(n.inTypes[p], n.inWires[p]);
            for (size_t p = 0; p < n.outTypes.size(); ++p) add(n.outTypes[p], n.outWires[p]);
        }
    }
    int Add(const TestNode& n) {
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }
};

// Runs the routed layout for a few blocks over modelled memory and returns the first fault found
// (empty when none). The memory follows how the framework and the layout C file place buffers: layout
// inputs and outputs paired in order share memory, a mono half lives inside its stereo buffer at its
// offset, every other patch point has its own words. Each module fills its scratch with junk, reads
// its inputs, writes a token per word of each output, and fills its scratch again; every read must see
// the token its wired source wrote in this block, or in the previous block when the source runs later
// (a feedback wire), and zeros where nothing is wired.
std::string RunRouterOracle(const TestGraph& g, int blocks = 3);

// A random layout with cycles, noAlias modules, scratch of every class and mixed pin types.
void BuildRandomGraph(TestGraph& g, std::mt19937& rng, int maxLayoutPins = 4, int maxModules = 25);
