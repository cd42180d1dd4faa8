// Buffer router: decides for one layout which signal buffer (patch point) every pin of every module
// instance reads and writes, the run order of the modules, the copies that keep in-place use safe,
// the zero buffer and the static buffers of feedback wires. Plain procedural code on file-scope
// state, cleared per layout; the layout is read through IRouterGraph so that it can be routed
// without the diagram model (tests build graphs in memory, the layout model adapts to it).
//
// After a successful RunRoutingAlgorithm the writers read: g_patchPoints, the run list from
// g_runListHead (RoutingRecord::next), each record's pin slots, g_copyStack / g_copyCount,
// g_zeroBufferSize, g_zeroPatchPoint, g_unconnectedPinTypeMask, g_staticBufferCount and
// g_audioInputCopyCount.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum {
    kMaxPatchPoints = 1024,
    kMaxCopyEntries = 1024,
    kRouterPinSlots = 3072,
};

// Results of RunRoutingAlgorithm. Any non-zero result means the tables are incomplete and nothing
// may be generated from them.
enum {
    ROUTER_OK = 0,
    ROUTER_E_PATCHPOINTS_FULL = -101,   // no never-used patch point left (or a scratch request found none)
    ROUTER_E_COPYSTACK_FULL = -102,     // more than 1024 copies needed
    ROUTER_E_TOO_MANY_SLOTS = -103,     // inputs + outputs + scratch of one module above 3072
    ROUTER_E_PENDING_VISITS = -104,     // some module never became ready to run
    ROUTER_E_WIRE_TYPE = -105,          // a wire joins pins of different types, or a layout pin disagrees with its stereo bit
    ROUTER_E_LAYOUT_PIN = -106,         // a wire reaches a layout pin missing from the layout's lists
    ROUTER_E_BAD_WIRE = -107,           // a far pin index out of range, or two wires into one input
    ROUTER_E_CONTEXT = -108,            // no graph, no record for a node (or no memory for its pin map), a tick size below 1, too many layout pins
};

// Pin types shared with pins, wires and module definitions.
enum {
    PIN_MONO = 0,
    PIN_STEREO = 1,
    PIN_CONTROL = 2,
    PIN_REAL = 3,
    PIN_COMPLEX = 4,
    PIN_HALF_REAL = 5,
    PIN_HALF_COMPLEX = 6,
};

enum { NODE_MODULE = 0, NODE_LAYOUT_INPUT = 1, NODE_LAYOUT_OUTPUT = 2 };
enum { RECORD_MODULE = 0, RECORD_AUDIO_INPUT_COPY = 1, RECORD_COPY = 2 };
enum { PP_LAYOUT_PIN = 0, PP_GENERAL = 1, PP_STATIC = 2 };
enum { MEM_UNUSED = 0, MEM_DATA = 1, MEM_PM = 2, MEM_SLOW = 3 };
enum { SLOT_UNASSIGNED = -1, SLOT_ZERO = -2 };
enum { VISIT_FEEDBACK_DONE = 0x01, VISIT_ON_PATH = 0x02, VISIT_WALKED = 0x04 };

struct PatchPoint {
    int32_t kind;          // PP_*
    int32_t size;          // words; 0 = never used
    int32_t offset;        // word offset of a mono half inside its stereo buffer
    PatchPoint* alias1;    // patch points sharing memory with this one
    PatchPoint* alias2;
    int32_t lockCount;     // pending holds
    int32_t reserved;      // holds data that must not be overwritten
    int32_t number;        // own index
    int32_t memoryClass;   // MEM_*
    int32_t pinType;
};

// One per module instance and layout pin while a layout is generated, and one embedded in each copy
// entry. The slot numbers of the pin map follow the instance's own pin counts: inputs, outputs,
// then scratch buffers. The map holds as many slots as the node has (at most kRouterPinSlots),
// sized when the run checks the layout, and one more that stays SLOT_UNASSIGNED and ends it.
struct RoutingRecord {
    int32_t* pins;                   // patch point, SLOT_UNASSIGNED or SLOT_ZERO
    int32_t slotCount;               // slots of pins before the end marker
    int32_t pendingVisits;
    RoutingRecord* next;             // run list
    int32_t recordKind;              // RECORD_*
    int32_t number;                  // audio input copy: running number; copy entry: stack index
    char* name;                      // module instance: the instance name, held by the router until its
                                     // next run; a writer done with it may set it to null
    int32_t status;                  // module status; 1 for copies
    int32_t visitBits;               // VISIT_*
    int32_t node;                    // graph node of a module or layout pin record, -1 for a copy entry
    int32_t pinRoom;                 // slots pins has room for before the end marker (at least slotCount)
};

struct CopyEntry {
    int32_t pinType;       // selects the copier
    PatchPoint* source;    // hold released when a deferred copy is scheduled, or null
    RoutingRecord record;  // pins[0] source patch point (SLOT_ZERO: zero buffer), pins[1] destination
    int32_t immediate;     // 1: on the run list right after its module; 0: deferred to the end
    int32_t pinStore[3];   // the record's two slots and end marker
};

// A far end of a wire: the node and the index of the pin among its inputs or its outputs.
struct RouterPinRef {
    int node = -1;
    int pin = -1;
};

// A node's facts in one read, for a graph that keeps them in tables: what the single questions below
// answer for the node, with its pins (inputs, then outputs) and the far ends of their wires.
struct RouterPinFacts {
    int type = -1;
    int firstEnd = 0;    // the pin's first far end in RouterNodeView::ends
    int endCount = 0;    // its wires (sources at an input, targets at an output)
};
struct RouterNodeView {
    int kind = NODE_MODULE;
    int inputs = 0, outputs = 0;
    int scratchBuffers = 0, status = 1;   // module instances only
    bool canAlias = false;                // module instances only
    const RouterPinFacts* pins = nullptr;
    const RouterPinRef* ends = nullptr;
};

// What the router reads of a layout. Nodes are numbered 0..mGetNodeCount()-1: module instances,
// layout input pins (no inputs, one output) and layout output pins (one input, no outputs). Pins are
// numbered flat over the node's pin groups, in the order of the generated pin map.
class IRouterGraph {
public:
    virtual ~IRouterGraph() = default;
    virtual int mGetNodeCount() const = 0;
    virtual int mGetNodeKind(int node) const = 0;                 // NODE_*
    virtual std::string mGetNodeName(int node) const = 0;
    virtual int mGetInputCount(int node) const = 0;
    virtual int mGetOutputCount(int node) const = 0;
    virtual int mGetInputPinType(int node, int pin) const = 0;
    virtual int mGetOutputPinType(int node, int pin) const = 0;
    // Wires at an input pin (0 or 1 in a sound layout) and the output pin that feeds wire k.
    virtual int mGetInputConnectionCount(int node, int pin) const = 0;
    virtual RouterPinRef mGetInputSource(int node, int pin, int k) const = 0;
    // Wires at an output pin in connection order and the input pin wire k ends at (node -1: loose end).
    virtual int mGetOutputConnectionCount(int node, int pin) const = 0;
    virtual RouterPinRef mGetOutputTarget(int node, int pin, int k) const = 0;
    // Module instances only.
    virtual bool mCanAlias(int node) const = 0;
    virtual int mGetNumberOfScratchBuffers(int node) const = 0;
    virtual int mGetScratchBufferSize(int node, int s) const = 0;
    virtual std::string mGetScratchBufferMemorySpace(int node, int s) const = 0;   // "pm", "dm", ...
    virtual std::string mGetScratchBufferPriority(int node, int s) const = 0;      // "low", "high", ...
    virtual int mGetModuleStatus(int node) const = 0;
    virtual std::string mGetInstanceName(int node) const = 0;
    // The record pointer the node carries while code is generated.
    virtual RoutingRecord* mGetRoutingRecord(int node) const = 0;
    virtual void mSetRoutingRecord(int node, RoutingRecord* record) = 0;
    // All the node's facts at once, valid until the graph changes; false for a graph that only
    // answers the single questions.
    virtual bool mViewNode(int /*node*/, RouterNodeView* /*view*/) const { return false; }
};

// A preset of the layout, as far as the router applies DEFAULT presets before routing.
class IRouterPreset {
public:
    virtual ~IRouterPreset() = default;
    virtual bool mIsDefault() const = 0;
    virtual void mCheckDefaultConflicts(IRouterPreset* later) = 0;   // warnings only
    virtual void mApply(bool updateUi, bool previousSettings) = 0;
};

// Routing context, filled by the generation driver before each run.
struct RoutingContext {
    IRouterGraph* graph = nullptr;
    std::vector<int> inputs;     // layout input nodes in layout order
    std::vector<int> outputs;    // layout output nodes in layout order
    std::vector<int> modules;    // module instance nodes in the model's order
    uint32_t inputStereoMask = 0;
    uint32_t outputStereoMask = 0;
    int tickSize = 0;
    int fftSize = 0;
    std::vector<IRouterPreset*> presets;
    int subsystemMode = 0;
};

extern RoutingContext g_routingContext;
extern PatchPoint g_patchPoints[kMaxPatchPoints];
extern CopyEntry g_copyStack[kMaxCopyEntries];
extern int g_copyCount;
extern int g_zeroBufferSize;
extern int g_zeroPatchPoint;
extern uint32_t g_unconnectedPinTypeMask;
extern RoutingRecord* g_runListHead;
extern RoutingRecord* g_runListTail;
extern int g_audioInputCopyCount;
extern int g_staticBufferCount;
extern int g_pendingVisitTotal;

// Debugger trace of every routing step; null (the default) traces nothing.
extern void (*g_pfnRouterTrace)(const char* line);

// Routes the layout of g_routingContext; 0 or a ROUTER_E_* code.
int RunRoutingAlgorithm();
// Words of a buffer for a pin type with the context's tick and FFT sizes; 0 for an unknown type.
int BufferSizeForPinType(int pinType);
// What the last run read of a node it checked, for the writers that follow it: the number of its
// inputs or outputs, and the types of eight of them from `start`, four bits each (pin i at bits
// 4 * (i % 8)); 0 for a node the run did not check.
int RoutedPinCount(int node, bool output);
unsigned RoutedPinTypeWord(int node, bool output, int start);

// The driver's side of a run: records with every field cleared (their pin maps sized by the run; a
// record given back by an earlier run keeps only its map's room) for every layout input, module and
// layout output of the context, stored in their nodes (false when memory runs out; nothing is left
// allocated; a node listed twice gets one record and RunRoutingAlgorithm refuses the context), and
// their return (kept for the next run, their names cleared) and the nodes' pointers nulled.
bool AllocateRoutingRecords();
void FreeRoutingRecords();
// Clears the tables, the counters, the stack and the context's node lists, counts and masks; keeps
// the tick and FFT sizes, presets, graph and subsystem flag.
void ResetRoutingState();
