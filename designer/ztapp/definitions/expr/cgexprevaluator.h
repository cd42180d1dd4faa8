// The named values of one module instance, the expressions that define some of them and the
// dependency graph between them: everything is evaluated once in dependency order when the instance
// is set up, and afterwards exactly the dependants of a changed value are evaluated again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/expr/mxe.h"

enum {
    CGE_HOST_ERROR = -294,
    CGE_UNDEFINED = -295,
    CGE_EVALUATION = -296,
    CGE_SYNTAX = -297,
    CGE_INDEX = -298,
    CGE_DUPLICATE = -299,
    CGE_CIRCULAR = -300,
};

// (owner, name, out value, element index) -> 0, or non-zero (-295 unknown, -298 index, -294 other).
// A null name asks for element index of the array handle passed as owner.
typedef int (*CGLookupCallback)(void* owner, const char* name, MxeValue* out, int elementIndex);
// (owner, name, value, element index or -1, user data). A string value lives only until the same
// expression runs again: the host copies what it keeps.
typedef void (*CGStoreCallback)(void* owner, const char* name, MxeValue value, int elementIndex, void* user);
typedef void (*CGDoneCallback)(void* user);

// Where the host keeps a value, so a run reads it without asking by name. The host keeps the
// address valid while the evaluator lives; a value that has no fixed place is asked for by lookup.
enum CGValueKind { CG_VALUE_LOOKUP = 0, CG_VALUE_INT32, CG_VALUE_DOUBLE, CG_VALUE_FLOAT, CG_VALUE_INT_ARRAY,
                   CG_VALUE_REAL_ARRAY, CG_VALUE_ELEMENT_INDEX };
struct CGValueRef {
    int kind;              // CGValueKind; the array kinds hand out address as the array handle
    const void* address;
};
// (owner, name, out reference) -> 0 when the value has a fixed place, non-zero to keep asking lookup.
typedef int (*CGBindCallback)(void* owner, const char* name, CGValueRef* out);
// (array handle, out view) -> 0 when the host hands the elements the lookup gives in one piece.
typedef int (*CGArrayViewCallback)(void* handle, MxeArrayView* out);

// A referenced name whose value has no fixed place in the host, bound once at link: the machine
// reads the cell, which is asked for before each run. (A name with a fixed place is read there.)
struct CGExprCell {
    const char* name;
    void* owner;
    int index;   // the name's number in the machine
    MxeValue cell;
};

// A compiled program shared by every evaluator whose expression has its text (cgexprevaluator.cpp).
struct CGSharedProgram;

struct CGExprVariable;
// One evaluation of an update's kept plan: the variable, and its machine when the variable is one
// plain value (else null), so that the run starts without reading the variable first. Both stay as
// they are from link to link, as the plan does.
struct CGPlanStep {
    MxeMachine* plain;
    CGExprVariable* variable;
};

struct CGExprVariable {
    const char* name;   // first field: the tables hash it; kept, not copied
    void* owner;
    // The expression's machine, kept here: an update reaches the code in as few steps as it can.
    MxeExpression own;
    std::vector<CGExprVariable*> readers;   // variables whose expressions use this one
    std::vector<CGExprVariable*> inputs;    // variables this one's expression uses
    // Per input: the update that changed it / in which it was done.
    struct InputMark {
        unsigned needed, done;
    };
    std::vector<InputMark> marks;
    MxeExpression* expression;   // &own, or null for a plain value
    MxeProgram* program;
    CGSharedProgram* shared;   // where program came from; it is released there, not freed
    bool evaluated, onPath, perElement;
    unsigned char tunable;
    int type;
    bool atomic, atomicValid;
    bool checked;         // the circular check has cleared everything below it
    bool cellsBound;      // the machine reads the cells (false after a failed host read)
    unsigned char planState;   // of plan: 0 not yet walked, 1 kept, 2 too large to keep
    bool plain;           // one value whose names are all read in place: the short way evaluates it
    unsigned stamp;       // walk marker: equal to the evaluator's current walk number when visited
    unsigned evalStamp;   // update in which this variable was last evaluated
    unsigned planCount;   // entries of plan
    std::vector<CGExprCell> cells;   // the referenced names that are asked for
    // What an update from this variable evaluates, in order: the graph is fixed from link to link,
    // so the walk that finds it runs once. (Fields are ordered to leave few gaps: a module may have
    // tens of thousands of these.)
    std::unique_ptr<CGPlanStep[]> plan;
};

// Module variable types that make a write atomic by themselves.
enum { CGE_INT_ARRAY_TYPE = 2, CGE_FLOAT_ARRAY_TYPE = 3, CGE_FRACT16_ARRAY_TYPE = 11, CGE_FRACT32_ARRAY_TYPE = 12 };

class CGExprEvaluator {
public:
    CGExprEvaluator(CGLookupCallback lookup, CGStoreCallback store, CGDoneCallback done, void* userData, int* outError);
    ~CGExprEvaluator();
    CGExprEvaluator(const CGExprEvaluator&) = delete;
    CGExprEvaluator& operator=(const CGExprEvaluator&) = delete;

    int mAddVariable(const char* name, void* owner, const char* expression, bool tunable, int type);
    int mAddPointerVariable(const char* name, void* owner);
    // Makes room for the records of count more variables in one piece (a host that sets up many
    // instances of one module knows how many names each enters): no room is taken beyond it.
    void mReserveVariables(std::size_t count);
    // Variables entered so far (plain values and expressions; pointer variables not).
    std::size_t mVariableCount() const { return m_byNameCount; }
    int mLinkAndEvaluate();
    // -295 for a name that is not registered.
    int mUpdateDependents(const char* name);
    bool mNeedsAtomicUpdate(const char* name);
    void* mFindOwner(const char* name);
    void* mFindPointerVariable(const char* name);
    static void mReportError(const char* prefix, int code);
    void mSetChanged() { m_changed = true; }
    // Lets runs read host values through fixed places (taken at the next link) and whole arrays.
    void mSetBinding(CGBindCallback bind, CGArrayViewCallback view)
    {
        m_bind = bind;
        m_arrayView = view;
    }

    // The text mReportError uses for a code (with the offending name where one is kept).
    static std::string mErrorText(int code);
    // The name of the last duplicate or circular variable; emptied by mReportError.
    static const std::string& mOffendingName();

    // Engine callbacks (user data: the evaluator).
    static int mEngineLookup(const char* name, MxeValue* out, void* user);
    static int mEngineElement(void* handle, int index, MxeValue* out, void* user);
    static int mEngineArrayView(void* handle, MxeArrayView* out, void* user);

private:
    // One evaluating call under way (innermost first). A host callback may let the evaluator go
    // (a failed write whose message box closes the module): the frames left on the stack then learn
    // it from their own flag and touch nothing of the evaluator any more.
    struct Frame {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"   // the destructor takes the frame out again
#endif
        explicit Frame(CGExprEvaluator* e) : evaluator(e), outer(e->m_frames) { e->m_frames = this; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        ~Frame()
        {
            if (!gone)
                evaluator->m_frames = outer;
        }
        // Leaves before the end of the scope, restoring the outer frame as the caller kept it: the
        // next update then does not wait for this frame's copy to be read back from memory.
        void Leave(CGExprEvaluator* e, Frame* keptOuter)
        {
            if (!gone) [[likely]] {
                e->m_frames = keptOuter;
                gone = true;
            }
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        CGExprEvaluator* evaluator;
        Frame* outer;
        bool gone = false;
    };

    // Hosts ask again and again by the very text they entered, which is answered without hashing.
    CGExprVariable* mFind(const char* name) const
    {
        if (m_lastFound != nullptr && m_lastFound->name == name) [[likely]]
            return m_lastFound;
        return mFindByName(name);
    }
    CGExprVariable* mFindByName(const char* name) const;
    int mFinishUpdate(int rc);
    int mUpdateUnplanned(const char* name);
    [[gnu::always_inline]] inline int mRunPlan(CGExprVariable* changed, const Frame& frame);
    inline int mEvaluate(CGExprVariable* v, const Frame& frame);
    [[gnu::always_inline]] inline int mEvaluateStep(const CGPlanStep& step, const Frame& frame);
    int mEvaluateGeneral(CGExprVariable* v);
    inline int mStore(CGExprVariable* v, const MxeValue& value, const Frame& frame);
    void mAskCells(CGExprVariable* v);
    int mEvaluateElements(CGExprVariable* v);
    int mElementCount(CGExprVariable* v);
    int mCheckCircular(CGExprVariable* root);
    int mEvaluateAfterInputs(CGExprVariable* root);
    unsigned mNextWalk();
    // The dependants of changed in the order an update evaluates them; with record set they are only
    // listed there, else evaluated (stopping at the first failure).
    int mWalkDependents(CGExprVariable* changed, std::vector<CGExprVariable*>* record);
    void mBuildPlan(CGExprVariable* changed);
    void mBindCells(CGExprVariable* v);
    [[gnu::always_inline]] inline void mRefreshCells(CGExprVariable* v);
    bool mLookUpCell(CGExprCell& c);
    void mRebindCells(CGExprVariable* v, bool bound);
    CGExprVariable* mNewVariable();
    void mDropNewestVariable();

    HashTable* m_variables = nullptr;
    // The variable records, in blocks: a module may have tens of thousands, and one allocation each
    // made setting up and tearing down an instance mostly a matter of the heap. Most evaluators need
    // one block, kept apart so that the list of further blocks is made only when there are any.
    std::unique_ptr<CGExprVariable[]> m_firstBlock;
    std::size_t m_firstBlockSize = 0;
    // The blocks after the first, with their sizes.
    std::vector<std::pair<std::unique_ptr<CGExprVariable[]>, std::size_t>> m_blocks;
    CGExprVariable* m_block = nullptr;   // the block records come from now
    std::size_t m_blockSize = 0, m_blockUsed = 0;
    std::size_t m_reserved = 0;   // size of the next block when mReserveVariables asked for one
    // The variable table's records by name: the table's own hash gives most names of a module the
    // same few homes, and a module may have tens of thousands of names. The table keeps its order.
    // Open addressing over the records (never removed), so that entering a name allocates nothing
    // but the odd doubling: a power-of-two number of slots, at most half of them used.
    std::vector<CGExprVariable*> m_byName;
    std::size_t m_byNameCount = 0;
    // The record found last: hosts ask again and again by the very text they entered (its address
    // then is the record's own name), which is answered without hashing.
    mutable CGExprVariable* m_lastFound = nullptr;
    // The variable whose kept plan an update ran last, or a record whose name is no host's: the next
    // update from the same value finds its plan with one comparison.
    CGExprVariable* m_lastPlanned;
    void mIndexName(CGExprVariable* v);
    HashTable* m_pointerVariables = nullptr;   // made with the first pointer variable
    CGLookupCallback m_lookup;
    CGDoneCallback m_done;
    CGStoreCallback m_store;
    CGBindCallback m_bind = nullptr;
    CGArrayViewCallback m_arrayView = nullptr;
    void* m_userData;
    int m_lastLinkError = 0;
    bool m_changed = false;
    unsigned m_walk = 0;
    bool m_updating = false;
    Frame* m_frames = nullptr;
    std::size_t m_planRoom = 0;                                   // plan entries still to be kept
    std::vector<CGExprVariable*> m_work;                          // scratch of an update
    std::vector<std::pair<CGExprVariable*, size_t>> m_stack;      // scratch of an update
};
