// Routing the widest layout the buffer router accepts: a fan module whose W outputs each run through a
// chain of gains into one mixer that drives the layout output. Reports the routing time, the patch
// points used and the lower bound: the most signals live at once in the run order the router chose.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "designer/ztapp/codegen/router/tests/routertestgraph.h"

namespace {

constexpr int kDepth = 4;

void BuildWide(TestGraph& g, int width) {
    int in = g.AddInput();
    int out = g.AddOutput();
    int fan = g.AddModule("Fan", {PIN_MONO}, std::vector<int>(width, PIN_MONO));
    int mix = g.AddModule("Mix", std::vector<int>(width, PIN_MONO), {PIN_MONO}, {{g.tick}});
    g.Wire(in, 0, fan, 0);
    for (int w = 0; w < width; ++w) {
        int prev = fan, pin = w;
        for (int d = 0; d < kDepth; ++d) {
            int gain = g.AddModule("G" + std::to_string(w) + "_" + std::to_string(d), {PIN_MONO}, {PIN_MONO});
            g.Wire(prev, pin, gain, 0);
            prev = gain;
            pin = 0;
        }
        g.Wire(prev, 0, mix, w);
    }
    g.Wire(mix, 0, out, 0);
}

int UsedPatchPoints() {
    int n = 0;
    while (n < kMaxPatchPoints && g_patchPoints[n].size != 0) ++n;
    return n;
}

// Most signals live at once: a signal lives from the record that writes it to the last record that
// reads it (to the end for a layout output).
int LiveSignalBound(const TestGraph& g) {
    std::map<int, int> position;
    int pos = 0;
    for (RoutingRecord* r = g_runListHead; r; r = r->next, ++pos)
        if (r->recordKind == RECORD_MODULE) position[r->node] = pos;
    std::vector<int> delta(pos + 2, 0);
    for (size_t n = 0; n < g.nodes.size(); ++n) {
        const TestNode& node = g.nodes[n];
        if (node.kind == NODE_LAYOUT_OUTPUT) continue;
        int start = node.kind == NODE_LAYOUT_INPUT ? 0 : position[static_cast<int>(n)];
        for (const auto& wires : node.outWires) {
            if (wires.empty()) continue;
            int end = start;
            for (RouterPinRef t : wires)
                end = std::max(end, g.nodes[t.node].kind == NODE_LAYOUT_OUTPUT ? pos : position[t.node]);
            ++delta[start];
            --delta[end + 1];
        }
    }
    int live = 0, most = 0;
    for (int d : delta) most = std::max(most, live += d);
    return most;
}

int WidestAccepted() {
    int lo = 1, hi = kMaxPatchPoints;   // lo routes; hi does not
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        TestGraph g;
        BuildWide(g, mid);
        (g.Route() == ROUTER_OK ? lo : hi) = mid;
    }
    return lo;
}

void BM_RouteWidestLayout(benchmark::State& state) {
    static const int width = WidestAccepted();
    TestGraph g;
    BuildWide(g, width);
    if (g.Route() != ROUTER_OK) state.SkipWithError("routing failed");
    for (auto _ : state) {
        if (RunRoutingAlgorithm() != ROUTER_OK) state.SkipWithError("routing failed");
        benchmark::DoNotOptimize(g_runListHead);
    }
    state.counters["width"] = width;
    state.counters["modules"] = static_cast<double>(g.modules.size());
    state.counters["buffers_used"] = UsedPatchPoints();
    state.counters["live_bound"] = LiveSignalBound(g);
}

}  // namespace

BENCHMARK(BM_RouteWidestLayout)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
