// Buffer router on small hand-made layouts: each allocation preference, copies, feedback, the zero
// buffer, subsystem mode and the refusals. Every routed fixture is also run through the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "routertestgraph.h"

namespace {

// Shorthand for the pin lists given to AddModule. The three spectrum types without a short name
// are written out where a test needs them.
const int M = PIN_MONO, S = PIN_STEREO, C = PIN_CONTROL, R = PIN_REAL;

// Follows RoutingRecord::next from g_runListHead to the null that ends the list, so an empty list
// gives an empty vector. The entries point at the router's own records, among them those embedded
// in g_copyStack, and must be read before another run rebuilds the list.
std::vector<RoutingRecord*> RunList() {
    std::vector<RoutingRecord*> v;
    for (RoutingRecord* r = g_runListHead; r; r = r->next) v.push_back(r);
    return v;
}

// The run list as text: module names, "copyK" for copy entries, "inK" for audio input copies.
std::string RunOrder() {
    std::string s;
    for (RoutingRecord* r : RunList()) {
        if (!s.empty()) s += ' ';
        // Appended as a C string, so it has to be read before a writer sets it to null, as the
        // record allows.
        if (r->recordKind == RECORD_MODULE) s += r->name;
        else if (r->recordKind == RECORD_COPY) s += "copy" + std::to_string(r->number);
        else s += "in" + std::to_string(r->number);
    }
    return s;
}

// A failed ASSERT_EQ returns from this helper alone: the oracle is then not run on incomplete
// tables, but the calling test goes on to its own checks.
void RouteAndCheck(TestGraph& g) {
    ASSERT_EQ(g.Route(), ROUTER_OK);
    EXPECT_EQ(RunRouterOracle(g), "");
}

// The trace hook is a plain function pointer and can carry no object with it, so the list that
// receives the lines is reached through this pointer. CollectTrace does not test it for null;
// TraceScope sets it before it installs the hook.
std::vector<std::string>* s_trace = nullptr;
void CollectTrace(const char* line) { s_trace->push_back(line); }

// Collects trace lines for as long as it lives. Use one at a time: a second scope would redirect
// the lines to itself, and its end would switch the trace off for the first one too.
struct TraceScope {
    std::vector<std::string> lines;
    TraceScope() {
        s_trace = &lines;
        g_pfnRouterTrace = CollectTrace;
    }
    ~TraceScope() { g_pfnRouterTrace = nullptr; }
    // Compares whole lines, so the text looked for must include the newlines the router puts at
    // its end and sometimes at its start.
    bool Has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
};

}  // namespace

// No layout is routed here: the function needs only the two sizes in the context. Mono 8 and
// stereo 16 follow the tick size, the spectrum types follow the FFT size, and control is one word
// whatever the sizes. The values 7 and -1 lie just outside the pin types and must give 0.
TEST(Router, BufferSizesFollowTickAndFftSize) {
    g_routingContext.tickSize = 8;
    g_routingContext.fftSize = 16;
    const int expected[][2] = {{M, 8}, {S, 16}, {C, 1}, {R, 16}, {PIN_COMPLEX, 32}, {PIN_HALF_REAL, 10},
                               {PIN_HALF_COMPLEX, 18}, {7, 0}, {-1, 0}};
    for (auto [type, size] : expected) EXPECT_EQ(BufferSizeForPinType(type), size) << type;
}

TEST(Router, LayoutInputsAndOutputsPairInPlace) {
    // Patch points are numbered inputs first, then outputs, each in layout order. With one stereo
    // input and two mono outputs the input is 0 and the outputs are 1 and 2; the input names both
    // as aliases, and each output names only the input.
    struct Case {
        std::vector<bool> in, out;
        // Expected (patch point, alias1, alias2) with -1 for none.
        std::vector<std::array<int, 3>> aliases;
    };
    // In the fifth row the inputs are 0 (stereo) and 1 (mono), the outputs 2 (mono), 3 (stereo)
    // and 4 (mono). Input 0 takes only output 2, because the next output is not mono, and input 1
    // pairs with 4, leaving 3 without an alias. In the last row the single mono output goes to the
    // first input.
    const Case cases[] = {
        {{false}, {false}, {{0, 1, -1}, {1, 0, -1}}},
        {{true}, {true}, {{0, 1, -1}, {1, 0, -1}}},
        {{true}, {false, false}, {{0, 1, 2}, {1, 0, -1}, {2, 0, -1}}},
        {{false, false}, {true}, {{0, 2, -1}, {1, 2, -1}, {2, 0, 1}}},
        // A stereo input before a mono and a stereo output: the stereo output is passed over.
        {{true, false}, {false, true, false}, {{0, 2, -1}, {1, 4, -1}, {2, 0, -1}, {3, -1, -1}, {4, 1, -1}}},
        {{false, false}, {false}, {{0, 2, -1}, {1, -1, -1}, {2, 0, -1}}},
    };
    for (const Case& c : cases) {
        TestGraph g;
        for (bool s : c.in) g.AddInput(s);
        for (bool s : c.out) g.AddOutput(s);
        ASSERT_EQ(g.Route(), ROUTER_OK);
        for (auto [p, a1, a2] : c.aliases) {
            const PatchPoint& pp = g_patchPoints[p];
            EXPECT_EQ(pp.alias1 ? pp.alias1->number : -1, a1) << "patch point " << p;
            EXPECT_EQ(pp.alias2 ? pp.alias2->number : -1, a2) << "patch point " << p;
        }
        const int t = g.tick;
        // Patch point 0 is the first input in every case, so its size shows whether the stereo bit
        // reached the router.
        EXPECT_EQ(g_patchPoints[0].size, c.in[0] ? 2 * t : t);
    }
}

// The input is patch point 0 and the output 1, and the two share memory. Writing the output
// directly could destroy input data that is still to be read, so the audio input copy first moves
// the signal to buffer 2 and the deferred copy brings it from 2 to 1 at the end.
TEST(Router, InputWiredStraightToOutputIsCopiedOutOfTheWay) {
    TestGraph g;
    int in = g.AddInput();
    int out = g.AddOutput();
    g.Wire(in, 0, out, 0);
    RouteAndCheck(g);
    EXPECT_EQ(RunOrder(), "in0 copy0");
    EXPECT_EQ(g_audioInputCopyCount, 1);
    EXPECT_EQ(g.Out(in, 0), 2);   // a fresh general buffer
    const CopyEntry& e = g_copyStack[0];
    EXPECT_EQ(e.immediate, 0);
    EXPECT_EQ(e.record.pins[0], 2);
    EXPECT_EQ(e.record.pins[1], 1);
    EXPECT_EQ(g_patchPoints[2].lockCount, 0);   // the deferred copy's hold is released at the end
}

TEST(Router, InputWiredToTwoOutputsIsCopiedToTheSecondFromTheFirst) {
    TestGraph g;
    int in = g.AddInput();
    int out0 = g.AddOutput(), out1 = g.AddOutput();
    // The second output is wired first, so connection order and layout order differ and the copies
    // show which one the router follows. The input is patch point 0 and the outputs are 1 and 2:
    // copy0 fills 2, and copy1 then reads 2 to fill 1, so the two copies may not change places.
    g.Wire(in, 0, out1, 0);
    g.Wire(in, 0, out0, 0);
    RouteAndCheck(g);
    EXPECT_EQ(RunOrder(), "in0 copy0 copy1");
    EXPECT_EQ(g_copyStack[0].record.pins[1], 2);   // the first wire in connection order
    EXPECT_EQ(g_copyStack[1].record.pins[0], 2);
    EXPECT_EQ(g_copyStack[1].record.pins[1], 1);
}

// Both the temporary buffer and the copier must be stereo: a buffer of one tick, or a mono copier,
// would lose the second channel.
TEST(Router, StereoInputWiredToOutputKeepsBothChannels) {
    TestGraph g;
    int in = g.AddInput(true);
    int out = g.AddOutput(true);
    g.Wire(in, 0, out, 0);
    RouteAndCheck(g);
    EXPECT_EQ(g_patchPoints[g.Out(in, 0)].size, 2 * g.tick);
    EXPECT_EQ(g_copyStack[0].pinType, S);
}

TEST(Router, ModuleWritesLayoutOutputDirectlyOrThroughCopies) {
    {   // Nothing else needs the output's memory: written in place.
        TestGraph g;
        int in = g.AddInput(), out = g.AddOutput();
        int gain = g.AddModule("Gain1", {M}, {M});
        g.Wire(in, 0, gain, 0);
        g.Wire(gain, 0, out, 0);
        RouteAndCheck(g);
        // The input is 0 and the output 1, in shared memory. Gain1 is the last reader of 0 and may
        // work in place, so it can write 1 without a copy.
        EXPECT_EQ(g.Out(gain, 0), 1);
        EXPECT_EQ(g_copyCount, 0);
        // Marks the output as holding its final data, so that no later buffer request may take its
        // memory.
        EXPECT_TRUE(g_patchPoints[1].reserved);
    }
    {   // The paired input is still to be read by a meter: a fresh buffer, copied at the end.
        TestGraph g;
        int in = g.AddInput(), out = g.AddOutput();
        int gain = g.AddModule("Gain1", {M}, {M});
        int meter = g.AddModule("Meter1", {M}, {});
        g.Wire(in, 0, gain, 0);
        g.Wire(in, 0, meter, 0);
        g.Wire(gain, 0, out, 0);
        RouteAndCheck(g);
        // Gain1 runs before Meter1. If it wrote 1 it would also overwrite 0, which Meter1 still
        // has to read, so it gets the first general buffer, 2, and the copy waits until both have
        // run.
        EXPECT_EQ(g.Out(gain, 0), 2);
        EXPECT_EQ(RunOrder(), "Gain1 Meter1 copy0");
        EXPECT_EQ(g_copyStack[0].immediate, 0);
    }
    {   // A module that may not work in place reads the output's paired input: copied at once.
        TestGraph g;
        int in = g.AddInput(), out = g.AddOutput();
        int fir = g.AddModule("Fir1", {M}, {M}, {}, true);
        g.Wire(in, 0, fir, 0);
        g.Wire(fir, 0, out, 0);
        RouteAndCheck(g);
        // The buffer must differ from 1 while Fir1 runs, because 1 shares memory with its input 0.
        // Once Fir1 is done nobody reads 0 any more, so the copy need not wait for the end of the
        // list.
        EXPECT_EQ(g.Out(fir, 0), 2);
        EXPECT_EQ(RunOrder(), "Fir1 copy0");
        EXPECT_EQ(g_copyStack[0].immediate, 1);
        EXPECT_EQ(g_copyStack[0].record.pins[1], 1);
    }
}

// B feeds A, which runs before it, so A reads what B wrote in the previous block. That value has
// to survive between blocks, which the output's own memory cannot promise; B therefore writes
// static buffer 2, the first number after the two layout pins, and a copy takes the signal to the
// output.
TEST(Router, FeedbackCycleDrivingLayoutOutput) {
    // In0 -> A -> B, B -> A (second input) and B -> Out0.
    TestGraph g;
    int in = g.AddInput(), out = g.AddOutput();
    int a = g.AddModule("A", {M, M}, {M});
    int b = g.AddModule("B", {M}, {M});
    g.Wire(in, 0, a, 0);
    g.Wire(a, 0, b, 0);
    g.Wire(b, 0, a, 1);
    g.Wire(b, 0, out, 0);
    RouteAndCheck(g);
    EXPECT_EQ(g_staticBufferCount, 1);
    EXPECT_EQ(g_patchPoints[2].kind, PP_STATIC);
    EXPECT_EQ(g.Out(b, 0), 2);
    EXPECT_EQ(g.In(a, 1), 2);
    EXPECT_EQ(RunOrder(), "A B copy0");
    EXPECT_EQ(g_copyStack[0].immediate, 1);
    EXPECT_GT(g_patchPoints[2].lockCount, 0);   // never free for another signal
}

// In the first layout C is reached from A both directly and through B. Paths that meet again are
// not a cycle, so no wire needs a buffer that outlives the block.
TEST(Router, StaticBuffersOnlyForCycles) {
    TestGraph g;
    int in = g.AddInput();
    int a = g.AddModule("A", {M}, {M, M});
    int b = g.AddModule("B", {M}, {M});
    int c = g.AddModule("C", {M, M}, {});
    g.Wire(in, 0, a, 0);
    g.Wire(a, 0, b, 0);
    g.Wire(a, 1, c, 1);
    g.Wire(b, 0, c, 0);
    RouteAndCheck(g);
    EXPECT_EQ(g_staticBufferCount, 0);

    // Two cycles through one module: one static buffer per closing output pin, right after the layout pins.
    TestGraph h;
    // The layout pins take 0 and 1, so the static buffers are 2 and 3. They belong to the outputs
    // of Y and Z, which close the cycles; X's output is read later in the same block and needs
    // none. Which of the two gets 2 is left open.
    int hin = h.AddInput();
    int hout = h.AddOutput();
    int x = h.AddModule("X", {M, M, M}, {M});
    int y = h.AddModule("Y", {M}, {M});
    int z = h.AddModule("Z", {M}, {M});
    h.Wire(hin, 0, x, 0);
    h.Wire(x, 0, y, 0);
    h.Wire(x, 0, z, 0);
    h.Wire(y, 0, x, 1);
    h.Wire(z, 0, x, 2);
    h.Wire(z, 0, hout, 0);
    RouteAndCheck(h);
    EXPECT_EQ(g_staticBufferCount, 2);
    EXPECT_EQ(g_patchPoints[2].kind, PP_STATIC);
    EXPECT_EQ(g_patchPoints[3].kind, PP_STATIC);
}

TEST(Router, LongChainsRouteAsDeepAsMemoryAllows) {
    // In0 -> G0 -> ... -> G9999 -> Out0, and G9999 back into G0: the walk and the feedback pass both
    // follow the whole chain.
    TestGraph g;
    // Far more modules than the 1024 patch points, so the chain also fits only if buffers are used
    // again along the way.
    constexpr int kChain = 10000;
    int in = g.AddInput(), out = g.AddOutput();
    std::vector<int> chain;
    for (int i = 0; i < kChain; ++i) chain.push_back(g.AddModule("G" + std::to_string(i), i == 0 ? std::vector<int>{M, M} : std::vector<int>{M}, {M}));
    g.Wire(in, 0, chain[0], 0);
    for (int i = 1; i < kChain; ++i) g.Wire(chain[i - 1], 0, chain[i], 0);
    g.Wire(chain.back(), 0, chain[0], 1);
    g.Wire(chain.back(), 0, out, 0);
    ASSERT_EQ(g.Route(), ROUTER_OK);
    std::vector<RoutingRecord*> list = RunList();
    // At least, not exactly, since copy entries stand in the same list. It is an ASSERT because
    // the loop below indexes the first kChain elements.
    ASSERT_GE(list.size(), size_t{kChain});
    for (int i = 0; i < kChain; ++i) ASSERT_STREQ(list[i]->name, ("G" + std::to_string(i)).c_str());
    EXPECT_EQ(g_staticBufferCount, 1);
    // The reader at the head and the writer at the tail must name the same buffer, or the feedback
    // signal would be lost.
    EXPECT_EQ(g.In(chain[0], 1), g.Out(chain.back(), 0));
    EXPECT_EQ(g_patchPoints[g.In(chain[0], 1)].kind, PP_STATIC);
}

TEST(Router, OneOutputPinToTwoLayoutOutputs) {
    TraceScope trace;
    TestGraph g;
    int in = g.AddInput(), out0 = g.AddOutput(), out1 = g.AddOutput();
    int gain = g.AddModule("Gain1", {M}, {M});
    g.Wire(in, 0, gain, 0);
    g.Wire(gain, 0, out0, 0);
    g.Wire(gain, 0, out1, 0);
    RouteAndCheck(g);
    // The input is 0 and the outputs are 1 and 2. Gain1 writes 1 in place, and the second output
    // is filled from 1 by a copy; the trace line names these patch point numbers.
    EXPECT_EQ(g.Out(gain, 0), 1);
    EXPECT_EQ(RunOrder(), "Gain1 copy0");
    EXPECT_TRUE(trace.Has("Copying output pin 1 to output pin 2\n"));
    // The copy reads a layout output's own buffer, so there is no hold on a general buffer to
    // release.
    EXPECT_EQ(g_copyStack[0].source, nullptr);
}

// With no inputs the outputs are patch points 0 and 1, and the zero buffer gets 2. It is sized for
// the largest request, the stereo output's two ticks, and serves the mono output as well.
TEST(Router, UnwiredOutputsAreClearedFromTheZeroBuffer) {
    TraceScope trace;
    TestGraph g;
    g.AddOutput(false);
    g.AddOutput(true);
    RouteAndCheck(g);
    ASSERT_EQ(g_copyCount, 2);
    EXPECT_EQ(g_copyStack[0].record.pins[0], SLOT_ZERO);
    EXPECT_EQ(g_copyStack[0].pinType, M);
    EXPECT_EQ(g_copyStack[1].pinType, S);   // the whole stereo buffer is cleared
    EXPECT_EQ(g_zeroBufferSize, 2 * g.tick);
    EXPECT_EQ(g_zeroPatchPoint, 2);
    EXPECT_TRUE(trace.Has("Clearing output pin 0\n"));
    EXPECT_TRUE(trace.Has("Allocating zero patch point.\n"));
}

TEST(Router, UnconnectedInputsReadTheZeroBuffer) {
    TestGraph g;
    int u = g.AddModule("U", {M, C, R}, {M});
    RouteAndCheck(g);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.In(u, i), SLOT_ZERO);
    // One bit per pin type that some unconnected input needs: bits 0, 2 and 3 here, which make 13.
    // The second layout leaves all seven types open and sets bits 0 to 6.
    EXPECT_EQ(g_unconnectedPinTypeMask, (1u << M) | (1u << C) | (1u << R));
    EXPECT_EQ(g_zeroBufferSize, g.fft);   // the largest need
    EXPECT_EQ(g_zeroPatchPoint, 1);       // handed out last
    EXPECT_EQ(g.Out(u, 0), 0);

    TestGraph all;
    all.AddModule("All", {M, S, C, R, PIN_COMPLEX, PIN_HALF_REAL, PIN_HALF_COMPLEX}, {});
    RouteAndCheck(all);
    EXPECT_EQ(g_unconnectedPinTypeMask, 0x7Fu);
    EXPECT_EQ(g_zeroBufferSize, 2 * all.fft);

    // Every input is wired and there is no layout output to clear, so no zero buffer is made and
    // its patch point keeps the marker SLOT_ZERO.
    TestGraph none;
    int src = none.AddModule("Src", {}, {M});
    int snk = none.AddModule("Snk", {M}, {});
    none.Wire(src, 0, snk, 0);
    RouteAndCheck(none);
    EXPECT_EQ(g_zeroBufferSize, 0);
    EXPECT_EQ(g_zeroPatchPoint, SLOT_ZERO);
}

// Mix waits for one visit per wire, not per source module. The first wire leaves one visit pending
// and the second lets it run; counting modules would run it too early or twice.
TEST(Router, ModuleFedTwiceByOnePinRunsOnceAfterTheSecondWire) {
    TestGraph g;
    int src = g.AddModule("Src", {}, {M});
    int mix = g.AddModule("Mix", {M, M}, {M});
    g.Wire(src, 0, mix, 0);
    g.Wire(src, 0, mix, 1);
    RouteAndCheck(g);
    EXPECT_EQ(RunOrder(), "Src Mix");
    EXPECT_EQ(g.In(mix, 0), g.Out(src, 0));
    EXPECT_EQ(g.In(mix, 1), g.Out(src, 0));
    EXPECT_EQ(g_pendingVisitTotal, 0);
}

TEST(Router, PendingModulesRunOnceTheirLastInputArrives) {
    // Later in the model order than its reader, the source makes the reader wait.
    TestGraph g;
    // The walk from the input reaches Sum with one of its two wires served, so Sum is set aside.
    // It enters the run list only when Osc delivers the second.
    int in = g.AddInput();
    int sum = g.AddModule("Sum", {M, M}, {});
    int osc = g.AddModule("Osc", {}, {M});
    g.Wire(in, 0, sum, 0);
    g.Wire(osc, 0, sum, 1);
    RouteAndCheck(g);
    EXPECT_EQ(RunOrder(), "Osc Sum");
}

TEST(Router, StereoAndMonoShareMemory) {
    {   // A stereo output over two free neighbouring monos.
        TestGraph g;
        int src = g.AddModule("Src", {}, {M, M});
        int join = g.AddModule("Join", {M, M}, {S});
        int snk = g.AddModule("Snk", {S}, {});
        g.Wire(src, 0, join, 0);
        g.Wire(src, 1, join, 1);
        g.Wire(join, 0, snk, 0);
        RouteAndCheck(g);
        // Without layout pins the numbers start at 0: Src writes 0 and 1, and the stereo output
        // becomes 2, laid over both. The mono at 1 records its place as an offset of one tick into
        // that stereo buffer.
        ASSERT_EQ(g.Out(join, 0), 2);
        EXPECT_EQ(g_patchPoints[2].alias1, &g_patchPoints[0]);
        EXPECT_EQ(g_patchPoints[2].alias2, &g_patchPoints[1]);
        EXPECT_EQ(g_patchPoints[1].alias1, &g_patchPoints[2]);
        EXPECT_EQ(g_patchPoints[1].offset, g.tick);
    }
    {   // The same module that may not work in place gets a stereo buffer of its own.
        TestGraph g;
        int src = g.AddModule("Src", {}, {M, M});
        int join = g.AddModule("Join", {M, M}, {S}, {}, true);
        g.Wire(src, 0, join, 0);
        g.Wire(src, 1, join, 1);
        RouteAndCheck(g);
        // Join's inputs 0 and 1 may not be overwritten while it runs, so they cannot be joined
        // under its output. Number 2 is the same as above, but without an alias it has memory of
        // its own.
        EXPECT_EQ(g.Out(join, 0), 2);
        EXPECT_EQ(g_patchPoints[2].alias1, nullptr);
    }
    {   // Monos of different memory classes never make a stereo buffer.
        TestGraph g;
        // With a tick of 4 a mono buffer has as many words as the 4-word scratch, so it is only
        // the memory class that keeps 0 and 1 from being joined.
        g.tick = 4;
        g.AddModule("A", {}, {M});               // output 0, free again at once
        g.AddModule("B", {}, {}, {{4, "pm"}});   // program-memory scratch 1
        int c = g.AddModule("C", {}, {S});
        RouteAndCheck(g);
        EXPECT_EQ(g_patchPoints[1].memoryClass, MEM_PM);
        EXPECT_EQ(g.Out(c, 0), 2);
        EXPECT_EQ(g_patchPoints[2].alias1, nullptr);
    }
    {   // A mono takes half of a free stereo buffer; the other half stays free.
        TestGraph g;
        int src = g.AddModule("Src", {}, {S});
        int split = g.AddModule("Split", {S}, {M});
        int snk = g.AddModule("Snk", {M}, {});
        g.Wire(src, 0, split, 0);
        g.Wire(split, 0, snk, 0);
        RouteAndCheck(g);
        // The stereo buffer is 0. Splitting it makes patch points for both halves at once, 1 for
        // Split's output and 2 for the other half, which carries no hold and can serve a later
        // mono.
        ASSERT_EQ(g.Out(split, 0), 1);
        EXPECT_EQ(g_patchPoints[1].alias1, &g_patchPoints[0]);
        EXPECT_EQ(g_patchPoints[2].alias1, &g_patchPoints[0]);
        EXPECT_EQ(g_patchPoints[2].offset, g.tick);
        EXPECT_EQ(g_patchPoints[2].lockCount, 0);
    }
}

TEST(Router, ScratchByClassAndBestFit) {
    // Both outputs of A are unread and so free again: 0 is stereo with two ticks of words, 1 is
    // mono with one tick. The scratch buffers are given out before P's own output, which is why
    // the numbers run 1, 2, 3 and then 4.
    TestGraph g;
    int a = g.AddModule("A", {}, {S, M});
    int p = g.AddModule("P", {}, {M}, {{6, "dm", "high"}, {4, "pm", "high"}, {4, "dm", "low"}});
    (void)a;
    RouteAndCheck(g);
    EXPECT_EQ(g.Scratch(p, 0), 1);   // the smallest free data buffer that fits
    EXPECT_EQ(g.Scratch(p, 1), 2);
    EXPECT_EQ(g_patchPoints[2].memoryClass, MEM_PM);
    // A low priority request in data memory is placed in the slow class, so it cannot take a free
    // buffer of the fast data class even where the size fits.
    EXPECT_EQ(g.Scratch(p, 2), 3);
    EXPECT_EQ(g_patchPoints[3].memoryClass, MEM_SLOW);
    EXPECT_EQ(g.Out(p, 0), 4);       // never the module's own scratch: half of the free stereo
    EXPECT_EQ(g_patchPoints[4].alias1, &g_patchPoints[0]);
}

TEST(Router, PinMapsHoldWhatTheirNodeHasAfterTheDefaultPresets) {
    // A DEFAULT preset that gives a module two scratch buffers more, as a variable-driven count can.
    struct MoreScratch : IRouterPreset {
        TestGraph* g;
        int node;
        MoreScratch(TestGraph* graph, int n) : g(graph), node(n) {}
        bool mIsDefault() const override { return true; }
        void mCheckDefaultConflicts(IRouterPreset*) override {}
        // Each run applies the preset once more, so the scratch count goes from 1 to 3 and then to
        // 5. The records are allocated before the presets are applied; a pin map sized at
        // allocation would be two slots short.
        void mApply(bool, bool) override { g->nodes[node].scratch.resize(g->nodes[node].scratch.size() + 2, {4}); }
    };
    TestGraph g;
    int in = g.AddInput();
    int p = g.AddModule("P", {M}, {M}, {{4}});
    int out = g.AddOutput();
    g.Wire(in, 0, p, 0);
    g.Wire(p, 0, out, 0);
    MoreScratch grow(&g, p);
    for (int run = 0; run < 2; ++run) {   // the second run reuses the records of the first
        // The reset empties the node lists, so the context has to be filled after it and before
        // the records are allocated from those lists.
        ResetRoutingState();
        g_routingContext.graph = &g;
        g_routingContext.inputs = g.inputs;
        g_routingContext.outputs = g.outputs;
        g_routingContext.modules = g.modules;
        g_routingContext.tickSize = g.tick;
        g_routingContext.presets = {&grow};
        ASSERT_TRUE(AllocateRoutingRecords());
        ASSERT_EQ(RunRoutingAlgorithm(), ROUTER_OK);
        const RoutingRecord& r = g.Rec(p);
        // One input, one output and the scratch buffers: 5 slots in the first run, 7 in the
        // second.
        const int slots = 2 + static_cast<int>(g.nodes[p].scratch.size());
        EXPECT_EQ(r.slotCount, slots);
        for (int s = 0; s < slots; ++s) EXPECT_GE(r.pins[s], 0) << "run " << run << " slot " << s;
        EXPECT_EQ(r.pins[slots], SLOT_UNASSIGNED);   // the end marker the writers' slot count stops at
        EXPECT_EQ(g.Rec(in).slotCount, 1);
        EXPECT_EQ(g.Rec(out).slotCount, 1);
    }
    EXPECT_EQ(g.nodes[p].scratch.size(), 5u);
    // ResetRoutingState keeps the presets, and this one is a local object, so its pointer must not
    // stay in the global context.
    g_routingContext.presets.clear();
}

// Records given back by one layout are taken again by the next, each with a pin map sized for its
// new node: no slot count, end marker, name or status carried over from the node it had before.
TEST(Router, RecordsOfAnEarlierLayoutServeTheNextAsNew) {
    // Kept only to compare addresses. What the records held belongs to the earlier layout and is
    // not read through these pointers.
    std::vector<const RoutingRecord*> earlier;
    {
        TestGraph big;
        int in = big.AddInput();
        int wide = big.AddModule("Wide", {M, M}, {M, M}, {{4}, {4}, {4}, {4}});
        int out = big.AddOutput();
        big.Wire(in, 0, wide, 0);
        big.Wire(wide, 0, out, 0);
        // Eight slots and a status of 2 differ from what the next layout expects, so any value
        // left over in a reused record would show up below.
        big.nodes[wide].status = 2;
        RouteAndCheck(big);
        ASSERT_EQ(big.Rec(wide).slotCount, 8);
        for (int n : {in, wide, out}) earlier.push_back(&big.Rec(n));
    }   // gives its records back
    TestGraph g;
    int in = g.AddInput();
    int gain = g.AddModule("Gain", {M}, {M});
    int out = g.AddOutput();
    g.Wire(in, 0, gain, 0);
    g.Wire(gain, 0, out, 0);
    RouteAndCheck(g);
    int reused = 0;
    for (int n : {in, gain, out}) {
        const RoutingRecord& r = g.Rec(n);
        reused += std::find(earlier.begin(), earlier.end(), &r) != earlier.end();
        EXPECT_EQ(r.slotCount, n == gain ? 2 : 1) << n;
        EXPECT_EQ(r.pins[r.slotCount], SLOT_UNASSIGNED) << n;
        EXPECT_EQ(r.node, n);
    }
    // All three records must come from the earlier layout; otherwise the checks above would only
    // have seen fresh ones.
    EXPECT_EQ(reused, 3);
    EXPECT_EQ(g.Rec(gain).status, 1);
    EXPECT_STREQ(g.Rec(gain).name, "Gain");
    EXPECT_EQ(RunOrder(), "Gain");
}

// The stereo input is 0 and the mono outputs 1 and 2 are its two halves. Writing either output
// directly would overwrite input that Split may still be reading, so both signals go to other
// buffers and are copied after it.
TEST(Router, NoAliasModuleNeverWritesOverItsInputs) {
    TestGraph g;
    int in = g.AddInput(true);
    int o0 = g.AddOutput(), o1 = g.AddOutput();
    int split = g.AddModule("Split", {S}, {M, M}, {}, true);
    g.Wire(in, 0, split, 0);
    g.Wire(split, 0, o0, 0);
    g.Wire(split, 1, o1, 0);
    RouteAndCheck(g);
    for (int j = 0; j < 2; ++j) {
        int v = g.Out(split, j);
        EXPECT_NE(v, 0);
        EXPECT_NE(v, 1);   // halves of the stereo input
        EXPECT_NE(v, 2);
    }
    EXPECT_EQ(RunOrder(), "Split copy0 copy1");
}

TEST(Router, SubsystemModeKeepsLayoutPinsAndScratchOut) {
    // Returns the nodes of Gain1 and Ster; the module at index 1 is Fft. Eat reads the spectrum
    // before Ster runs, so that buffer is free by the time Ster needs one.
    auto build = [](TestGraph& g, int subsystem) {
        g.subsystem = subsystem;
        int in = g.AddInput(), out = g.AddOutput();
        int gain = g.AddModule("Gain1", {M}, {M}, {{8}});
        int fft = g.AddModule("Fft", {}, {R});
        int eat = g.AddModule("Eat", {R}, {});
        int ster = g.AddModule("Ster", {}, {S});
        g.Wire(in, 0, gain, 0);
        g.Wire(gain, 0, out, 0);
        g.Wire(fft, 0, eat, 0);
        return std::array<int, 2>{gain, ster};
    };
    TestGraph normal;
    auto [ng, ns] = build(normal, 0);
    RouteAndCheck(normal);
    EXPECT_EQ(normal.Out(ng, 0), 1);
    // Outside subsystem mode a free buffer is matched by size, so a stereo signal may take over a
    // spectrum buffer of equal length.
    EXPECT_EQ(normal.Out(ns, 0), normal.Out(normal.modules[1], 0));   // the free real spectrum has the stereo size

    TestGraph sub;
    auto [sg, ss] = build(sub, 1);
    ASSERT_EQ(sub.Route(), ROUTER_OK);
    // Patch points 0 and 1 are the layout pins, so 2 is the lowest number that is not one of them.
    EXPECT_GE(sub.Out(sg, 0), 2);
    EXPECT_EQ(sub.Scratch(sg, 0), SLOT_UNASSIGNED);
    EXPECT_NE(sub.Out(ss, 0), sub.Out(sub.modules[1], 0));   // matched by pin type
}

TEST(Router, RunListRecordsCarryNamesAndStatus) {
    TestGraph g;
    int in = g.AddInput();
    int a = g.AddModule("Gain1", {M}, {M}, {}, false, 3);
    g.Wire(in, 0, a, 0);
    RouteAndCheck(g);
    const RoutingRecord& r = g.Rec(a);
    EXPECT_EQ(r.recordKind, RECORD_MODULE);
    EXPECT_STREQ(r.name, "Gain1");
    EXPECT_EQ(r.status, 3);
    // Masked, because other visit bits may be set as well.
    EXPECT_EQ(r.visitBits & VISIT_WALKED, VISIT_WALKED);
}

TEST(Router, DefaultPresetsAreAppliedFirstInOrder) {
    struct Preset : IRouterPreset {
        std::string name;
        bool isDefault;
        std::vector<std::string>* log;
        Preset(std::string n, bool d, std::vector<std::string>* l) : name(std::move(n)), isDefault(d), log(l) {}
        bool mIsDefault() const override { return isDefault; }
        void mCheckDefaultConflicts(IRouterPreset* later) override {
            // The cast holds because every preset in this test's context is a Preset.
            log->push_back(name + " vs " + static_cast<Preset*>(later)->name);
        }
        void mApply(bool updateUi, bool previous) override {
            log->push_back("apply " + name + (updateUi ? " ui" : "") + (previous ? " prev" : ""));
        }
    };
    std::vector<std::string> log;
    Preset p1("D1", true, &log), p2("Live", false, &log), p3("D2", true, &log);
    TestGraph g;
    g.AddModule("Gain1", {}, {M});
    ResetRoutingState();
    // A fresh context also drops what ResetRoutingState keeps, such as presets and sizes set by an
    // earlier test.
    g_routingContext = RoutingContext{};
    g_routingContext.graph = &g;
    g_routingContext.modules = g.modules;
    g_routingContext.tickSize = 8;
    g_routingContext.presets = {&p1, &p2, &p3};
    ASSERT_TRUE(AllocateRoutingRecords());
    ASSERT_EQ(RunRoutingAlgorithm(), ROUTER_OK);
    // The conflict check comes before either preset is applied. The one that is not DEFAULT is
    // neither compared nor applied, although it stands between the other two.
    EXPECT_EQ(log, (std::vector<std::string>{"D1 vs D2", "apply D1 ui", "apply D2 ui"}));
    // Has to happen while the graph still exists, since it clears the record pointers held in the
    // nodes.
    FreeRoutingRecords();
    g_routingContext.presets.clear();
}

TEST(Router, TraceFollowsTheWalk) {
    TraceScope trace;
    TestGraph g;
    int in = g.AddInput();
    int gain = g.AddModule("Gain1", {M}, {M});
    g.Wire(in, 0, gain, 0);
    RouteAndCheck(g);
    EXPECT_TRUE(trace.Has("VisitModule MIn0\n"));
    EXPECT_TRUE(trace.Has("\nVisitModule Gain1 input 0 with patchpoint 0\n"));
    EXPECT_TRUE(trace.Has("Gain1 in[0]=0\n"));
    EXPECT_TRUE(trace.Has("MIn0 has pre-allocated audio input 0\n"));
    // This pass is traced even when no allocation has failed.
    EXPECT_TRUE(trace.Has("Handling allocation failures.\n"));
}

TEST(Router, BrokenLayoutsAreRefusedAndTheNextRunIsClean) {
    struct Case {
        const char* what;
        std::function<void(TestGraph&)> build;
        int code;
    };
    // The sizes lie just past the limits: 1100 outputs against 1024 patch points, and 3000 + 73
    // pins or 3072 pins plus one scratch buffer, both 3073, against 3072 slots. A tick of 1 << 30
    // doubled for a stereo buffer would be 2^31, one more than int32_t holds.
    const Case cases[] = {
        {"more outputs than patch points",
         [](TestGraph& g) { g.AddModule("Wide", {}, std::vector<int>(1100, M)); }, ROUTER_E_PATCHPOINTS_FULL},
        {"more pins than slots",
         [](TestGraph& g) { g.AddModule("Huge", std::vector<int>(3000, M), std::vector<int>(73, M)); },
         ROUTER_E_TOO_MANY_SLOTS},
        {"pins and scratch beyond the slots",
         [](TestGraph& g) { g.AddModule("Huge", std::vector<int>(3072, M), {}, {{1}}); }, ROUTER_E_TOO_MANY_SLOTS},
        {"wire between types",
         [](TestGraph& g) {
             int in = g.AddInput();
             int st = g.AddModule("St", {S}, {});
             g.Wire(in, 0, st, 0);
         },
         ROUTER_E_WIRE_TYPE},
        {"unknown pin type", [](TestGraph& g) { g.AddModule("Odd", {}, {9}); }, ROUTER_E_WIRE_TYPE},
        {"layout output missing from the list",
         [](TestGraph& g) {
             // The node stays in the graph and only leaves the context's list, so a wire reaches a
             // layout pin that has no patch point.
             int out = g.AddOutput();
             g.outputs.clear();
             int src = g.AddModule("Src", {}, {M});
             g.Wire(src, 0, out, 0);
         },
         ROUTER_E_LAYOUT_PIN},
        {"two wires into one input",
         [](TestGraph& g) {
             int a = g.AddModule("A", {}, {M});
             int b = g.AddModule("B", {}, {M});
             int c = g.AddModule("C", {M}, {});
             g.Wire(a, 0, c, 0);
             g.Wire(b, 0, c, 0);
         },
         ROUTER_E_BAD_WIRE},
        {"far pin index beyond the inputs",
         [](TestGraph& g) {
             // Written straight into the wire list so that one end can name input 4 of a module
             // that has a single input.
             int a = g.AddModule("A", {}, {M});
             int c = g.AddModule("C", {M}, {});
             g.nodes[a].outWires[0].push_back({c, 4});
         },
         ROUTER_E_BAD_WIRE},
        {"module that may not alias wired to itself",
         [](TestGraph& g) {
             // The module would have to read and write the same feedback buffer in one call, which
             // is just what it may not do.
             int a = g.AddModule("A", {M}, {M}, {}, true);
             g.Wire(a, 0, a, 0);
         },
         ROUTER_E_BAD_WIRE},
        {"input wired from nothing that runs",
         [](TestGraph& g) {
             // Only the input end knows of this wire. C waits for a visit, but the walk follows
             // output wires and A has none leading to it.
             int a = g.AddModule("A", {}, {M});
             int c = g.AddModule("C", {M}, {});
             g.nodes[c].inWires[0].push_back({a, 0});
         },
         ROUTER_E_PENDING_VISITS},
        {"no tick size", [](TestGraph& g) { g.tick = 0; }, ROUTER_E_CONTEXT},
        {"module listed twice",
         [](TestGraph& g) {
             // The node gets one record for its two places in the list, and the run refuses the
             // context.
             int a = g.AddModule("A", {}, {M});
             g.modules.push_back(a);
         },
         ROUTER_E_CONTEXT},
        {"tick size that would wrap", [](TestGraph& g) { g.tick = 1 << 30; }, ROUTER_E_CONTEXT},
        {"more layout pins than patch points",
         [](TestGraph& g) {
             // 600 inputs and 600 outputs need 1200 patch points before any module is routed.
             for (int i = 0; i < 600; ++i) g.AddInput(), g.AddOutput();
         },
         ROUTER_E_PATCHPOINTS_FULL},
    };
    for (const Case& c : cases) {
        // Each fault is tried with both ways of reading the graph, node by node and question by
        // question, which must give the same code.
        for (bool views : {false, true}) {
            TestGraph bad;
            bad.views = views;
            c.build(bad);
            EXPECT_EQ(bad.Route(), c.code) << c.what << (views ? " (nodes read whole)" : "");
        }
        // The tables are global, so a sound layout is routed after each refusal to show that
        // nothing of the broken one remains.
        TestGraph good;
        int in = good.AddInput(), out = good.AddOutput();
        int gain = good.AddModule("Gain1", {M}, {M});
        good.Wire(in, 0, gain, 0);
        good.Wire(gain, 0, out, 0);
        RouteAndCheck(good);
        EXPECT_EQ(RunOrder(), "Gain1") << "after " << c.what;
    }
}

TEST(Router, AModuleWiredToItselfReadsThePreviousBlock) {
    TestGraph g;
    int in = g.AddInput(), out = g.AddOutput();
    // This module may work in place, so it can read and write its own static buffer; the same
    // wiring on one that may not is refused.
    int acc = g.AddModule("Acc", {M, M}, {M});
    g.Wire(in, 0, acc, 0);
    g.Wire(acc, 0, acc, 1);
    g.Wire(acc, 0, out, 0);
    RouteAndCheck(g);
    EXPECT_EQ(g.In(acc, 1), 2);
    EXPECT_EQ(g_patchPoints[2].kind, PP_STATIC);
}

// The inputs are 0 and 1, the stereo output over them is 2 and the feedback buffer is 3. Right
// after X, copy0 writes 3 to 2 and so overwrites 0 and 1. If X's second output had been placed
// there, Y, which runs after the copy, would read the wrong signal.
TEST(Router, InPlaceNeverOverlapsAnOutputWrittenByAnEarlierPin) {
    // Two mono inputs share their memory with a stereo output. The module's feedback output reaches that
    // output through an immediate copy; neither input buffer may then take the module's next output.
    TestGraph g;
    int in0 = g.AddInput(), in1 = g.AddInput(), out = g.AddOutput(true);
    int x = g.AddModule("X", {M, M, S}, {S, M});
    int y = g.AddModule("Y", {M}, {});
    g.Wire(in0, 0, x, 0);
    g.Wire(in1, 0, x, 1);
    g.Wire(x, 0, out, 0);
    g.Wire(x, 0, x, 2);
    g.Wire(x, 1, y, 0);
    RouteAndCheck(g);
    EXPECT_EQ(g.Out(x, 0), 3);   // its static buffer
    EXPECT_EQ(RunOrder(), "X copy0 Y");
    EXPECT_GT(g.Out(x, 1), 3);
}
