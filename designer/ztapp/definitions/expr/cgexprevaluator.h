// The named values of one module instance, the expressions that define some of them and the
// dependency graph between them: everything is evaluated once in dependency order when the instance
// is set up, and afterwards exactly the dependants of a changed value are evaluated again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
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

struct CGExprVariable {
    const char* name;   // first field: the tables hash it; kept, not copied
    void* owner;
    MxeExpression own;   // the expression's machine and source text, when it has one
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
    unsigned char planState;   // of plan: CGE_PLAN_NOT_WALKED, CGE_PLAN_KEPT or CGE_PLAN_TOO_LARGE
    unsigned stamp;       // walk marker: equal to the evaluator's current walk number when visited
    unsigned evalStamp;   // update in which this variable was last evaluated
    unsigned readerCount;   // while linking: readers counted before the list is made at its size
    std::vector<CGExprCell> cells;   // the referenced names that are asked for
    // The update plan: what an update from this variable evaluates, in order (its dependants in a
    // topological order, cached). The graph is fixed from link to link, so the walk that finds it
    // runs once.
    std::vector<CGExprVariable*> plan;
};

enum { CGE_PLAN_NOT_WALKED = 0, CGE_PLAN_KEPT = 1, CGE_PLAN_TOO_LARGE = 2 };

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
    std::size_t mVariableCount() const { return m_variables != nullptr ? static_cast<std::size_t>(m_variables->count) : 0; }
    int mLinkAndEvaluate();
    // -295 for a name that is not registered.
    int mUpdateDependents(const char* name);
    bool mNeedsAtomicUpdate(const char* name);
    void* mFindOwner(const char* name);
    void* mFindPointerVariable(const char* name);
    // The compiled expression of a registered variable, or null (none, or a constant evaluated at
    // link): tests and diagnostics ask it which of the engine's forms ran.
    const MxeExpression* mExpressionOf(const char* name) const;
    static void mReportError(const char* prefix, int code);
    void mSetChanged() { m_changed = true; }
    // The host's user data the evaluator was made with (handed to its callbacks).
    void* mGetUserData() const { return m_userData; }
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
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        CGExprEvaluator* evaluator;
        Frame* outer;
        bool gone = false;
    };

    // The record of a name, or null: the one-entry cache first (see m_lastFound), then the index.
    CGExprVariable* mFind(const char* name) const
    {
        if (m_lastFound != nullptr && m_lastFound->name == name)
            return m_lastFound;
        return mFindIndexed(name);
    }
    CGExprVariable* mFindIndexed(const char* name) const;
    template <class F>
    void mForEachVariable(F visit) const;
    int mVisitingOrder(std::vector<CGExprVariable*>& order) const;
    int mEvaluate(CGExprVariable* v);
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
    void mRefreshCells(CGExprVariable* v);
    bool mLookUpCell(CGExprCell& c);
    void mRebindCells(CGExprVariable* v, bool bound);
    CGExprVariable* mNewVariable();
    void mDropNewestVariable();

    // The name index: the variable records by name, hashed over the whole name (mVisitingOrder gives
    // the order the link visits them in).
    HashTable* m_variables = nullptr;
    // The record found last, a one-entry lookup cache (an inline cache): hosts ask again and again by
    // the very text they entered (its address is then the record's own name), answered without hashing.
    mutable CGExprVariable* m_lastFound = nullptr;
    // The variable records live in an arena of blocks: a module may have tens of thousands, and one
    // allocation each made setting up and tearing down an instance mostly a matter of the heap. Most
    // evaluators need one block, kept apart so that the list of further blocks is made only when
    // there are any.
    std::unique_ptr<CGExprVariable[]> m_firstBlock;
    std::size_t m_firstBlockSize = 0;
    // The blocks after the first, with their sizes.
    std::vector<std::pair<std::unique_ptr<CGExprVariable[]>, std::size_t>> m_blocks;
    CGExprVariable* m_block = nullptr;   // the block records come from now
    std::size_t m_blockSize = 0, m_blockUsed = 0;
    std::size_t m_reserved = 0;   // size of the next block when mReserveVariables asked for one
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
