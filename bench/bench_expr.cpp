// Compile and run throughput of module expressions, side by side with muparser on the same
// expressions (names spelled with '_' for muparser, arrays given element by element).
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstring>
#include <string>
#include <vector>

#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/expr/mxe.h"

namespace {

// One expression in both spellings. The two must compute the same thing, as their timings are
// compared case by case, and the benchmarks pick a case by its index in kCases.
struct Case {
    const char* mxe;
    const char* mu;
};

// Typical module definition expressions: ranges from the sampling rate, dB conversions, array
// extremes, conditionals.
const Case kCases[] = {
    {"env.samplingRate / 2", "env_samplingRate / 2"},
    {"env.samplingRate * top.maxDelayMs / 1000.0", "env_samplingRate * top_maxDelayMs / 1000.0"},
    {"20 * log10(top.gain)", "20 * log10(top_gain)"},
    {"10 ^ (top.gainDb / 20)", "10 ^ (top_gainDb / 20)"},
    {"min(top.freq, env.samplingRate / 2 - 1)", "min(top_freq, env_samplingRate / 2 - 1)"},
    {"max(top.coeffs) - min(top.coeffs)", "max(c0, c1, c2, c3) - min(c0, c1, c2, c3)"},
    {"top.mode == 1 ? env.tickSize * 2 : env.tickSize", "top_mode == 1 ? env_tickSize * 2 : env_tickSize"},
    {"top.numChannels > 1 && top.stereo ? top.numChannels * env.tickSize : env.tickSize",
     "top_numChannels > 1 && top_stereo ? top_numChannels * env_tickSize : env_tickSize"},
};

// The table is handed pointers to Named and reads the key as a const char* at the start of the
// entry. Lookups pass the address of a const char* for the same reason, so another first field
// would break hashing and comparing alike.
struct Named {
    const char* name;   // first field: hashed by the table
    MxeValue value;
};

// The same four numbers as MuVars::c, so that both engines get 3.0 - (-1.5) = 4.5 for the array
// case. Array values carry only a pointer to this vector.
std::vector<double> g_coeffs = {0.25, -1.5, 3.0, 0.75};

// Holds the inputs and finds them by name through a hash table. The table points at elements of
// values, so the vector must not grow or be reassigned once the constructor has filled the table.
struct MxeHost {
    std::vector<Named> values;
    HashTable* table = nullptr;

    MxeHost()
    {
        // The type tag and the union member have to be set together, since readers choose the
        // member by the tag.
        auto real = [](double d) { MxeValue v{}; v.type = MXE_REAL; v.v.r = d; return v; };
        auto integer = [](int i) { MxeValue v{}; v.type = MXE_INT; v.v.i = i; return v; };
        MxeValue arr{};
        arr.type = MXE_REAL_ARRAY;
        arr.v.handle = &g_coeffs;
        values = {{"env.samplingRate", integer(48000)}, {"env.tickSize", integer(32)}, {"top.maxDelayMs", real(250)},
                  {"top.gain", real(0.5)},            {"top.gainDb", real(-6)},      {"top.freq", real(30000)},
                  {"top.coeffs", arr},                {"top.mode", integer(1)},      {"top.numChannels", integer(2)},
                  {"top.stereo", integer(1)}};
        hashCreate(static_cast<int>(values.size()), hashString, hashStringEqual, &table, nullptr);
        // Insertion waits until values is complete, because the addresses of its elements go into
        // the table.
        for (Named& n : values)
            hashInsert(table, &n);
    }
    // The destructor's body runs before the members are destroyed, so the entries still exist
    // while the table is taken down.
    ~MxeHost() { hashDestroy(table, nullptr); }

    // Returns 0 with a copy of the value, or -1 with out untouched when the name is unknown. The
    // copy of an array value still refers to the same vector.
    static int Lookup(const char* name, MxeValue* out, void* user)
    {
        void* found = nullptr;
        if (hashFind(static_cast<MxeHost*>(user)->table, &name, &found) != 0)
            return -1;
        *out = static_cast<Named*>(found)->value;
        return 0;
    }
    static int Element(void* handle, int index, MxeValue* out, void*)
    {
        auto* a = static_cast<std::vector<double>*>(handle);
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        // With four coefficients, indices 0 to 3 succeed and 4 returns -1.
        if (index < 0 || static_cast<size_t>(index) >= a->size())
            return -1;
        out->type = MXE_REAL;
        out->v.r = (*a)[index];
        return 0;
    }
    static int View(void* handle, MxeArrayView* out, void*)
    {
        auto* a = static_cast<std::vector<double>*>(handle);
        out->type = MXE_REAL;
        out->count = static_cast<int>(a->size());
        // The view points into the vector's own storage, so it holds only until the vector is
        // resized or destroyed.
        out->data = a->data();
        return 0;
    }
};

// A host that resolves each referenced name once, when the expression is bound, as muparser's
// DefineVar does: a run then finds its values by the name pointers the engine hands back.
struct BoundHost {
    // Pairs the engine's own name pointer with the address of the value inside an MxeHost. Both
    // are borrowed, so the expression's names and that host must outlive the runs.
    std::vector<std::pair<const char*, const MxeValue*>> bound;

    // Needs an expression that is already bound, and walks its referenced names until a null
    // pointer ends the list. A name absent from the table is left out, so a later Lookup of it
    // returns -1.
    void Bind(const MxeExpression& expr, MxeHost& byName)
    {
        for (int n = 0; const char* name = mxeReferencedName(&expr, n); ++n) {
            void* found = nullptr;
            if (hashFind(byName.table, &name, &found) == 0)
                bound.emplace_back(name, &static_cast<Named*>(found)->value);
        }
    }
    static int Lookup(const char* name, MxeValue* out, void* user)
    {
        for (const auto& [n, v] : static_cast<BoundHost*>(user)->bound) {
            // Compares addresses, not characters: it matches only the very pointer recorded by
            // Bind, and the same text stored elsewhere would not be found. That saves hashing, and
            // the scan is short because an expression names only a few values.
            if (n == name) {
                *out = *v;
                return 0;
            }
        }
        return -1;
    }
};

// The same inputs as MxeHost, all as double because muparser's variables are doubles, even the
// mode and the flag. The parser keeps the addresses of these fields, so the object has to outlive
// its use and is declared before the parser.
struct MuVars {
    double samplingRate = 48000, tickSize = 32, maxDelayMs = 250, gain = 0.5, gainDb = -6, freq = 30000, mode = 1,
           numChannels = 2, stereo = 1;
    double c[4] = {0.25, -1.5, 3.0, 0.75};

    void Define(mu::Parser& p)
    {
        p.DefineVar("env_samplingRate", &samplingRate);
        p.DefineVar("env_tickSize", &tickSize);
        p.DefineVar("top_maxDelayMs", &maxDelayMs);
        p.DefineVar("top_gain", &gain);
        p.DefineVar("top_gainDb", &gainDb);
        p.DefineVar("top_freq", &freq);
        p.DefineVar("top_mode", &mode);
        p.DefineVar("top_numChannels", &numChannels);
        p.DefineVar("top_stereo", &stereo);
        const char* const names[] = {"c0", "c1", "c2", "c3"};
        for (int i = 0; i < 4; ++i)
            p.DefineVar(names[i], &c[i]);
    }
};

// Freeing the program is inside the timed loop, so the figure covers a compile together with its
// release.
void BM_MxeCompile(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    for (auto _ : state) {
        MxeProgram* prog = nullptr;
        benchmark::DoNotOptimize(mxeCompile("v", c.mxe, &prog, 1, 0));
        mxeFreeProgram(prog);
    }
    state.SetLabel(c.mxe);
}

void BM_MuParserCompile(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    MuVars vars;
    mu::Parser p;
    vars.Define(p);
    for (auto _ : state) {
        // Setting the expression discards the compiled form, even for an unchanged string, so each
        // pass compiles again. The figure therefore includes one evaluation.
        p.SetExpr(c.mu);
        benchmark::DoNotOptimize(p.Eval());   // muparser compiles on the first evaluation
    }
    state.SetLabel(c.mu);
}

// The baseline for running: compiling and binding happen once before the loop, and values are
// fetched through the hash table by name.
void BM_MxeRun(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    MxeHost host;
    MxeProgram* prog = nullptr;
    if (mxeCompile("v", c.mxe, &prog, 1, 0) != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    MxeExpression expr{nullptr, c.mxe};
    // The host passed here is what the callbacks get back as user, so its type must be the one
    // that the Lookup given to mxeRun casts to.
    mxeBind(&expr, prog, &host);
    MxeValue out{};
    for (auto _ : state) {
        mxeRun(&expr, "v", &out, MxeHost::Lookup, MxeHost::Element);
        benchmark::DoNotOptimize(out);
    }
    // The machine goes before the program it was bound to, the reverse of the setup.
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
    state.SetLabel(c.mxe);
}

void BM_MxeRunBound(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    MxeHost host;
    BoundHost bound;
    MxeProgram* prog = nullptr;
    if (mxeCompile("v", c.mxe, &prog, 1, 0) != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    MxeExpression expr{nullptr, c.mxe};
    mxeBind(&expr, prog, &bound);
    // The names can be collected only once the expression is bound. The host was passed by
    // address, so filling it after mxeBind is still in time for the first run.
    bound.Bind(expr, host);
    MxeValue out{};
    for (auto _ : state) {
        // Element can be shared between the two hosts because it works from the array handle and
        // ignores user.
        mxeRun(&expr, "v", &out, BoundHost::Lookup, MxeHost::Element);
        benchmark::DoNotOptimize(out);
    }
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
    state.SetLabel(c.mxe);
}

// The host hands the machine its value cells and its array view when binding, as muparser's
// DefineVar takes pointers: a run reads them directly and never calls back for a name. The machine
// then runs its numbers-only form; with numbers 0 the general machine.
void RunCells(benchmark::State& state, int numbers)
{
    const Case& c = kCases[state.range(0)];
    MxeHost host;
    MxeProgram* prog = nullptr;
    if (mxeCompile("v", c.mxe, &prog, 1, 0) != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    MxeExpression expr{nullptr, c.mxe};
    mxeBind(&expr, prog, &host);
    // Cells are attached by the index of the referenced name, and each cell is the value inside
    // host.values, not a copy. The host must therefore stay in place until the runs are over.
    for (int n = 0; const char* name = mxeReferencedName(&expr, n); ++n) {
        void* found = nullptr;
        if (hashFind(host.table, &name, &found) == 0)
            mxeBindCell(&expr, n, &static_cast<Named*>(found)->value);
    }
    mxeBindArrayView(&expr, MxeHost::View);
    mxeUseNumbers(&expr, numbers);
    MxeValue out{};
    for (auto _ : state) {
        mxeRun(&expr, "v", &out, MxeHost::Lookup, MxeHost::Element);
        benchmark::DoNotOptimize(out);
    }
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
    state.SetLabel(c.mxe);
}

void BM_MxeRunCells(benchmark::State& state) { RunCells(state, 1); }
void BM_MxeRunCellsGeneral(benchmark::State& state) { RunCells(state, 0); }

// The program's own path: the expression is a variable of an instance's evaluator, and a change of
// one of its inputs evaluates it again (mUpdateDependents), reading the host's values through the
// places the host bound at link and storing the result back into the host. The second argument is
// how many variables of the instance read the changed value with that expression (a sampling rate
// feeds many ranges); per_expr is the time of the update divided among them.
struct EvaluatorHost {
    // The owner of a variable is its Named entry, as passed to mAddVariable, so these callbacks
    // reach a value without searching by name.
    MxeHost values;
    double stored = 0;

    static int Lookup(void* owner, const char* name, MxeValue* out, int index)
    {
        // A null name means an array element is wanted: owner is then the array handle and index
        // the position. With a name, owner is a Named entry and index is not used.
        if (name == nullptr)
            return MxeHost::Element(owner, index, out, nullptr);
        *out = static_cast<Named*>(owner)->value;
        return 0;
    }
    // Hands out the address of the value with a tag for its C type, so later reads see the current
    // contents. Whatever is neither int nor real is passed on as an array handle.
    static int Bind(void* owner, const char*, CGValueRef* out)
    {
        MxeValue& v = static_cast<Named*>(owner)->value;
        if (v.type == MXE_INT)
            *out = CGValueRef{CG_VALUE_INT32, &v.v.i};
        else if (v.type == MXE_REAL)
            *out = CGValueRef{CG_VALUE_DOUBLE, &v.v.r};
        else
            *out = CGValueRef{CG_VALUE_REAL_ARRAY, v.v.handle};
        return 0;
    }
    static int View(void* handle, MxeArrayView* out) { return MxeHost::View(handle, out, nullptr); }
    static void Store(void*, const char*, MxeValue value, int, void* user)
    {
        // The readers share this one field, so it keeps only the last result stored. That is
        // enough to give the timed loop something to observe.
        static_cast<EvaluatorHost*>(user)->stored = value.type == MXE_INT ? value.v.i : value.v.r;
    }
};

// Adds the inputs as plain variables and then the readers, each with the same expression, links
// them once, and times only the updates that a change of one input sets off.
void BM_EvaluatorUpdate(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    EvaluatorHost host;
    int err = 0;
    CGExprEvaluator eval(EvaluatorHost::Lookup, EvaluatorHost::Store, nullptr, &host, &err);
    eval.mSetBinding(EvaluatorHost::Bind, EvaluatorHost::View);
    // The changed value: the expression's first referenced name.
    const char* changed = nullptr;
    MxeProgram* prog = nullptr;
    // This throwaway compile serves only to learn a referenced name; nothing is run, so no host is
    // bound. For 20 * log10(top.gain) the changed value is top.gain.
    MxeExpression probe{nullptr, c.mxe};
    if (mxeCompile("v", c.mxe, &prog, 1, 0) == 0 && mxeBind(&probe, prog, nullptr) == 0)
        if (const char* first = mxeReferencedName(&probe, 0))
            for (Named& n : host.values.values)
                if (std::strcmp(n.name, first) == 0)
                    changed = n.name;
    mxeFreeMachine(&probe);
    mxeFreeProgram(prog);
    for (Named& n : host.values.values)
        eval.mAddVariable(n.name, &n, nullptr, false, 0);
    const int readers = static_cast<int>(state.range(1));
    std::vector<std::string> names;
    for (int r = 0; r < readers; ++r)
        names.push_back(std::string("v").append(std::to_string(r)));
    // Both vectors have their final size before any address is taken: each result's name points
    // into names, and the evaluator is given the address of each result. Growing either one later
    // could move what those pointers refer to.
    std::vector<Named> results(names.size());
    bool ok = err == 0 && changed != nullptr;
    // Having ok in the condition stops the loop at the first variable refused, and the test below
    // then skips linking as well.
    for (size_t r = 0; ok && r < names.size(); ++r) {
        results[r].name = names[r].c_str();
        ok = eval.mAddVariable(results[r].name, &results[r], c.mxe, false, 0) == 0;
    }
    if (!ok || eval.mLinkAndEvaluate() != 0) {
        state.SkipWithError("evaluator setup failed");
        return;
    }
    for (auto _ : state) {
        // The input keeps its value; naming it as changed is what triggers the evaluation, so the
        // iterations repeat the same work.
        eval.mUpdateDependents(changed);
        benchmark::DoNotOptimize(host.stored);
    }
    // The rate is expressions per second, and inverting it gives seconds per expression: 100
    // updates with 16 readers in 1.6 ms are 1600 expressions, or 1 microsecond each.
    state.counters["per_expr"] = benchmark::Counter(static_cast<double>(state.iterations()) * readers,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(c.mxe);
}

void BM_MuParserRun(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    MuVars vars;
    mu::Parser p;
    vars.Define(p);
    p.SetExpr(c.mu);
    // The first evaluation compiles, so it is done before the loop and the timing covers runs
    // alone.
    p.Eval();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.Eval());
    state.SetLabel(c.mu);
}

constexpr int kCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

}  // namespace

// DenseRange includes both ends, so the last index is kCount - 1; kCount itself would read past
// kCases.
BENCHMARK(BM_MxeCompile)->DenseRange(0, kCount - 1);
BENCHMARK(BM_MuParserCompile)->DenseRange(0, kCount - 1);
BENCHMARK(BM_MxeRun)->DenseRange(0, kCount - 1);
BENCHMARK(BM_MxeRunBound)->DenseRange(0, kCount - 1);
BENCHMARK(BM_MxeRunCells)->DenseRange(0, kCount - 1);
BENCHMARK(BM_MxeRunCellsGeneral)->DenseRange(0, kCount - 1);
// Each expression is run once with a single reader and once with 16, which shows how the fixed
// cost of an update spreads over its readers.
BENCHMARK(BM_EvaluatorUpdate)->ArgsProduct({benchmark::CreateDenseRange(0, kCount - 1, 1), {1, 16}});
BENCHMARK(BM_MuParserRun)->DenseRange(0, kCount - 1);
BENCHMARK_MAIN();
