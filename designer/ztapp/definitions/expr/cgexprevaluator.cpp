// Dependency-ordered evaluation of the named expressions of one module instance. Every walk over
// the graph is iterative and marks what it visited, so cycles and deep chains cannot run away.
#include "ztapp/definitions/expr/cgexprevaluator.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/util/ztutility.h"

struct CGSharedProgram {
    std::string source;
    MxeProgram* program;
    size_t users;
};

namespace {

constexpr size_t kMaxOffendingName = 1024;
// What an evaluation answers when a host callback let the evaluator go: everything stops, untouched.
constexpr int kLetGo = -1000001;

// Compiled programs by source text. Every instance of a module class has the same expressions, so
// each text is compiled once and its program shared while any evaluator uses it: a program does not
// change after compiling (a machine only reads it) and does not depend on the variable's name. A
// failed compile is not kept, so each one reports its error as before.
struct ProgramStore {
    std::mutex lock;
    std::unordered_map<std::string_view, CGSharedProgram*> bySource;   // keys point into the records
};

ProgramStore& Programs()
{
    static ProgramStore* store = new ProgramStore;   // never destroyed: evaluators may outlive statics
    return *store;
}

// 0 with the shared program, or the compile's error (the failed program is freed here).
int AcquireProgram(const char* name, const char* source, CGSharedProgram** out)
{
    ProgramStore& store = Programs();
    {
        std::lock_guard<std::mutex> hold(store.lock);
        const auto it = store.bySource.find(source);
        if (it != store.bySource.end()) {
            ++it->second->users;
            *out = it->second;
            return 0;
        }
    }
    MxeProgram* program = nullptr;
    int rc = mxeCompile(name, source, &program, 1, 0);
    if (rc != 0) {
        mxeFreeProgram(program);
        return rc;
    }
    auto* shared = new (std::nothrow) CGSharedProgram{source, program, 1};
    if (shared == nullptr) {
        mxeFreeProgram(program);
        return MXE_NO_MEMORY;
    }
    std::lock_guard<std::mutex> hold(store.lock);
    const auto [it, added] = store.bySource.emplace(shared->source, shared);
    if (!added) {   // another thread compiled the same text meanwhile
        mxeFreeProgram(program);
        delete shared;
        ++it->second->users;
    }
    *out = it->second;
    return 0;
}

void ReleaseProgram(CGSharedProgram* shared)
{
    if (shared == nullptr)
        return;
    ProgramStore& store = Programs();
    std::lock_guard<std::mutex> hold(store.lock);
    if (--shared->users != 0)
        return;
    store.bySource.erase(shared->source);
    mxeFreeProgram(shared->program);
    delete shared;
}

std::string g_offendingName;   // last duplicate or circular variable
int g_elementIndex = 0;        // value of "env.i"

struct PointerVariable {
    const char* name;   // first field: hashed by the table
    void* owner;
};

// The variable table's hash: FNV-1a over the whole name, folded so that the low bits (the table's
// index) see all of it. (hashString looks at no more than 16 characters and sums them, which gives
// the names of a large module a few crowded homes.)
int NameHash(const void* keyOrEntry, int mask, void*)
{
    const std::uint64_t h = zt::Fnv1a64(*static_cast<const char* const*>(keyOrEntry));
    return static_cast<int>((h ^ (h >> 29)) & static_cast<std::uint64_t>(mask));
}

void SetOffendingName(const char* name)
{
    g_offendingName.assign(name, strnlen(name, kMaxOffendingName));
}

bool IsAtomicArrayType(int type)
{
    return type == CGE_INT_ARRAY_TYPE || type == CGE_FLOAT_ARRAY_TYPE || type == CGE_FRACT16_ARRAY_TYPE ||
           type == CGE_FRACT32_ARRAY_TYPE;
}

// Frees what a variable record holds; the record itself lives in its evaluator's blocks.
void FreeVariable(void* entry, void*)
{
    auto* v = static_cast<CGExprVariable*>(entry);
    if (v->expression != nullptr) {
        mxeFreeMachine(v->expression);
        v->expression = nullptr;
    }
    if (v->shared != nullptr)
        ReleaseProgram(v->shared);
    else
        mxeFreeProgram(v->program);
    v->program = nullptr;
    v->shared = nullptr;
}

void FreePointerVariable(void* entry, void*) { delete static_cast<PointerVariable*>(entry); }

// The store of a host that keeps no results: an evaluation then calls it like any other.
void KeepNothing(void*, const char*, MxeValue, int, void*) {}

void AddOnce(std::vector<CGExprVariable*>& list, CGExprVariable* v)
{
    for (CGExprVariable* x : list)
        if (x == v)
            return;
    list.push_back(v);
}

size_t InputIndex(const CGExprVariable* r, const CGExprVariable* input)
{
    for (size_t k = 0; k < r->inputs.size(); ++k)
        if (r->inputs[k] == input)
            return k;
    return r->inputs.size();
}

}  // namespace

// Every record entered, in the order the names were entered (a record handed out but not entered was
// emptied and taken back).
template <class F>
void CGExprEvaluator::mForEachVariable(F visit) const
{
    if (m_firstBlock == nullptr)
        return;
    const size_t firstUsed = m_blocks.empty() ? m_blockUsed : m_firstBlockSize;
    for (size_t i = 0; i < firstUsed; ++i)
        visit(&m_firstBlock[i]);
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const size_t used = b + 1 == m_blocks.size() ? m_blockUsed : m_blocks[b].second;
        for (size_t i = 0; i < used; ++i)
            visit(&m_blocks[b].first[i]);
    }
}

// The variables in the order the link visits them: the slot order of a table of the names hashed
// with hashString, entered in the order the host entered them, as the evaluator has always visited
// its variables. The table is made for the visit only; names are found through m_variables.
int CGExprEvaluator::mVisitingOrder(std::vector<CGExprVariable*>& order) const
{
    HashTable* table = nullptr;
    int rc = hashCreate(16, hashString, hashStringEqual, &table, nullptr);
    mForEachVariable([&](CGExprVariable* v) {
        if (rc == HASH_OK)
            rc = hashInsert(table, v);
    });
    order.clear();
    if (rc == HASH_OK) {
        order.reserve(static_cast<size_t>(table->count));
        HashCursor* cursor = nullptr;
        for (void* e; (rc = hashNext(table, &cursor, &e)) == HASH_OK;)
            order.push_back(static_cast<CGExprVariable*>(e));
        if (rc == HASH_END)
            rc = HASH_OK;
    }
    if (table != nullptr)
        hashDestroy(table, nullptr);
    return rc;
}

CGExprEvaluator::CGExprEvaluator(CGLookupCallback lookup, CGStoreCallback store, CGDoneCallback done, void* userData,
                                 int* outError)
    : m_lookup(lookup), m_done(done), m_store(store != nullptr ? store : KeepNothing),
      m_userData(userData)
{
    int rc = hashCreate(16, NameHash, hashStringEqual, &m_variables, nullptr);
    if (outError != nullptr)
        *outError = rc;
}

CGExprEvaluator::~CGExprEvaluator()
{
    for (Frame* f = m_frames; f != nullptr; f = f->outer)
        f->gone = true;
    // Every record is freed where it lies, block by block (the table's order would hop about them).
    mForEachVariable([](CGExprVariable* v) { FreeVariable(v, nullptr); });
    if (m_variables != nullptr)
        hashDestroy(m_variables, nullptr);
    if (m_pointerVariables != nullptr)
        hashDestroy(m_pointerVariables, FreePointerVariable);
}

CGExprVariable* CGExprEvaluator::mFindIndexed(const char* name) const
{
    void* found = nullptr;
    if (m_variables == nullptr || name == nullptr || hashFind(m_variables, &name, &found) != 0)
        return nullptr;
    return m_lastFound = static_cast<CGExprVariable*>(found);
}

const MxeExpression* CGExprEvaluator::mExpressionOf(const char* name) const
{
    const CGExprVariable* v = mFind(name);
    return v != nullptr ? v->expression : nullptr;
}

unsigned CGExprEvaluator::mNextWalk()
{
    if (++m_walk == 0) {   // after wrapping, no old mark may look current
        mForEachVariable([](CGExprVariable* v) {
            v->stamp = v->evalStamp = 0;
            std::fill(v->marks.begin(), v->marks.end(), CGExprVariable::InputMark{0u, 0u});
        });
        m_walk = 1;
    }
    return m_walk;
}

CGExprVariable* CGExprEvaluator::mNewVariable()
{
    if (m_block == nullptr || m_blockUsed == m_blockSize) {
        size_t size = std::min<size_t>(m_block == nullptr ? 16 : 2 * m_blockSize, 256);
        if (m_reserved != 0)
            size = m_reserved;
        std::unique_ptr<CGExprVariable[]> block(new (std::nothrow) CGExprVariable[size]{});
        if (block == nullptr)
            return nullptr;
        if (m_firstBlock != nullptr) {
            m_blocks.emplace_back(std::move(block), size);
            m_block = m_blocks.back().first.get();
        } else {
            m_firstBlock = std::move(block);
            m_firstBlockSize = size;
            m_block = m_firstBlock.get();
        }
        m_blockSize = size;
        m_blockUsed = 0;
        m_reserved = 0;
    }
    return &m_block[m_blockUsed++];
}

void CGExprEvaluator::mReserveVariables(size_t count)
{
    const size_t room = m_block == nullptr ? 0 : m_blockSize - m_blockUsed;
    m_reserved = count > room ? count - room : 0;   // the rest of the current block is used first
}

// Takes back the record mNewVariable handed out last (one that was never entered).
void CGExprEvaluator::mDropNewestVariable()
{
    m_block[--m_blockUsed] = CGExprVariable{};
}

int CGExprEvaluator::mAddVariable(const char* name, void* owner, const char* expression, bool tunable, int type)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (m_variables == nullptr)
        return HASH_NULL_ARG;
    if (mFind(name) != nullptr) {
        SetOffendingName(name);
        return CGE_DUPLICATE;
    }
    CGExprVariable* v = mNewVariable();
    if (v == nullptr)
        return MXE_NO_MEMORY;
    v->name = name;
    v->owner = owner;
    v->tunable = tunable ? 1 : 0;
    v->type = type;
    if (expression != nullptr) {
        if (AcquireProgram(name, expression, &v->shared) != 0) {
            mDropNewestVariable();
            return CGE_SYNTAX;
        }
        v->program = v->shared->program;
        v->own = MxeExpression{nullptr, expression};
        v->expression = &v->own;
        if (mxeBind(v->expression, v->program, this) != 0 ||
            mxeSetRunContext(v->expression, name, mEngineLookup, mEngineElement) != 0) {
            FreeVariable(v, nullptr);
            mDropNewestVariable();
            return MXE_NO_MEMORY;
        }
    }
    int rc = hashInsert(m_variables, v);
    if (rc != 0) {
        FreeVariable(v, nullptr);
        mDropNewestVariable();
    }
    return rc;
}

int CGExprEvaluator::mAddPointerVariable(const char* name, void* owner)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (m_pointerVariables == nullptr) {   // most modules have none
        const int rc = hashCreate(4, hashString, hashStringEqual, &m_pointerVariables, nullptr);
        if (rc != 0)
            return rc;
    }
    void* found = nullptr;
    if (hashFind(m_pointerVariables, &name, &found) == 0) {
        SetOffendingName(name);
        return CGE_DUPLICATE;
    }
    auto* p = new (std::nothrow) PointerVariable{name, owner};
    if (p == nullptr)
        return MXE_NO_MEMORY;
    int rc = hashInsert(m_pointerVariables, p);
    if (rc != 0)
        delete p;
    return rc;
}

int CGExprEvaluator::mEngineLookup(const char* name, MxeValue* out, void* user)
{
    auto* self = static_cast<CGExprEvaluator*>(user);
    if (std::strcmp(name, "env.i") == 0) {
        out->type = MXE_INT;
        out->v.i = g_elementIndex;
        return 0;
    }
    CGExprVariable* v = self->mFind(name);
    if (v == nullptr)
        return CGE_UNDEFINED;
    if (self->m_lookup == nullptr)
        return CGE_HOST_ERROR;
    return self->m_lookup(v->owner, name, out, -1);
}

int CGExprEvaluator::mEngineArrayView(void* handle, MxeArrayView* out, void* user)
{
    auto* self = static_cast<CGExprEvaluator*>(user);
    return self->m_arrayView == nullptr ? CGE_HOST_ERROR : self->m_arrayView(handle, out);
}

namespace {

// The machine's source kind for a value the host keeps in a fixed place; none for one it is asked for.
int SourceKind(int valueKind)
{
    switch (valueKind) {
    case CG_VALUE_INT32: return MXE_SOURCE_INT32;
    case CG_VALUE_DOUBLE: return MXE_SOURCE_DOUBLE;
    case CG_VALUE_FLOAT: return MXE_SOURCE_FLOAT;
    case CG_VALUE_INT_ARRAY: return MXE_SOURCE_INT_ARRAY;
    case CG_VALUE_REAL_ARRAY: return MXE_SOURCE_REAL_ARRAY;
    default: return MXE_SOURCE_NONE;
    }
}

}  // namespace

// Resolves each referenced name once: the variable that owns it, and where the host keeps its value.
// A value in a fixed place is read there by the machine; the others are asked for before each run.
void CGExprEvaluator::mBindCells(CGExprVariable* v)
{
    int count = 0;
    while (mxeReferencedName(v->expression, count) != nullptr)
        ++count;
    // Which names are asked for, and their owners: on the stack for the usual few names.
    constexpr int kOnStack = 16;
    void* ownersHere[kOnStack];
    char askedHere[kOnStack];
    std::vector<void*> ownersMore;
    std::vector<char> askedMore;
    if (count > kOnStack) {
        ownersMore.resize(static_cast<size_t>(count));
        askedMore.resize(static_cast<size_t>(count));
    }
    void** const askedOwners = count > kOnStack ? ownersMore.data() : ownersHere;
    char* const asked = count > kOnStack ? askedMore.data() : askedHere;
    std::fill_n(askedOwners, count, nullptr);
    std::fill_n(asked, count, char{0});
    size_t askedCount = 0;
    for (int n = 0; n < count; ++n) {
        const char* name = mxeReferencedName(v->expression, n);
        CGValueRef ref{CG_VALUE_LOOKUP, nullptr};
        void* owner = nullptr;
        if (std::strcmp(name, "env.i") == 0) {
            ref = CGValueRef{CG_VALUE_INT32, &g_elementIndex};
        } else {
            CGExprVariable* in = mFind(name);
            owner = in != nullptr ? in->owner : nullptr;
            if (m_bind == nullptr || m_bind(owner, name, &ref) != 0)
                ref = CGValueRef{CG_VALUE_LOOKUP, nullptr};
        }
        const int kind = SourceKind(ref.kind);
        if (kind == MXE_SOURCE_NONE || mxeBindSource(v->expression, n, kind, ref.address) != 0) {
            asked[static_cast<size_t>(n)] = 1;
            askedOwners[static_cast<size_t>(n)] = owner;
            ++askedCount;
        }
    }
    v->cells.assign(askedCount, CGExprCell{});   // sized once: the machine keeps the cells' addresses
    for (int n = 0, k = 0; n < count; ++n) {
        if (!asked[static_cast<size_t>(n)])
            continue;
        CGExprCell& c = v->cells[static_cast<size_t>(k++)];
        c.name = mxeReferencedName(v->expression, n);
        c.owner = askedOwners[static_cast<size_t>(n)];
        c.index = n;
        mxeBindCell(v->expression, n, &c.cell);
    }
    if (m_arrayView != nullptr)
        mxeBindArrayView(v->expression, mEngineArrayView);
    v->cellsBound = true;
}

bool CGExprEvaluator::mLookUpCell(CGExprCell& c)
{
    c.cell.type = MXE_UNSET;
    return m_lookup != nullptr && m_lookup(c.owner, c.name, &c.cell, -1) == 0;
}

void CGExprEvaluator::mRebindCells(CGExprVariable* v, bool bound)
{
    for (CGExprCell& c : v->cells)
        mxeBindCell(v->expression, c.index, bound ? &c.cell : nullptr);
    v->cellsBound = bound;
}

// Asks the host for the values that have no fixed place, before every run. When the host cannot
// answer for a name the machine asks by name for this run, so it reports the failure as it always has.
void CGExprEvaluator::mRefreshCells(CGExprVariable* v)
{
    bool ok = true;
    for (CGExprCell& c : v->cells) {
        // The machine reads these cells where they lie: the list is made once, at link.
        assert(!v->cellsBound || v->own.machine->cells[c.index] == &c.cell);
        ok = mLookUpCell(c) && ok;
    }
    if (ok != v->cellsBound)
        mRebindCells(v, ok);
}

int CGExprEvaluator::mEngineElement(void* handle, int index, MxeValue* out, void* user)
{
    auto* self = static_cast<CGExprEvaluator*>(user);
    if (self->m_lookup == nullptr)
        return CGE_HOST_ERROR;
    return self->m_lookup(handle, nullptr, out, index);
}

// Elements to evaluate for a per-element variable: its size value, bounded by the elements the host
// actually holds for the variable when it hands out an array for it.
int CGExprEvaluator::mElementCount(CGExprVariable* v)
{
    std::string sizeName = std::string(v->name) + ".size";
    CGExprVariable* sizeVar = mFind(sizeName.c_str());
    MxeValue size{};
    size.type = MXE_UNSET;
    if (sizeVar == nullptr || m_lookup == nullptr || m_lookup(sizeVar->owner, sizeName.c_str(), &size, -1) != 0)
        return 0;
    long long count = 0;
    if (size.type == MXE_INT) {
        count = size.v.i;
    } else if (size.type == MXE_REAL) {
        double r = size.v.r + 0.5;
        count = std::isnan(r) ? 0 : r >= INT_MAX ? INT_MAX : r <= 0 ? 0 : static_cast<long long>(r);
    }
    if (count <= 0)
        return 0;
    MxeValue own{};
    own.type = MXE_UNSET;
    if (m_lookup(v->owner, v->name, &own, -1) == 0 &&
        (own.type == MXE_REAL_ARRAY || own.type == MXE_INT_ARRAY || own.type == MXE_STRING_ARRAY)) {
        // Binary search for the number of elements held: indexes below it are accepted.
        long long lo = 0, hi = count;   // held count lies in [lo, hi]
        while (lo < hi) {
            long long mid = lo + (hi - lo + 1) / 2;
            MxeValue e{};
            if (m_lookup(own.v.handle, nullptr, &e, static_cast<int>(mid - 1)) == 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        count = lo;
    }
    return static_cast<int>(count);
}

// Evaluates one variable and hands its value to the host's store: 0, the evaluation's error, or
// kLetGo when the store let the evaluator go (the frame, on the stack, outlives the evaluator).
int CGExprEvaluator::mEvaluate(CGExprVariable* v)
{
    if (v->expression == nullptr)
        return 0;
    if (v->perElement)
        return mEvaluateElements(v);
    g_elementIndex = 0;
    if (!v->cells.empty())
        mRefreshCells(v);
    MxeValue value;
    if (mxeRunBound(&v->own, &value) != 0)   // v->expression is &v->own
        return CGE_EVALUATION;
    assert(m_frames != nullptr && "every evaluation runs under a frame");
    const Frame* frame = m_frames;
    m_store(v->owner, v->name, value, -1, m_userData);
    return frame->gone ? kLetGo : 0;
}

int CGExprEvaluator::mEvaluateElements(CGExprVariable* v)
{
    MxeValue value{};
    const Frame* frame = m_frames;
    const int count = mElementCount(v);
    for (int i = 0; i < count; ++i) {
        g_elementIndex = i;
        mRefreshCells(v);
        if (mxeRunBound(v->expression, &value) != 0)
            return CGE_EVALUATION;
        m_store(v->owner, v->name, value, i, m_userData);
        if (frame->gone)
            return kLetGo;
    }
    return 0;
}

int CGExprEvaluator::mCheckCircular(CGExprVariable* root)
{
    if (root->checked)
        return 0;
    std::vector<std::pair<CGExprVariable*, size_t>> stack;
    root->onPath = true;
    stack.emplace_back(root, 0);
    int rc = 0;
    while (!stack.empty() && rc == 0) {
        auto& [v, next] = stack.back();
        if (next < v->inputs.size()) {
            CGExprVariable* in = v->inputs[next++];
            if (in->onPath)
                rc = CGE_CIRCULAR;
            else if (!in->checked) {
                in->onPath = true;
                stack.emplace_back(in, 0);
            }
        } else {
            v->onPath = false;
            v->checked = true;
            stack.pop_back();
        }
    }
    for (auto& frame : stack)
        frame.first->onPath = false;
    return rc;
}

int CGExprEvaluator::mEvaluateAfterInputs(CGExprVariable* root)
{
    if (root->expression == nullptr || root->evaluated)
        return 0;
    // Each walk has its stack: an evaluation calls the host, which may set up another instance (and
    // walk its graph) meanwhile.
    std::vector<std::pair<CGExprVariable*, size_t>> stack;
    int result = 0;
    root->evaluated = true;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto& [v, next] = stack.back();
        if (next < v->inputs.size()) {
            CGExprVariable* in = v->inputs[next++];
            if (in->expression != nullptr && !in->evaluated) {
                in->evaluated = true;
                stack.emplace_back(in, 0);
            }
        } else {
            int rc = mEvaluate(v);
            if (rc == kLetGo)
                return rc;
            if (rc != 0)
                result = rc;
            stack.pop_back();
        }
    }
    return result;
}

int CGExprEvaluator::mLinkAndEvaluate()
{
    Frame frame(this);
    m_lastLinkError = 0;
    if (m_variables == nullptr)
        return HASH_NULL_ARG;
    std::vector<CGExprVariable*> order;
    if (const int rc = mVisitingOrder(order); rc != HASH_OK)
        return rc;
    for (CGExprVariable* v : order) {   // the graph may change here: plans are walked anew
        v->plan.clear();
        v->plan.shrink_to_fit();
        v->planState = CGE_PLAN_NOT_WALKED;
    }
    m_planRoom = std::max<size_t>(size_t{1} << 16, 8 * order.size());

    // Each variable's readers are counted first, so that every list is made once at its size: an
    // instance's set-up would otherwise grow each a few times.
    for (CGExprVariable* v : order) {
        if (v->expression == nullptr)
            continue;
        const char* ref;
        for (int n = 0; (ref = mxeReferencedName(v->expression, n)) != nullptr; ++n) {
            if (std::strcmp(ref, "env.i") == 0)
                continue;   // its reader list is made as it grows (a per-element value is rare)
            if (CGExprVariable* in = mFind(ref))
                ++in->readerCount;
        }
    }
    for (CGExprVariable* v : order) {
        if (v->readerCount != 0 && v->readers.capacity() < v->readers.size() + v->readerCount)
            v->readers.reserve(v->readers.size() + v->readerCount);
        v->readerCount = 0;
    }

    int result = 0;
    for (CGExprVariable* v : order) {
        if (v->expression == nullptr)
            continue;
        const char* ref = mxeReferencedName(v->expression, 0);
        if (ref == nullptr) {
            // A constant: evaluated once, then it is a plain value like any other.
            int rc = mEvaluate(v);
            if (rc == kLetGo)
                return 0;
            if (rc != 0)
                result = rc;
            FreeVariable(v, nullptr);
            continue;
        }
        int refs = 0;
        while (mxeReferencedName(v->expression, refs) != nullptr)
            ++refs;
        if (v->inputs.capacity() < v->inputs.size() + static_cast<size_t>(refs))
            v->inputs.reserve(v->inputs.size() + static_cast<size_t>(refs));
        for (int n = 0; (ref = mxeReferencedName(v->expression, n)) != nullptr; ++n) {
            const char* target = ref;
            std::string sizeName;
            if (std::strcmp(ref, "env.i") == 0) {
                v->perElement = true;
                sizeName = std::string(v->name) + ".size";
                target = sizeName.c_str();
            }
            CGExprVariable* in = mFind(target);
            if (in == nullptr) {
                mxeMessage((std::string("Error in expression for ") + v->name + ": Unknown variable: " + target).c_str(),
                           1, CRWStatusWnd::kError);
                m_lastLinkError = CGE_UNDEFINED;
                return CGE_UNDEFINED;
            }
            AddOnce(v->inputs, in);
            AddOnce(in->readers, v);
        }
        mBindCells(v);
        v->marks.assign(v->inputs.size(), CGExprVariable::InputMark{0u, 0u});
    }

    for (CGExprVariable* v : order) {
        if (!v->readers.empty())
            continue;
        if (mCheckCircular(v) != 0) {
            SetOffendingName(v->name);
            m_lastLinkError = CGE_CIRCULAR;
            return CGE_CIRCULAR;
        }
    }

    for (CGExprVariable* v : order) {
        if (!v->readers.empty())
            continue;
        int rc = mEvaluateAfterInputs(v);
        if (rc == kLetGo)
            return 0;
        if (rc != 0)
            result = rc;
    }
    m_changed = false;
    return result;
}

int CGExprEvaluator::mWalkDependents(CGExprVariable* changed, std::vector<CGExprVariable*>* record)
{
    // A host callback may start another update: only the outermost one uses the kept scratch lists.
    std::vector<CGExprVariable*> localWork;
    std::vector<std::pair<CGExprVariable*, size_t>> localStack;
    const bool outer = !m_updating;
    std::vector<CGExprVariable*>& work = outer ? m_work : localWork;
    std::vector<std::pair<CGExprVariable*, size_t>>& stack = outer ? m_stack : localStack;
    m_updating = true;

    // One walk downstream marks in each reader the inputs the change comes through (marks are walk
    // numbers, so older marks need no clearing).
    unsigned walk = mNextWalk();
    if (walk == UINT_MAX)   // the update's number must not wrap and clear the marks
        walk = mNextWalk();
    const unsigned update = mNextWalk();
    work.assign(1, changed);
    changed->stamp = walk;
    while (!work.empty()) {
        CGExprVariable* v = work.back();
        work.pop_back();
        for (CGExprVariable* r : v->readers) {
            if (r->stamp != walk) {
                r->stamp = walk;
                work.push_back(r);
            }
            size_t k = InputIndex(r, v);
            if (k < r->marks.size())
                r->marks[k].needed = walk;
        }
    }

    // Propagate depth-first in reader order; a reader runs once, when all its changed inputs are done.
    changed->evalStamp = update;   // its new value came from the host
    int rc = 0;
    stack.clear();
    stack.emplace_back(changed, 0);
    while (rc == 0 && !stack.empty()) {
        auto& [from, next] = stack.back();
        if (next >= from->readers.size()) {
            stack.pop_back();
            continue;
        }
        CGExprVariable* r = from->readers[next++];
        size_t k = InputIndex(r, from);
        if (k < r->marks.size())
            r->marks[k].done = update;
        if (r->evalStamp == update)
            continue;
        bool ready = true;
        for (size_t j = 0; j < r->marks.size() && ready; ++j)
            ready = r->marks[j].needed != walk || r->marks[j].done == update;
        if (!ready)
            continue;
        r->evalStamp = update;
        if (record != nullptr)
            record->push_back(r);
        else
            rc = mEvaluate(r);
        if (rc == 0)
            stack.emplace_back(r, 0);
    }
    if (rc == kLetGo)
        return rc;
    if (outer)
        m_updating = false;
    return rc;
}

void CGExprEvaluator::mBuildPlan(CGExprVariable* changed)
{
    std::vector<CGExprVariable*> plan;
    mWalkDependents(changed, &plan);
    if (plan.size() > m_planRoom) {   // a long chain updated from everywhere would keep its square
        changed->planState = CGE_PLAN_TOO_LARGE;
        return;
    }
    m_planRoom -= plan.size();
    plan.shrink_to_fit();
    changed->plan = std::move(plan);
    changed->planState = CGE_PLAN_KEPT;
}

int CGExprEvaluator::mUpdateDependents(const char* name)
{
    if (m_lastLinkError != 0)
        return m_lastLinkError;
    CGExprVariable* changed = mFind(name);
    if (changed == nullptr)
        return CGE_UNDEFINED;
    m_changed = false;
    if (changed->planState == CGE_PLAN_NOT_WALKED)
        mBuildPlan(changed);
    Frame frame(this);
    int rc = 0;
    if (changed->planState == CGE_PLAN_KEPT) {
        // What the kept plan lists, stopping at the first failure (a store that let the evaluator go
        // included: then nothing of it is touched); by index, as a host callback may link again,
        // which lets the plan go.
        for (size_t i = 0; rc == 0 && i < changed->plan.size(); ++i)
            rc = mEvaluate(changed->plan[i]);
    } else {   // a plan too large to keep is walked every time
        rc = mWalkDependents(changed, nullptr);
    }
    if (rc == kLetGo)
        return 0;
    if (m_changed) {   // tell the host that values changed (it may let the evaluator go then)
        m_changed = false;
        if (m_done != nullptr)
            m_done(m_userData);
    }
    return rc;
}

bool CGExprEvaluator::mNeedsAtomicUpdate(const char* name)
{
    if (m_lastLinkError != 0)
        return false;
    CGExprVariable* v = mFind(name);
    if (v == nullptr)
        return false;
    if (v->atomicValid)
        return v->atomic;
    bool answer = false;
    int counter = v->tunable ? 1 : 0;
    if (IsAtomicArrayType(v->type)) {
        answer = true;
    } else {
        // Depth-first over the readers; each variable counts once however many paths reach it.
        unsigned walk = mNextWalk();
        v->stamp = walk;
        std::vector<std::pair<CGExprVariable*, size_t>> stack;
        stack.emplace_back(v, 0);
        while (!stack.empty() && !answer) {
            auto& [from, next] = stack.back();
            if (next >= from->readers.size()) {
                stack.pop_back();
                continue;
            }
            CGExprVariable* r = from->readers[next++];
            if (r->stamp == walk)
                continue;
            r->stamp = walk;
            if (r->tunable) {
                if (IsAtomicArrayType(r->type)) {
                    answer = true;
                    break;
                }
                ++counter;
            }
            if (counter >= 2) {
                answer = true;
                break;
            }
            stack.emplace_back(r, 0);
        }
    }
    v->atomic = answer;
    v->atomicValid = true;
    return answer;
}

void* CGExprEvaluator::mFindOwner(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (CGExprVariable* v = mFind(name))
        return v->owner;
    std::string n = name;
    std::vector<std::string> aliases;
    if (n.rfind("meta.", 0) == 0)
        aliases.push_back("top." + n.substr(5));
    else if (n.rfind("top.", 0) == 0)
        aliases.push_back("meta." + n.substr(4));
    else
        aliases = {"meta." + n, "top." + n};
    for (const std::string& a : aliases)
        if (CGExprVariable* v = mFind(a.c_str()))
            return v->owner;
    return nullptr;
}

void* CGExprEvaluator::mFindPointerVariable(const char* name)
{
    void* found = nullptr;
    if (m_pointerVariables == nullptr || name == nullptr || hashFind(m_pointerVariables, &name, &found) != 0)
        return nullptr;
    return static_cast<PointerVariable*>(found)->owner;
}

std::string CGExprEvaluator::mErrorText(int code)
{
    switch (code) {
    case CGE_UNDEFINED: return "Undefined variable.";
    case CGE_EVALUATION: return "Expression evaluation error.";
    case CGE_SYNTAX: return "Expression parser syntax error.";
    case CGE_INDEX: return "Array index out of bounds.";
    case CGE_DUPLICATE:
        return g_offendingName.empty() ? "Duplicate name detected." : "Duplicate name detected: " + g_offendingName;
    case CGE_CIRCULAR:
        return g_offendingName.empty() ? "Circular dependency detected."
                                       : "Circular dependency detected at variable: " + g_offendingName;
    default: return "Unknown error.";
    }
}

const std::string& CGExprEvaluator::mOffendingName()
{
    return g_offendingName;
}

void CGExprEvaluator::mReportError(const char* prefix, int code)
{
    std::string line = std::string(prefix != nullptr ? prefix : "") + " " + mErrorText(code);
    mxeMessage(line.c_str(), 1, CRWStatusWnd::kError);
    AppMessageBox(line + " " + "See output window for details.", MB_OK);
    g_offendingName.clear();
}
