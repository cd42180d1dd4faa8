// Buffer router: patch-point table, holds, the feedback pass, the walk, buffer allocation by
// preference, copies and the final output pass.
#include "ztapp/codegen/router/cgrouter.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

RoutingContext g_routingContext;
PatchPoint g_patchPoints[kMaxPatchPoints];
CopyEntry g_copyStack[kMaxCopyEntries];
int g_copyCount = 0;
int g_zeroBufferSize = 0;
int g_zeroPatchPoint = SLOT_ZERO;
uint32_t g_unconnectedPinTypeMask = 0;
RoutingRecord* g_runListHead = nullptr;
RoutingRecord* g_runListTail = nullptr;
int g_audioInputCopyCount = 0;
int g_staticBufferCount = 0;
int g_pendingVisitTotal = 0;
void (*g_pfnRouterTrace)(const char* line) = nullptr;

namespace {

int s_error = 0;
std::vector<int> s_inputIndex;    // node -> index among the layout inputs, or -1
std::vector<int> s_outputIndex;   // node -> index among the layout outputs, or -1
std::vector<char> s_inContext;    // node -> listed as a module of the layout

// What the walk asks of every listed node, read once from the graph while the layout is checked, so
// that each question costs an index instead of a call into the graph. Unlisted nodes keep zero
// counts and no record; the check turns away every wire that reaches one.
struct NodeFacts {
    RoutingRecord* rec = nullptr;
    int kind = -1;
    int nIn = 0, nOut = 0;
    int scratch = 0;       // scratch buffers of a module
    int firstPin = 0;      // its inputs' first entry in s_pins, then its outputs
    int status = 0;        // module status
    bool canAlias = false;
};
// A pin's type and wires; an output's far ends are in s_ends from firstEnd.
struct PinFacts {
    int type = 0;
    int wires = 0;
    int firstEnd = 0;
};
std::vector<NodeFacts> s_nodes;
// The instance name of each module the run set up, by node: the text its record's name points at,
// kept for later runs (a deque, so that growing it moves no name a record still points at).
std::deque<std::string> s_names;
std::vector<PinFacts> s_pins;
std::vector<RouterPinRef> s_ends;

void Fail(int code) {
    if (s_error == 0) s_error = code;
}

__attribute__((format(printf, 1, 2))) void TraceLine(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    g_pfnRouterTrace(line);
}

// Arguments are only evaluated while a trace is wanted.
#define TRACE(...)                                  \
    do {                                            \
        if (g_pfnRouterTrace) TraceLine(__VA_ARGS__); \
    } while (0)

IRouterGraph& G() { return *g_routingContext.graph; }
int NIn() { return static_cast<int>(g_routingContext.inputs.size()); }
int NOut() { return static_cast<int>(g_routingContext.outputs.size()); }
int FirstGeneral() { return NIn() + NOut(); }
int Tick() { return g_routingContext.tickSize; }
bool Subsystem() { return g_routingContext.subsystemMode != 0; }
// The facts of a listed node (of any valid node before the layout is checked: then only its record).
const NodeFacts& N(int node) { return s_nodes[static_cast<size_t>(node)]; }
RoutingRecord* Rec(int node) { return N(node).rec; }
bool IsModule(int node) { return N(node).kind == NODE_MODULE; }
const PinFacts& InPin(int node, int i) { return s_pins[static_cast<size_t>(N(node).firstPin + i)]; }
const PinFacts& OutPin(int node, int j) { return s_pins[static_cast<size_t>(N(node).firstPin + N(node).nIn + j)]; }
RouterPinRef OutTarget(int node, int j, int k) { return s_ends[static_cast<size_t>(OutPin(node, j).firstEnd + k)]; }

bool InputStereo(int i) { return i < 32 && (g_routingContext.inputStereoMask >> i) & 1u; }
bool OutputStereo(int j) { return j < 32 && (g_routingContext.outputStereoMask >> j) & 1u; }

void AppendToRunList(RoutingRecord* rec) {
    rec->next = nullptr;
    if (g_runListTail) g_runListTail->next = rec;
    else g_runListHead = rec;
    g_runListTail = rec;
}

void PushPatchPoint(PatchPoint* p) {
    ++p->lockCount;
    TRACE("push patchpoint %d lockCount = %d\n", p->number, p->lockCount);
    for (PatchPoint* a : {p->alias1, p->alias2}) {
        if (!a) continue;
        ++a->lockCount;
        TRACE("alias push patchpoint %d lockCount = %d\n", a->number, a->lockCount);
    }
}

void PopPatchPoint(PatchPoint* p) {
    if (p->lockCount > 0) --p->lockCount;
    TRACE("popping patchpoint %d lockCount = %d\n", p->number, p->lockCount);
    for (PatchPoint* a : {p->alias1, p->alias2}) {
        if (!a) continue;
        if (a->lockCount > 0) --a->lockCount;
        TRACE("alias popping patchpoint %d lockCount = %d\n", a->number, a->lockCount);
    }
}

PatchPoint* Slot(int v) { return v >= 0 && v < kMaxPatchPoints ? &g_patchPoints[v] : nullptr; }

// The first never-used patch point at or after `from`.
PatchPoint* NewPatchPoint(int from, int size, int pinType) {
    for (int i = from < 0 ? 0 : from; i < kMaxPatchPoints; ++i) {
        PatchPoint* p = &g_patchPoints[i];
        if (p->size != 0) continue;
        if (p->lockCount != 0) break;
        p->size = size;
        p->memoryClass = MEM_DATA;
        p->pinType = pinType;
        return p;
    }
    Fail(ROUTER_E_PATCHPOINTS_FULL);
    return nullptr;
}

bool Matches(const PatchPoint* p, int size, int pinType) {
    return Subsystem() ? p->pinType == pinType : p->size == size;
}

bool CanUsePatchPoint(int m, const PatchPoint* p) {
    if (N(m).canAlias) return true;
    RoutingRecord* rec = Rec(m);
    int n = N(m).nIn;
    for (int i = 0; i < n; ++i) {
        int v = rec->pins[i];
        if (v < 0) continue;
        if (p->number == v || (p->alias1 && p->alias1->number == v) || (p->alias2 && p->alias2->number == v))
            return false;
    }
    return true;
}

void SetModuleInput(int node, int pin, int v) {
    RoutingRecord* rec = Rec(node);
    if (rec->pins[pin] != SLOT_UNASSIGNED) {
        Fail(ROUTER_E_BAD_WIRE);
        return;
    }
    rec->pins[pin] = v;
    TRACE("%s in[%d]=%d\n", G().mGetNodeName(node).c_str(), pin, v);
}

void SetModuleOutput(int node, int pin, int v) {
    Rec(node)->pins[N(node).nIn + pin] = v;
    TRACE("%s out[%d]=%d\n", G().mGetNodeName(node).c_str(), pin, v);
}

CopyEntry* NewCopyEntry() {
    if (g_copyCount >= kMaxCopyEntries) {
        Fail(ROUTER_E_COPYSTACK_FULL);
        return nullptr;
    }
    CopyEntry* e = &g_copyStack[g_copyCount];
    RoutingRecord& r = e->record;
    r.pins = e->pinStore;
    r.slotCount = 2;
    std::fill(r.pins, r.pins + r.slotCount + 1, SLOT_UNASSIGNED);
    r.pendingVisits = 0;
    r.next = nullptr;
    r.recordKind = RECORD_COPY;
    r.number = g_copyCount;
    r.name = nullptr;
    r.status = 1;
    r.visitBits = 0;
    r.node = -1;
    e->pinType = 0;
    e->source = nullptr;
    e->immediate = 0;
    ++g_copyCount;
    return e;
}

void PushCopy(const char* label, PatchPoint* source, PatchPoint* dest, int pinType, int immediate) {
    TRACE("Pushing %s on allocation failure stack\n", label);
    CopyEntry* e = NewCopyEntry();
    if (!e) return;
    e->pinType = pinType;
    e->source = source;
    e->record.pins[0] = source->number;
    e->record.pins[1] = dest->number;
    e->immediate = immediate;
    if (immediate) AppendToRunList(&e->record);
    else PushPatchPoint(source);
}

// Copies of the final output pass. A stereo layout output takes the stereo copier, so that the whole
// buffer is copied or cleared.
int LayoutPinPinType(const PatchPoint* q) { return q->size == 2 * Tick() ? PIN_STEREO : PIN_MONO; }

void CopyOutputPin(PatchPoint* other, PatchPoint* q) {
    TRACE("Copying output pin %d to output pin %d\n", other->number, q->number);
    CopyEntry* e = NewCopyEntry();
    if (!e) return;
    e->pinType = LayoutPinPinType(q);
    e->record.pins[0] = other->number;
    e->record.pins[1] = q->number;
}

void ClearOutputPin(PatchPoint* q) {
    TRACE("Clearing output pin %d\n", q->number);
    CopyEntry* e = NewCopyEntry();
    if (!e) return;
    e->pinType = LayoutPinPinType(q);
    e->record.pins[0] = SLOT_ZERO;
    e->record.pins[1] = q->number;
    if (g_zeroBufferSize < q->size) g_zeroBufferSize = q->size;
}

// Halves of a free stereo buffer; the first half is handed out, the second stays free.
PatchPoint* SplitStereo(PatchPoint* a) {
    PatchPoint* h1 = NewPatchPoint(a->number + 1, Tick(), PIN_MONO);
    if (!h1) return nullptr;
    PatchPoint* h2 = NewPatchPoint(h1->number + 1, Tick(), PIN_MONO);
    if (!h2) return nullptr;
    h1->offset = 0;
    h1->alias1 = a;
    h2->offset = Tick();
    h2->alias1 = a;
    a->alias1 = h1;
    a->alias2 = h2;
    return h1;
}

bool CanSplit(const PatchPoint* p) {
    return p->memoryClass == MEM_DATA && p->lockCount == 0 && p->size == 2 * Tick() && !p->alias1 && !p->alias2;
}

int FirstWireToLayoutOutput(int node, int pin) {
    int n = OutPin(node, pin).wires;
    for (int k = 0; k < n; ++k) {
        RouterPinRef t = OutTarget(node, pin, k);
        if (t.node >= 0 && N(t.node).kind == NODE_LAYOUT_OUTPUT) return NIn() + s_outputIndex[t.node];
    }
    return -1;
}

PatchPoint* AllocateAudioInput(int node) {
    int i = s_inputIndex[node];
    RoutingRecord* rec = Rec(node);
    PatchPoint* own = &g_patchPoints[i];
    int qn = FirstWireToLayoutOutput(node, 0);
    if (qn < 0) {
        rec->pins[0] = i;
        TRACE("%s has pre-allocated audio input %d\n", G().mGetNodeName(node).c_str(), i);
        return own;
    }
    // The input's memory is the layout output's: move the signal out of the way first. The copy buffer
    // has the input's own size (a stereo input needs both channels).
    int size = own->size;
    int type = size == 2 * Tick() ? PIN_STEREO : PIN_MONO;
    PatchPoint* p = nullptr;
    for (int k = FirstGeneral(); k < kMaxPatchPoints && g_patchPoints[k].size != 0; ++k) {
        PatchPoint* c = &g_patchPoints[k];
        if (c->memoryClass == MEM_DATA && c->lockCount == 0 && c->size == size) {
            p = c;
            break;
        }
    }
    if (!p && type == PIN_MONO) {
        for (int k = FirstGeneral(); k < kMaxPatchPoints && g_patchPoints[k].size != 0; ++k) {
            if (CanSplit(&g_patchPoints[k])) {
                p = SplitStereo(&g_patchPoints[k]);
                break;
            }
        }
    }
    if (!p && !s_error) p = NewPatchPoint(FirstGeneral(), size, type);
    if (!p) return nullptr;
    rec->number = g_audioInputCopyCount++;
    rec->recordKind = RECORD_AUDIO_INPUT_COPY;
    rec->status = 1;
    AppendToRunList(rec);
    rec->pins[0] = p->number;
    TRACE("%s allocates patchpoint %d\n", G().mGetNodeName(node).c_str(), p->number);
    PushCopy("audio input", p, &g_patchPoints[qn], type, 0);
    return p;
}

PatchPoint* AllocateOutput(int m, int j) {
    RoutingRecord* rec = Rec(m);
    const int nInM = N(m).nIn;
    const int slot = nInM + j;
    const int T = OutPin(m, j).type;
    const int S = BufferSizeForPinType(T);
    const bool canAlias = N(m).canAlias;

    PatchPoint* q = nullptr;
    if (!Subsystem()) {
        int qn = FirstWireToLayoutOutput(m, j);
        if (qn >= 0) q = &g_patchPoints[qn];
    }
    PatchPoint* fixed = Slot(rec->pins[slot]);   // static buffer of a feedback pin
    if (fixed && !q) return fixed;

    bool conflict = false;
    int immediate = 0;
    PatchPoint* result = nullptr;
    if (q) {
        if (q->size != S) {   // never written past the end of a layout output
            Fail(ROUTER_E_WIRE_TYPE);
            return nullptr;
        }
        conflict = q->lockCount > 0 || (q->alias1 && q->alias1->reserved) || (q->alias2 && q->alias2->reserved);
        if (!conflict) {
            if (!CanUsePatchPoint(m, q) || fixed) {
                conflict = true;
                immediate = 1;
                q->reserved = 1;
            } else {
                SetModuleOutput(m, j, q->number);
                q->reserved = 1;
                TRACE("%s has pre-allocated audio output, patchpoint %d\n", G().mGetNodeName(m).c_str(), q->number);
                return q;
            }
        }
        if (fixed) result = fixed;
    }
    // In place on one of the module's own inputs.
    if (!result && canAlias) {
        for (int i = 0; i < nInM; ++i) {
            PatchPoint* p = Slot(rec->pins[i]);
            if (!p || p->lockCount != 0 || !Matches(p, S, T) || p->reserved) continue;
            if ((conflict || Subsystem()) && p->number < FirstGeneral()) continue;
            // Memory shared with a layout output written by an earlier pin of this module is taken.
            if ((p->alias1 && p->alias1->reserved) || (p->alias2 && p->alias2->reserved)) continue;
            result = p;
            break;
        }
    }
    // A free layout pin buffer, the last one in index order.
    if (!result && !Subsystem() && !conflict) {
        for (int i = FirstGeneral() - 1; i >= 0; --i) {
            PatchPoint* p = &g_patchPoints[i];
            if (p->reserved || p->lockCount != 0 || p->size != S) continue;
            if ((p->alias1 && p->alias1->reserved) || (p->alias2 && p->alias2->reserved)) continue;
            if (!CanUsePatchPoint(m, p)) continue;
            result = p;
            break;
        }
    }
    // A free general buffer.
    if (!result) {
        for (int i = FirstGeneral(); i < kMaxPatchPoints && g_patchPoints[i].size != 0; ++i) {
            PatchPoint* p = &g_patchPoints[i];
            if (p->memoryClass == MEM_DATA && p->lockCount == 0 && Matches(p, S, T) && CanUsePatchPoint(m, p)) {
                result = p;
                break;
            }
        }
    }
    // A stereo buffer made of two free neighbouring monos of the data class.
    if (!result && T == PIN_STEREO) {
        for (int i = FirstGeneral(); i < kMaxPatchPoints - 1; ++i) {
            PatchPoint* a = &g_patchPoints[i];
            PatchPoint* b = &g_patchPoints[i + 1];
            if (a->size == 0 || b->size == 0) break;
            if (a->size != Tick() || b->size != Tick() || a->lockCount || b->lockCount) continue;
            if (a->memoryClass != MEM_DATA || b->memoryClass != MEM_DATA || a->alias1 || b->alias1) continue;
            if (!CanUsePatchPoint(m, a) || !CanUsePatchPoint(m, b)) continue;
            PatchPoint* x = NewPatchPoint(i + 2, S, T);
            if (!x) return nullptr;
            x->offset = 0;
            x->alias1 = a;
            x->alias2 = b;
            a->alias1 = x;
            a->offset = 0;
            b->alias1 = x;
            b->offset = Tick();
            result = x;
            break;
        }
    }
    // Half of a free stereo buffer.
    if (!result && T == PIN_MONO) {
        for (int i = FirstGeneral(); i < kMaxPatchPoints && g_patchPoints[i].size != 0; ++i) {
            PatchPoint* p = &g_patchPoints[i];
            if (CanSplit(p) && CanUsePatchPoint(m, p)) {
                result = SplitStereo(p);
                if (!result) return nullptr;
                break;
            }
        }
    }
    if (!result) result = NewPatchPoint(FirstGeneral(), S, T);
    if (!result) return nullptr;
    TRACE("%s allocates patchpoint %d\n", G().mGetNodeName(m).c_str(), result->number);
    if (result != fixed) SetModuleOutput(m, j, result->number);
    if (conflict) PushCopy(G().mGetNodeName(m).c_str(), result, q, T, immediate);
    return result;
}

PatchPoint* AllocateScratch(int size, int memoryClass) {
    PatchPoint* kept = nullptr;
    for (int i = FirstGeneral(); i < kMaxPatchPoints; ++i) {
        PatchPoint* p = &g_patchPoints[i];
        if (p->size == 0) {
            if (kept) continue;
            p->size = size;
            p->memoryClass = memoryClass;
            return p;
        }
        if (p->memoryClass != memoryClass || p->lockCount != 0 || p->size < size) continue;
        if (!kept || p->size < kept->size) kept = p;
        if (p->size == size) break;
    }
    if (!kept) Fail(ROUTER_E_PATCHPOINTS_FULL);
    return kept;
}

void SetUpModuleRecord(int m) {
    RoutingRecord* rec = Rec(m);
    AppendToRunList(rec);
    rec->recordKind = RECORD_MODULE;
    rec->status = N(m).status;
    std::string& name = s_names[static_cast<size_t>(m)];
    name = G().mGetInstanceName(m);
    rec->name = name.data();
    if (Subsystem()) return;
    const int base = N(m).nIn + N(m).nOut;
    const int n = N(m).scratch;
    for (int s = 0; s < n && !s_error; ++s) {
        int cls = MEM_DATA;
        if (G().mGetScratchBufferMemorySpace(m, s) == "pm") cls = MEM_PM;
        else if (G().mGetScratchBufferPriority(m, s) == "low") cls = MEM_SLOW;
        int size = G().mGetScratchBufferSize(m, s);
        if (size < 1) size = 1;   // a size of 0 would mark the patch point as never used
        PatchPoint* p = AllocateScratch(size, cls);
        if (!p) return;
        rec->pins[base + s] = p->number;
        TRACE("%s allocates scratch %d\n", G().mGetNodeName(m).c_str(), p->number);
        PushPatchPoint(p);
    }
}

bool IsReadyToRun(int node) {
    RoutingRecord* rec = Rec(node);
    int n = N(node).nIn;
    for (int i = 0; i < n; ++i)
        if (InPin(node, i).wires > 0 && rec->pins[i] == SLOT_UNASSIGNED) return false;
    return true;
}

void MarkUnconnectedInputs(int node) {
    RoutingRecord* rec = Rec(node);
    int n = N(node).nIn;
    for (int i = 0; i < n; ++i) {
        if (InPin(node, i).wires > 0) continue;
        int t = InPin(node, i).type;
        rec->pins[i] = SLOT_ZERO;
        g_unconnectedPinTypeMask |= 1u << t;
        int size = BufferSizeForPinType(t);
        if (g_zeroBufferSize < size) g_zeroBufferSize = size;
    }
}

// Runs a module whose inputs are all assigned and gives it its outputs; true when its readers are
// to be walked next.
bool RunModule(int node) {
    if (s_error) return false;
    TRACE("VisitModule %s\n", G().mGetNodeName(node).c_str());
    RoutingRecord* rec = Rec(node);
    const int kind = N(node).kind;
    const int nIn = N(node).nIn;
    const int nOut = N(node).nOut;
    if (!IsReadyToRun(node)) {
        ++rec->pendingVisits;
        ++g_pendingVisitTotal;
        return false;
    }
    MarkUnconnectedInputs(node);
    g_pendingVisitTotal -= rec->pendingVisits;
    rec->pendingVisits = 0;
    if (kind == NODE_MODULE) SetUpModuleRecord(node);
    for (int i = 0; i < nIn && !s_error; ++i)
        if (PatchPoint* p = Slot(rec->pins[i])) PopPatchPoint(p);
    if (kind == NODE_LAYOUT_INPUT) {
        if (PatchPoint* p = AllocateAudioInput(node)) PushPatchPoint(p);
    } else if (kind == NODE_MODULE) {
        for (int j = 0; j < nOut && !s_error; ++j)
            if (PatchPoint* p = AllocateOutput(node, j)) PushPatchPoint(p);
        if (!Subsystem()) {
            int ns = N(node).scratch;
            for (int s = 0; s < ns && !s_error; ++s)
                if (PatchPoint* p = Slot(rec->pins[nIn + nOut + s])) PopPatchPoint(p);
        }
    }
    if (s_error) return false;
    rec->visitBits |= VISIT_WALKED;
    return true;
}

// Hands a buffer to a reader's input; true when the reader ran and its own readers are next.
bool FeedModuleInput(int m, int pin, PatchPoint* p) {
    if (N(m).kind == NODE_LAYOUT_OUTPUT) return false;
    TRACE("\nVisitModule %s input %d with patchpoint %d\n", G().mGetNodeName(m).c_str(), pin, p->number);
    SetModuleInput(m, pin, p->number);
    if (s_error) return false;
    PushPatchPoint(p);
    return RunModule(m);
}

// Depth first from a node through the readers of its outputs, in wire order. The path is kept on
// the heap, so a chain of modules is as long as memory allows.
void VisitModule(int root) {
    struct Frame {
        int node;
        int nIn, nOut;
        int j = 0;  // output pin
        int k = 0;  // wire of that pin
        int wires = -1;  // of pin j; -1 until the pin is started
        PatchPoint* p = nullptr;
    };
    std::vector<Frame> path;
    auto push = [&](int node) { path.push_back({node, N(node).nIn, N(node).nOut}); };
    if (RunModule(root)) push(root);
    while (!path.empty() && !s_error) {
        Frame& f = path.back();
        if (f.j >= f.nOut) {
            path.pop_back();
            continue;
        }
        if (f.wires < 0) {
            f.p = Slot(Rec(f.node)->pins[f.nIn + f.j]);
            if (!f.p) {
                Fail(ROUTER_E_CONTEXT);
                break;
            }
            f.wires = OutPin(f.node, f.j).wires;
            f.k = 0;
            if (f.wires == 0) PopPatchPoint(f.p);
        }
        if (f.k >= f.wires) {
            ++f.j;
            f.wires = -1;
            continue;
        }
        const int k = f.k++;
        PatchPoint* p = f.p;
        if (k == f.wires - 1) PopPatchPoint(p);
        RouterPinRef t = OutTarget(f.node, f.j, k);
        if (t.node >= 0 && !(Rec(t.node)->visitBits & VISIT_WALKED) && FeedModuleInput(t.node, t.pin, p)) push(t.node);
    }
}

// Depth first over module instances to find the output pins that close a cycle; each gets one
// static buffer. Like the walk, the path lives on the heap.
void FindFeedback(int root) {
    struct Frame {
        int node;
        int nOut;
        int j = 0;  // output pin
        int k = 0;  // wire of that pin
        bool closesCycle = false;
    };
    std::vector<Frame> path;
    auto enter = [&](int node) {
        Rec(node)->visitBits = VISIT_FEEDBACK_DONE | VISIT_ON_PATH;
        path.push_back({node, N(node).nOut});
    };
    if (s_error) return;
    enter(root);
    while (!path.empty() && !s_error) {
        Frame& f = path.back();
        if (f.j >= f.nOut) {
            Rec(f.node)->visitBits = VISIT_FEEDBACK_DONE;
            path.pop_back();
            continue;
        }
        const int node = f.node, j = f.j;
        const int n = OutPin(node, j).wires;
        if (f.k < n) {
            RouterPinRef t = OutTarget(node, j, f.k++);
            if (t.node < 0) continue;
            int bits = Rec(t.node)->visitBits;
            if (bits != 0) f.closesCycle |= (bits & VISIT_ON_PATH) != 0;
            else if (IsModule(t.node)) enter(t.node);  // f is not used past this point
            continue;
        }
        const bool closesCycle = f.closesCycle;
        ++f.j;
        f.k = 0;
        f.closesCycle = false;
        if (!closesCycle) continue;
        int T = OutPin(node, j).type;
        PatchPoint* p = NewPatchPoint(FirstGeneral() + g_staticBufferCount, BufferSizeForPinType(T), T);
        if (!p) {
            path.back().j = path.back().nOut;  // the node's remaining pins are left alone
            continue;
        }
        p->kind = PP_STATIC;
        ++g_staticBufferCount;
        SetModuleOutput(node, j, p->number);
        PushPatchPoint(p);
        for (int k = 0; k < n && !s_error; ++k) {
            RouterPinRef t = OutTarget(node, j, k);
            if (t.node < 0 || !IsModule(t.node) || !(Rec(t.node)->visitBits & VISIT_ON_PATH)) continue;
            SetModuleInput(t.node, t.pin, p->number);
            PushPatchPoint(p);
        }
    }
}

void ResetRecord(RoutingRecord* rec, int node) {
    if (rec->pins) std::fill(rec->pins, rec->pins + rec->slotCount + 1, SLOT_UNASSIGNED);
    rec->pendingVisits = 0;
    rec->next = nullptr;
    rec->recordKind = RECORD_MODULE;
    rec->number = 0;
    rec->name = nullptr;
    rec->status = 0;
    rec->visitBits = 0;
    rec->node = node;
}

// Gives a record the pin map of a node with the given slots, all unassigned; false when memory ran
// out. The map only grows, so that a record routed again keeps its memory.
bool SizePinMap(RoutingRecord* rec, int slots) {
    if (!rec->pins || slots > rec->pinRoom) {
        auto* pins = static_cast<int32_t*>(realloc(rec->pins, (static_cast<size_t>(slots) + 1) * sizeof(int32_t)));
        if (!pins) return false;
        rec->pins = pins;
        rec->pinRoom = slots;
    }
    rec->slotCount = std::max(rec->slotCount, slots);
    std::fill(rec->pins, rec->pins + rec->slotCount + 1, SLOT_UNASSIGNED);
    return true;
}

// Checks what the walk relies on, so that a broken layout stops the run instead of writing beyond a
// table or leaving modules out.
int CheckLayout() {
    RoutingContext& c = g_routingContext;
    IRouterGraph* g = c.graph;
    const int nodes = g->mGetNodeCount();
    auto validNode = [&](int n) { return n >= 0 && n < nodes; };
    for (int n : c.inputs)
        if (!validNode(n) || g->mGetNodeKind(n) != NODE_LAYOUT_INPUT || !g->mGetRoutingRecord(n)) return ROUTER_E_CONTEXT;
    for (int n : c.outputs)
        if (!validNode(n) || g->mGetNodeKind(n) != NODE_LAYOUT_OUTPUT || !g->mGetRoutingRecord(n)) return ROUTER_E_CONTEXT;
    for (int n : c.modules)
        if (!validNode(n) || g->mGetNodeKind(n) != NODE_MODULE || !g->mGetRoutingRecord(n)) return ROUTER_E_CONTEXT;
    for (int i = 0; i < NIn(); ++i) {
        int n = c.inputs[i];
        if (g->mGetInputCount(n) != 0 || g->mGetOutputCount(n) != 1) return ROUTER_E_CONTEXT;
        if (g->mGetOutputPinType(n, 0) != (InputStereo(i) ? PIN_STEREO : PIN_MONO)) return ROUTER_E_WIRE_TYPE;
    }
    for (int j = 0; j < NOut(); ++j) {
        int n = c.outputs[j];
        if (g->mGetInputCount(n) != 1 || g->mGetOutputCount(n) != 0) return ROUTER_E_CONTEXT;
        if (g->mGetInputPinType(n, 0) != (OutputStereo(j) ? PIN_STEREO : PIN_MONO)) return ROUTER_E_WIRE_TYPE;
    }
    s_pins.clear();
    s_ends.clear();
    // A graph that hands out a node's facts whole is asked once per node and once per wire's far end
    // instead of once for every fact; the answers are the same.
    RouterNodeView view, far;
    auto checkNode = [&](int n) -> int {
        NodeFacts& facts = s_nodes[static_cast<size_t>(n)];
        const bool viewed = g->mViewNode(n, &view);
        facts.kind = viewed ? view.kind : g->mGetNodeKind(n);
        const bool module = facts.kind == NODE_MODULE;
        const int nIn = viewed ? view.inputs : g->mGetInputCount(n);
        const int nOut = viewed ? view.outputs : g->mGetOutputCount(n);
        const int ns = !module ? 0 : viewed ? view.scratchBuffers : g->mGetNumberOfScratchBuffers(n);
        if (nIn < 0 || nOut < 0 || ns < 0) return ROUTER_E_CONTEXT;
        if (static_cast<long>(nIn) + nOut + ns > kRouterPinSlots) return ROUTER_E_TOO_MANY_SLOTS;
        if (!SizePinMap(g->mGetRoutingRecord(n), nIn + nOut + ns)) return ROUTER_E_CONTEXT;
        facts.nIn = nIn;
        facts.nOut = nOut;
        facts.scratch = ns;
        facts.firstPin = static_cast<int>(s_pins.size());
        const bool canAlias = module && (viewed ? view.canAlias : g->mCanAlias(n));
        if (module) {
            facts.status = viewed ? view.status : g->mGetModuleStatus(n);
            facts.canAlias = canAlias;
        }
        s_pins.resize(s_pins.size() + static_cast<size_t>(nIn + nOut));
        PinFacts* pins = &s_pins[static_cast<size_t>(facts.firstPin)];
        for (int i = 0; i < nIn; ++i) {
            pins[i].type = viewed ? view.pins[i].type : g->mGetInputPinType(n, i);
            pins[i].wires = viewed ? view.pins[i].endCount : g->mGetInputConnectionCount(n, i);
            if (BufferSizeForPinType(pins[i].type) <= 0) return ROUTER_E_WIRE_TYPE;
            if (pins[i].wires > 1) return ROUTER_E_BAD_WIRE;
        }
        for (int j = 0; j < nOut; ++j) {
            const RouterPinFacts* viewPin = viewed ? &view.pins[nIn + j] : nullptr;
            const int type = viewPin ? viewPin->type : g->mGetOutputPinType(n, j);
            PinFacts& pin = pins[nIn + j];
            pin.type = type;
            if (BufferSizeForPinType(type) <= 0) return ROUTER_E_WIRE_TYPE;
            const int wires = viewPin ? viewPin->endCount : g->mGetOutputConnectionCount(n, j);
            pin.wires = wires;
            pin.firstEnd = static_cast<int>(s_ends.size());
            for (int k = 0; k < wires; ++k) {
                RouterPinRef t = viewPin ? view.ends[viewPin->firstEnd + k] : g->mGetOutputTarget(n, j, k);
                s_ends.push_back(t);
                if (t.node < 0) continue;
                if (!validNode(t.node)) return ROUTER_E_BAD_WIRE;
                const bool farViewed = g->mViewNode(t.node, &far);
                const int kind = farViewed ? far.kind : g->mGetNodeKind(t.node);
                if (kind == NODE_LAYOUT_INPUT) return ROUTER_E_BAD_WIRE;
                if (kind == NODE_LAYOUT_OUTPUT && s_outputIndex[t.node] < 0) return ROUTER_E_LAYOUT_PIN;
                if (kind == NODE_MODULE && !s_inContext[t.node]) return ROUTER_E_LAYOUT_PIN;
                if (t.pin < 0 || t.pin >= (farViewed ? far.inputs : g->mGetInputCount(t.node))) return ROUTER_E_BAD_WIRE;
                // A module wired to itself reads and writes one static buffer, which a module that may
                // not work in place cannot do.
                if (t.node == n && !(module ? canAlias : g->mCanAlias(n))) return ROUTER_E_BAD_WIRE;
                if ((farViewed ? far.pins[t.pin].type : g->mGetInputPinType(t.node, t.pin)) != type)
                    return ROUTER_E_WIRE_TYPE;
            }
        }
        return ROUTER_OK;
    };
    for (const std::vector<int>* list : {&c.inputs, &c.modules, &c.outputs})
        for (int n : *list)
            if (int rc = checkNode(n)) return rc;
    return ROUTER_OK;
}

void ResetRouter() {
    RoutingContext& c = g_routingContext;
    std::memset(g_patchPoints, 0, sizeof g_patchPoints);
    const int t = c.tickSize;
    for (int i = 0; i < kMaxPatchPoints; ++i) {
        PatchPoint* p = &g_patchPoints[i];
        p->number = i;
        if (i < NIn()) {
            p->kind = PP_LAYOUT_PIN;
            p->size = InputStereo(i) ? 2 * t : t;
            p->reserved = 1;
            p->memoryClass = MEM_DATA;
        } else if (i < FirstGeneral()) {
            p->kind = PP_LAYOUT_PIN;
            p->size = OutputStereo(i - NIn()) ? 2 * t : t;
            p->memoryClass = MEM_DATA;
        } else {
            p->kind = PP_GENERAL;
        }
    }
    // In-place pairing of layout inputs with layout outputs, as the framework lays them out.
    for (int i = 0, j = 0; i < NIn() && j < NOut(); ++i, ++j) {
        PatchPoint* in = &g_patchPoints[i];
        PatchPoint* out = &g_patchPoints[NIn() + j];
        in->alias1 = out;
        out->alias1 = in;
        if (InputStereo(i) && !OutputStereo(j)) {
            ++j;
            if (j < NOut() && !OutputStereo(j)) {
                PatchPoint* out2 = &g_patchPoints[NIn() + j];
                in->alias2 = out2;
                out2->alias1 = in;
            }
        } else if (!InputStereo(i) && OutputStereo(j)) {
            ++i;
            if (i < NIn() && !InputStereo(i)) {
                PatchPoint* in2 = &g_patchPoints[i];
                in2->alias1 = out;
                out->alias2 = in2;
            }
        }
    }
    for (const std::vector<int>* list : {&c.inputs, &c.modules, &c.outputs})
        for (int n : *list) ResetRecord(c.graph->mGetRoutingRecord(n), n);
    g_copyCount = 0;
    g_zeroBufferSize = 0;
    g_unconnectedPinTypeMask = 0;
    g_zeroPatchPoint = SLOT_ZERO;
    g_audioInputCopyCount = 0;
    g_staticBufferCount = 0;
    g_pendingVisitTotal = 0;
    g_runListHead = g_runListTail = nullptr;
}

void ApplyLayoutDefaultPresets() {
    auto& presets = g_routingContext.presets;
    for (size_t i = 0; i < presets.size(); ++i) {
        if (!presets[i] || !presets[i]->mIsDefault()) continue;
        for (size_t k = i + 1; k < presets.size(); ++k)
            if (presets[k] && presets[k]->mIsDefault()) presets[i]->mCheckDefaultConflicts(presets[k]);
        presets[i]->mApply(true, false);
    }
}

void FinalOutputPass() {
    for (int j = 0; j < NOut() && !s_error; ++j) {
        PatchPoint* q = &g_patchPoints[NIn() + j];
        if (q->reserved) continue;
        bool deferred = false;
        for (int e = 0; e < g_copyCount; ++e)
            if (!g_copyStack[e].immediate && g_copyStack[e].record.pins[1] == q->number) deferred = true;
        if (deferred) continue;
        const int node = g_routingContext.outputs[j];
        if (G().mGetInputConnectionCount(node, 0) > 0) {
            RouterPinRef src = G().mGetInputSource(node, 0, 0);
            const int n = src.node >= 0 ? G().mGetOutputConnectionCount(src.node, src.pin) : 0;
            for (int k = 0; k < n; ++k) {
                RouterPinRef t = G().mGetOutputTarget(src.node, src.pin, k);
                if (t.node >= 0 && t.node != node && G().mGetNodeKind(t.node) == NODE_LAYOUT_OUTPUT) {
                    CopyOutputPin(&g_patchPoints[NIn() + s_outputIndex[t.node]], q);
                    break;
                }
            }
        } else {
            ClearOutputPin(q);
        }
        q->reserved = 1;
    }
}

void HandleAllocationFailures() {
    TRACE("Handling allocation failures.\n");
    for (int e = 0; e < g_copyCount; ++e) {
        CopyEntry& c = g_copyStack[e];
        if (c.immediate) continue;
        if (c.source) PopPatchPoint(c.source);
        AppendToRunList(&c.record);
    }
}

void AllocateZeroPatchPoint() {
    if (g_zeroBufferSize == 0) return;
    TRACE("Allocating zero patch point.\n");
    PatchPoint* p = NewPatchPoint(0, g_zeroBufferSize, PIN_MONO);
    if (p) g_zeroPatchPoint = p->number;
}

}  // namespace

int BufferSizeForPinType(int pinType) {
    const int t = g_routingContext.tickSize;
    const int f = g_routingContext.fftSize;
    switch (pinType) {
    case PIN_MONO: return t;
    case PIN_STEREO: return 2 * t;
    case PIN_CONTROL: return 1;
    case PIN_REAL: return f;
    case PIN_COMPLEX: return 2 * f;
    case PIN_HALF_REAL: return f / 2 + 2;
    case PIN_HALF_COMPLEX: return (f / 2) * 2 + 2;
    default: return 0;
    }
}

int RoutedPinCount(int node, bool output) {
    if (node < 0 || static_cast<size_t>(node) >= s_nodes.size()) return 0;
    return output ? N(node).nOut : N(node).nIn;
}

unsigned RoutedPinTypeWord(int node, bool output, int start) {
    const int n = RoutedPinCount(node, output);
    unsigned word = 0;
    for (int i = std::max(start, 0); i < start + 8 && i < n; ++i) {
        const int type = output ? OutPin(node, i).type : InPin(node, i).type;
        word |= (static_cast<unsigned>(type) & 0xF) << (4 * (i % 8));
    }
    return word;
}

int RunRoutingAlgorithm() {
    RoutingContext& c = g_routingContext;
    s_error = 0;
    // Sizes are doubled and summed in 32 bits: absurd tick or FFT sizes are refused, not wrapped.
    constexpr int kMaxFrameSize = 1 << 24;
    if (!c.graph || c.tickSize < 1 || c.tickSize > kMaxFrameSize || c.fftSize > kMaxFrameSize) return ROUTER_E_CONTEXT;
    if (NIn() + NOut() > kMaxPatchPoints) return ROUTER_E_PATCHPOINTS_FULL;
    const int nodes = c.graph->mGetNodeCount();
    s_inputIndex.assign(nodes > 0 ? nodes : 0, -1);
    s_outputIndex.assign(nodes > 0 ? nodes : 0, -1);
    s_inContext.assign(nodes > 0 ? nodes : 0, 0);
    s_nodes.assign(nodes > 0 ? nodes : 0, NodeFacts{});
    if (s_names.size() < static_cast<size_t>(nodes > 0 ? nodes : 0)) s_names.resize(static_cast<size_t>(nodes));
    std::vector<char> listed(nodes > 0 ? nodes : 0, 0);
    for (const std::vector<int>* list : {&c.inputs, &c.modules, &c.outputs}) {
        for (int n : *list) {
            if (n < 0 || n >= nodes || listed[n]) return ROUTER_E_CONTEXT;
            s_nodes[static_cast<size_t>(n)].rec = c.graph->mGetRoutingRecord(n);
            if (!s_nodes[static_cast<size_t>(n)].rec) return ROUTER_E_CONTEXT;
            listed[n] = 1;
        }
    }
    for (int i = 0; i < NIn(); ++i) s_inputIndex[c.inputs[i]] = i;
    for (int j = 0; j < NOut(); ++j) s_outputIndex[c.outputs[j]] = j;
    for (int n : c.modules) s_inContext[n] = 1;

    ResetRouter();
    ApplyLayoutDefaultPresets();
    if (int rc = CheckLayout()) return rc;

    for (int n : c.inputs)
        if (Rec(n)->visitBits == 0) FindFeedback(n);
    for (int n : c.modules)
        if (Rec(n)->visitBits == 0) FindFeedback(n);

    for (int i = 0; i < NIn() && !s_error; ++i) {
        g_patchPoints[i].reserved = 0;
        VisitModule(c.inputs[i]);
    }
    for (int n : c.modules) {
        if (s_error) break;
        if (!(Rec(n)->visitBits & VISIT_WALKED)) VisitModule(n);
    }
    if (!s_error && g_pendingVisitTotal != 0) Fail(ROUTER_E_PENDING_VISITS);
    if (!s_error) FinalOutputPass();
    if (!s_error) HandleAllocationFailures();
    if (!s_error) AllocateZeroPatchPoint();
    return s_error;
}

namespace {

// Records given back by the last runs, each still a block of its own with its pin map, for the next
// run to take instead of asking the heap for every record and map again: a large layout has one
// record per instance, routed at every generation.
struct SpareRecords {
    std::vector<RoutingRecord*> records;
    ~SpareRecords() {
        for (RoutingRecord* rec : records) {
            free(rec->pins);
            free(rec);
        }
    }
};
SpareRecords s_spare;

RoutingRecord* TakeRecord() {
    std::vector<RoutingRecord*>& spare = s_spare.records;
    if (spare.empty()) return static_cast<RoutingRecord*>(calloc(1, sizeof(RoutingRecord)));
    RoutingRecord* rec = spare.back();
    spare.pop_back();
    int32_t* const pins = rec->pins;
    const int32_t room = rec->pinRoom;
    *rec = RoutingRecord{};
    rec->pins = pins;   // slotCount 0: the map holds no slot until the run sizes it
    rec->pinRoom = room;
    return rec;
}

// Keeps a record no node carries for a later run; freed when there is no room to keep it.
void GiveBack(RoutingRecord* rec) {
    rec->name = nullptr;
    try {
        s_spare.records.push_back(rec);
    } catch (const std::bad_alloc&) {
        free(rec->pins);
        free(rec);
    }
}

}  // namespace

bool AllocateRoutingRecords() {
    RoutingContext& c = g_routingContext;
    if (!c.graph) return false;
    for (const std::vector<int>* list : {&c.inputs, &c.modules, &c.outputs}) {
        for (int n : *list) {
            if (c.graph->mGetRoutingRecord(n)) continue;   // a node listed twice keeps one record
            RoutingRecord* rec = TakeRecord();
            if (!rec) {
                FreeRoutingRecords();
                return false;
            }
            rec->node = n;
            c.graph->mSetRoutingRecord(n, rec);
            if (c.graph->mGetRoutingRecord(n) != rec) GiveBack(rec);   // a node with nothing to carry it
        }
    }
    return true;
}

void FreeRoutingRecords() {
    RoutingContext& c = g_routingContext;
    if (!c.graph) return;
    // Last first, so that the next run takes them in the order this one had them.
    for (const std::vector<int>* list : {&c.outputs, &c.modules, &c.inputs}) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            RoutingRecord* rec = c.graph->mGetRoutingRecord(*it);
            if (!rec) continue;
            c.graph->mSetRoutingRecord(*it, nullptr);
            GiveBack(rec);
        }
    }
    g_runListHead = g_runListTail = nullptr;
}

void ResetRoutingState() {
    RoutingContext& c = g_routingContext;
    c.inputs.clear();
    c.outputs.clear();
    c.modules.clear();
    c.inputStereoMask = 0;
    c.outputStereoMask = 0;
    std::memset(g_patchPoints, 0, sizeof g_patchPoints);
    // Only the entries of the last run were touched; each entry is filled again when it is taken.
    for (int e = 0; e < g_copyCount; ++e) {
        g_copyStack[e].pinType = 0;
        g_copyStack[e].source = nullptr;
        g_copyStack[e].immediate = 0;
    }
    g_copyCount = 0;
    g_zeroBufferSize = 0;
    g_zeroPatchPoint = SLOT_ZERO;
    g_unconnectedPinTypeMask = 0;
    g_runListHead = g_runListTail = nullptr;
    g_audioInputCopyCount = 0;
    g_staticBufferCount = 0;
    g_pendingVisitTotal = 0;
}
