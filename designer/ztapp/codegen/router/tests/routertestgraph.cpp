// Oracle of the router and random layouts for it.
#include "routertestgraph.h"

#include <algorithm>

#include "platform/services/strutil.h"

namespace {

using zt::StrPrintf;

// Packs who wrote a word and when into one value: Token(2, 1, 0, 5) is 0x30001010005. The +1 on
// node and block keeps a token from ever equalling the zero of untouched memory. The fields stay
// apart while word is below 65536 and block below 255.
uint64_t Token(int node, int pin, int block, int word) {
    return (static_cast<uint64_t>(node + 1) << 40) | (static_cast<uint64_t>(pin) << 24) |
           (static_cast<uint64_t>(block + 1) << 16) | static_cast<uint64_t>(word);
}
// Sets the top 16 bits, which tokens leave clear for node numbers below 2^24 - 1, so scratch junk
// can't pass for a token or for zero.
constexpr uint64_t kJunk = 0xDEAD000000000000ull;

struct Memory {
    const TestGraph& g;
    // One flat store for all buffers. Growing it may move it, which invalidates pointers handed
    // out by At.
    std::vector<uint64_t> words;
    std::vector<long> base;   // per patch point, -1 until placed
    std::string fault;

    explicit Memory(const TestGraph& graph) : g(graph), base(kMaxPatchPoints, -1) {}

    long Alloc(int size) {
        long b = static_cast<long>(words.size());
        words.resize(words.size() + static_cast<size_t>(size), 0);
        return b;
    }

    // The framework's buffers: inputs and outputs paired in order share memory; a stereo buffer
    // paired with monos holds them as its two halves.
    void PlaceLayoutPins() {
        // Patch points 0 to nIn - 1 are the layout inputs, and the outputs follow from nIn.
        const int nIn = static_cast<int>(g.inputs.size()), nOut = static_cast<int>(g.outputs.size());
        const int t = g.tick;
        auto sIn = [&](int i) { return g.nodes[g.inputs[i]].outTypes[0] == PIN_STEREO; };
        auto sOut = [&](int j) { return g.nodes[g.outputs[j]].inTypes[0] == PIN_STEREO; };
        int i = 0, j = 0;
        while (i < nIn && j < nOut) {
            if (sIn(i) == sOut(j)) {
                base[i] = base[nIn + j] = Alloc(sIn(i) ? 2 * t : t);
            } else if (sIn(i)) {
                // With t = 4, one stereo input against two mono outputs takes 8 words at b: the
                // first output sits at b, the second at b + 4. A stereo output in the second place
                // is stepped over and gets its own buffer below.
                long b = Alloc(2 * t);
                base[i] = base[nIn + j] = b;
                if (++j < nOut && !sOut(j)) base[nIn + j] = b + t;
            } else {
                long b = Alloc(2 * t);
                base[i] = base[nIn + j] = b;
                if (++i < nIn && !sIn(i)) base[i] = b + t;
            }
            ++i;
            ++j;
        }
        // Pins left without a partner still have base -1 and get their own memory here.
        for (int k = 0; k < nIn; ++k)
            if (base[k] < 0) base[k] = Alloc(sIn(k) ? 2 * t : t);
        for (int k = 0; k < nOut; ++k)
            if (base[nIn + k] < 0) base[nIn + k] = Alloc(sOut(k) ? 2 * t : t);
    }

    // The layout C file's buffers: a half of a larger buffer lies inside it at its offset.
    long Base(int p) {
        // Once placed, a patch point keeps its base, so the pins set by PlaceLayoutPins are not
        // placed again.
        if (base[p] >= 0) return base[p];
        const PatchPoint& pp = g_patchPoints[p];
        // The larger buffer is placed first, through recursion that ends because each step goes to
        // a strictly larger size. A half at offset 4 in a buffer based at 16 gets 20. Otherwise
        // the size is rounded up to even, so 5 words take 6.
        if (pp.alias1 && pp.alias1->size > pp.size) base[p] = Base(pp.alias1->number) + pp.offset;
        else base[p] = Alloc(pp.size + (pp.size & 1));
        return base[p];
    }

    // Keeps only the first fault, since later ones are often its consequences, and returns ok so
    // that callers can stop early.
    bool Check(bool ok, const std::string& what) {
        if (!ok && fault.empty()) fault = what;
        return ok;
    }

    // Words [0, n) of patch point p, checked to lie inside it.
    uint64_t* At(int p, int n, const std::string& who) {
        // A failed check records the fault and gives a null pointer, which callers must test
        // before touching words.
        if (!Check(p >= 0 && p < kMaxPatchPoints && g_patchPoints[p].size >= n,
                   StrPrintf("%s: patch point %d cannot hold %d words", who.c_str(), p, n)))
            return nullptr;
        return &words[static_cast<size_t>(Base(p))];
    }
};

}  // namespace

// Needs a routed graph: it replays the global run list, copy stack and patch points that routing
// left behind, and compares tokens at every read.
std::string RunRouterOracle(const TestGraph& g, int blocks) {
    Memory mem(g);
    // Must come before any Base call, which would otherwise give the layout pins memory by the
    // ordinary rule and lose the input/output sharing.
    mem.PlaceLayoutPins();
    // Placing every sized patch point now means At no longer grows the store, so the two pointers
    // held during a copy stay valid.
    for (int p = 0; p < kMaxPatchPoints; ++p)
        if (g_patchPoints[p].size > 0) mem.Base(p);
    const int nIn = static_cast<int>(g.inputs.size());
    // Last block in which each node ran, -1 before its first. Readers use it to tell a fresh
    // source from a feedback source.
    std::vector<int> ran(g.nodes.size(), -1);
    std::map<int, int> inputIndex, outputIndex;
    for (int i = 0; i < nIn; ++i) inputIndex[g.inputs[i]] = i;
    for (size_t j = 0; j < g.outputs.size(); ++j) outputIndex[g.outputs[j]] = static_cast<int>(j);
    auto sizeOf = [](int type) { return BufferSizeForPinType(type); };

    for (int b = 0; b < blocks && mem.fault.empty(); ++b) {
        // Inputs are filled before the run list starts and marked as run, so their readers expect
        // this block's tokens.
        for (int i = 0; i < nIn; ++i) {
            int n = g.inputs[i];
            int s = sizeOf(g.nodes[n].outTypes[0]);
            uint64_t* w = mem.At(i, s, "layout input");
            for (int k = 0; w && k < s; ++k) w[k] = Token(n, 0, b, k);
            ran[n] = b;
        }
        int guard = 0;
        for (RoutingRecord* r = g_runListHead; r && mem.fault.empty(); r = r->next) {
            // Bounds a list that loops back on itself, which would otherwise hang the test. The
            // count restarts with each block.
            if (!mem.Check(++guard < 100000, "run list does not end")) break;
            if (r->recordKind == RECORD_COPY) {
                const CopyEntry& e = g_copyStack[r->number];
                if (!mem.Check(&e.record == r, "copy record is not its stack entry")) break;
                // SLOT_ZERO is a marker, not an index, so it is translated to the real zero patch
                // point.
                int src = r->pins[0] == SLOT_ZERO ? g_zeroPatchPoint : r->pins[0];
                int s = sizeOf(e.pinType);
                uint64_t* from = mem.At(src, s, StrPrintf("copy %d source", r->number));
                uint64_t* to = mem.At(r->pins[1], s, StrPrintf("copy %d destination", r->number));
                // Tokens travel unchanged, so a reader behind a chain of copies still sees the
                // name of the original source.
                if (from && to) std::copy(from, from + s, to);
                continue;
            }
            const int n = r->node;
            if (!mem.Check(n >= 0 && n < static_cast<int>(g.nodes.size()) && g.nodes[n].record == r,
                           "run-list record of no node"))
                break;
            const TestNode& node = g.nodes[n];
            if (r->recordKind == RECORD_AUDIO_INPUT_COPY) {
                int i = inputIndex[n];
                int s = sizeOf(node.outTypes[0]);
                // The input is used where it already lies, so there is nothing to move.
                if (r->pins[0] == i) continue;
                uint64_t* from = mem.At(i, s, "audio input copy source");
                uint64_t* to = mem.At(r->pins[0], s, "audio input copy destination");
                if (from && to) std::copy(from, from + s, to);
                continue;
            }
            mem.Check(ran[n] != b, node.name + " runs twice in a block");
            const int nI = static_cast<int>(node.inTypes.size()), nO = static_cast<int>(node.outTypes.size());
            // Run before the reads, it exposes scratch laid over a live input; run after the
            // writes, scratch laid over the module's own outputs.
            auto fillScratch = [&] {
                if (g.subsystem) return;   // parts of a subsystem get no scratch from the router
                for (size_t s = 0; s < node.scratch.size(); ++s) {
                    // A record lists input pins, then outputs, then scratch: with 2 inputs and 1
                    // output, the first scratch is pins[3].
                    int p = r->pins[nI + nO + static_cast<int>(s)];
                    int size = std::max(1, node.scratch[s].size);
                    // The "pm" space decides the class before priority is looked at, so a
                    // low-priority "pm" buffer still expects MEM_PM.
                    int cls = node.scratch[s].space == "pm" ? MEM_PM : node.scratch[s].priority == "low" ? MEM_SLOW : MEM_DATA;
                    uint64_t* w = mem.At(p, size, node.name + " scratch");
                    if (!w) return;
                    mem.Check(g_patchPoints[p].memoryClass == cls, node.name + " scratch of the wrong memory class");
                    for (int k = 0; k < size; ++k) w[k] = kJunk | static_cast<uint64_t>(k);
                }
            };
            auto readInputs = [&] {
                for (int i = 0; i < nI; ++i) {
                    int s = sizeOf(node.inTypes[i]);
                    std::string who = StrPrintf("%s in[%d] block %d", node.name.c_str(), i, b);
                    if (node.inWires[i].empty()) {
                        if (!mem.Check(r->pins[i] == SLOT_ZERO, who + " unwired but not on the zero buffer")) return;
                        // Checking the contents as well as the slot catches a stray write into the
                        // shared zero buffer.
                        uint64_t* w = mem.At(g_zeroPatchPoint, s, who + " zero buffer");
                        for (int k = 0; w && k < s; ++k)
                            if (!mem.Check(w[k] == 0, who + " reads a non-zero zero buffer")) return;
                        continue;
                    }
                    RouterPinRef src = node.inWires[i][0];
                    // In block 2, a source that already ran must show its block 2 token, and one
                    // still to run its block 1 token. In block 0 the latter gives -1, and the
                    // reader expects the zeros the memory started with.
                    int srcBlock = ran[src.node] == b ? b : b - 1;
                    uint64_t* w = mem.At(r->pins[i], s, who);
                    for (int k = 0; w && k < s; ++k) {
                        uint64_t want = srcBlock < 0 ? 0 : Token(src.node, src.pin, srcBlock, k);
                        if (!mem.Check(w[k] == want,
                                       StrPrintf("%s word %d from patch point %d: %llx, wanted %s out[%d] (%llx)",
                                                 who.c_str(), k, r->pins[i], static_cast<unsigned long long>(w[k]),
                                                 g.nodes[src.node].name.c_str(), src.pin,
                                                 static_cast<unsigned long long>(want))))
                            return;
                    }
                }
            };
            // With verify set it only rereads, which reveals outputs that overlap each other or
            // the scratch.
            auto writeOutputs = [&](bool verify) {
                for (int j = 0; j < nO; ++j) {
                    int s = sizeOf(node.outTypes[j]);
                    std::string who = StrPrintf("%s out[%d]", node.name.c_str(), j);
                    uint64_t* w = mem.At(r->pins[nI + j], s, who);
                    for (int k = 0; w && k < s; ++k) {
                        if (!verify) w[k] = Token(n, j, b, k);
                        else if (!mem.Check(w[k] == Token(n, j, b, k), who + " overwritten by its own module")) return;
                    }
                }
            };
            fillScratch();
            // Writing first destroys any input that shares memory with an output, so forbidden
            // sharing shows up as a wrong token. Other modules read first, which permits working
            // in place.
            if (node.noAlias) {
                writeOutputs(false);
                readInputs();
            } else {
                readInputs();
                writeOutputs(false);
            }
            fillScratch();
            writeOutputs(true);
            // Set only after the reads, so a module wired to itself expects its token from the
            // previous block.
            ran[n] = b;
        }
        // After an earlier fault these checks may fail too, but the first message is kept.
        for (int m : g.modules) mem.Check(ran[m] == b, g.nodes[m].name + " is missing from the run list");
        // By now the whole list has run, so an output must hold this block's token, with no
        // allowance for the previous block.
        for (size_t j = 0; j < g.outputs.size() && mem.fault.empty(); ++j) {
            const TestNode& out = g.nodes[g.outputs[j]];
            int s = sizeOf(out.inTypes[0]);
            uint64_t* w = mem.At(nIn + static_cast<int>(j), s, "layout output");
            for (int k = 0; w && k < s; ++k) {
                uint64_t want = out.inWires[0].empty() ? 0 : Token(out.inWires[0][0].node, out.inWires[0][0].pin, b, k);
                if (!mem.Check(w[k] == want, StrPrintf("layout output %zu word %d block %d: %llx, wanted %llx", j, k, b,
                                                       static_cast<unsigned long long>(w[k]),
                                                       static_cast<unsigned long long>(want))))
                    break;
            }
        }
    }
    return mem.fault;
}

// Expects an empty graph. Every choice draws from rng, so adding or reordering draws changes the
// layouts a given seed yields.
void BuildRandomGraph(TestGraph& g, std::mt19937& rng, int maxLayoutPins, int maxModules) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto chance = [&](int percent) { return pick(0, 99) < percent; };
    auto pinType = [&] {
        int r = pick(0, 99);
        // Half mono, a quarter stereo, 10% control, and the remaining 15% spread evenly from
        // PIN_REAL to PIN_HALF_COMPLEX.
        return r < 50 ? PIN_MONO : r < 75 ? PIN_STEREO : r < 85 ? PIN_CONTROL : pick(PIN_REAL, PIN_HALF_COMPLEX);
    };
    g.tick = chance(50) ? 4 : 8;
    g.fft = chance(50) ? 8 : 16;
    int nIn = pick(0, maxLayoutPins), nOut = pick(0, maxLayoutPins), nMod = pick(1, maxModules);
    for (int i = 0; i < nIn; ++i) g.AddInput(chance(30));
    for (int j = 0; j < nOut; ++j) g.AddOutput(chance(30));
    for (int m = 0; m < nMod; ++m) {
        std::vector<int> in(pick(0, 3)), out(pick(0, 3));
        for (int& t : in) t = pinType();
        for (int& t : out) t = pinType();
        std::vector<TestScratch> scratch(pick(0, 2));
        for (TestScratch& s : scratch) {
            // The odd size 5 matches neither tick and exercises the rounding to even.
            const int sizes[] = {1, g.tick, 2 * g.tick, 5};
            s.size = sizes[pick(0, 3)];
            // Roughly 20% "pm", another 20% low priority (a quarter of the other 80%), and 60%
            // with the defaults.
            if (chance(20)) s.space = "pm";
            else if (chance(25)) s.priority = "low";
        }
        g.AddModule("M" + std::to_string(m), in, out, scratch, chance(20), pick(0, 3));
    }
    // Every output pin of the layout, by type, as a source.
    std::vector<std::pair<RouterPinRef, int>> sources;
    for (size_t n = 0; n < g.nodes.size(); ++n)
        for (size_t j = 0; j < g.nodes[n].outTypes.size(); ++j)
            sources.push_back({{static_cast<int>(n), static_cast<int>(j)}, g.nodes[n].outTypes[j]});
    auto wireFrom = [&](int dst, int pin, int type) {
        std::vector<RouterPinRef> fit;
        // Sources of modules later in the list also qualify, which is how cycles arise. A
        // self-wire is offered one time in ten, and never to a noAlias module, whose outputs the
        // oracle writes before reading its inputs.
        for (auto& [ref, t] : sources)
            if (t == type && (ref.node != dst || (!g.nodes[dst].noAlias && chance(10)))) fit.push_back(ref);
        // About 15% of the pins that could be wired stay open, to cover the zero buffer.
        if (fit.empty() || !chance(85)) return;
        RouterPinRef s = fit[pick(0, static_cast<int>(fit.size()) - 1)];
        g.Wire(s.node, s.pin, dst, pin);
    };
    for (int m : g.modules)
        for (size_t i = 0; i < g.nodes[m].inTypes.size(); ++i) wireFrom(m, static_cast<int>(i), g.nodes[m].inTypes[i]);
    for (int o : g.outputs) wireFrom(o, 0, g.nodes[o].inTypes[0]);
    // Varies the connection order the router sees. The input side is untouched, so the oracle's
    // expectations don't change.
    for (TestNode& n : g.nodes)
        for (auto& wires : n.outWires) std::shuffle(wires.begin(), wires.end(), rng);
}
