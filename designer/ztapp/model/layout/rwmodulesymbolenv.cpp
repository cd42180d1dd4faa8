// Module instance environment: the instance hosts its expression evaluator, answers the names it
// owns (environment, pin counts, scratch sizes) and pushes environment changes into the expressions.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

// Ties a module instance to the expression evaluator it hosts. mInitExpressions registers the
// names, and the evaluator calls back through Lookup, Store and Done to read values, write results
// and end a run; EvalCBGetVarClass sorts the names by prefix to decide who answers. Later
// environment changes go through _mPushEnvironment, which re-evaluates the dependents before it
// tells the inspector. g_bInitialEvaluation is true just while mInitExpressions links and
// evaluates: computed pin counts are then stored directly, and the inspector is not refreshed.
bool g_bInitialEvaluation = false;

namespace {

// A new environment name needs both an entry in the registration list of mInitExpressions and a
// branch in EvalCBGetVarValue; without the branch a read of it ends in CGE_UNDEFINED.
constexpr const char* kEnvMaxSamplingRate = "env.maxSamplingRate";
constexpr const char* kEnvSamplingRate = "env.samplingRate";
constexpr const char* kEnvTickSize = "env.tickSize";
constexpr const char* kEnvFFTSize = "env.fftSize";
constexpr const char* kEnvTicksPerHop = "env.ticksPerHop";

CZtModel* ActiveModel() { return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr; }

// An int from a computed value: an int as it is, a real truncated toward zero.
bool ToInt(const MxeValue& v, int& out)
{
    if (v.type == MXE_INT) {
        out = v.v.i;
        return true;
    }
    // The range is tested before the cast because converting NaN, an infinity or a real beyond the
    // int range is undefined in C++. So 3.9 gives 3, -3.9 gives -3, and 3e9 is refused with `out`
    // left as it was.
    if (v.type == MXE_REAL && std::isfinite(v.v.r) && std::fabs(v.v.r) < 2147483648.0) {
        out = static_cast<int>(v.v.r);
        return true;
    }
    return false;
}

void SetInt(MxeValue* out, int v)
{
    out->type = MXE_INT;
    out->v.i = v;
}

void SetReal(MxeValue* out, double v)
{
    out->type = MXE_REAL;
    out->v.r = v;
}

int Lookup(void* owner, const char* name, MxeValue* out, int index)
{
    return CZtBaseSymbol::EvalCBGetVarValue(owner, name, out, index);
}

void Store(void* owner, const char* name, MxeValue value, int index, void*)
{
    CZtBaseSymbol::EvalCBSetVarValue(owner, name, value, index);
}

void Done(void* user) { CZtBaseSymbol::EvalCBDone(static_cast<CZtBaseSymbol*>(user)); }

// Finds the group whose pin count goes by this name; groups with a fixed count never match. The
// comparison stops at the size of m_countName, so a name that fills the array without a terminator
// is not read past its end. `index` may be null and keeps its value when nothing is found.
IOgroup* FindCountGroup(std::vector<IOgroup>& groups, const char* name, int* index)
{
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].m_isVariable && std::strncmp(groups[i].m_countName, name, sizeof groups[i].m_countName) == 0) {
            if (index)
                *index = static_cast<int>(i);
            return &groups[i];
        }
    return nullptr;
}

}  // namespace

// Class codes shared by the three callbacks below: 1 input pin count, 2 output pin count, 3 module
// variable, 4 environment, 5 scratch size, 0 none of these. The length tests demand at least one
// character after the prefix, so "env." gives 0 while "env.x" gives 4.
int CZtBaseSymbol::EvalCBGetVarClass(const char* name)
{
    if (!name)
        return 3;
    std::size_t n = std::strlen(name);
    auto starts = [&](const char* p) { return std::strncmp(name, p, std::strlen(p)) == 0; };
    if (n <= 4)
        return 0;
    if (starts("top."))
        return 3;
    if (starts("env."))
        return 4;
    if (n <= 5)
        return 0;
    if (starts("meta."))
        return 3;
    if (n <= 7)
        return 0;
    if (starts("inputs."))
        return 1;
    if (n <= 8)
        return 0;
    if (starts("outputs."))
        return 2;
    if (starts("scratch."))
        return 5;
    return 0;
}

// What `owner` points to depends on the name: a CModuleVariable for class 3, the instance for the
// others. The class must therefore be known before the cast, and each name must be registered with
// the owner that matches its prefix. Returns 0 on success.
int CZtBaseSymbol::EvalCBGetVarValue(void* owner, const char* name, MxeValue* out, int index)
{
    int cls = EvalCBGetVarClass(name);
    if (cls == 3)
        return owner ? static_cast<CModuleVariable*>(owner)->mGetExpressionValue(name, out, index) : CGE_HOST_ERROR;
    auto* self = static_cast<CZtBaseSymbol*>(owner);
    if (!self)
        return CGE_HOST_ERROR;
    switch (cls) {
    case 1:
    case 2: {
        IOgroup* g = FindCountGroup(cls == 1 ? self->m_inputGroups : self->m_outputGroups, name, nullptr);
        if (!g)
            return CGE_UNDEFINED;
        SetInt(out, g->m_count);
        return 0;
    }
    case 4:
        if (std::strcmp(name, kEnvTickSize) == 0) {
            CZtModel* m = ActiveModel();
            if (!m) {
                g_pfnInstanceTrace("ERROR: NULL pointer encountered in EvalCBGetVarValue()");
                return CGE_HOST_ERROR;
            }
            SetInt(out, m->mGetTickSize());
            return 0;
        }
        if (std::strcmp(name, kEnvSamplingRate) == 0) {
            SetReal(out, self->m_samplingRate);
            return 0;
        }
        if (std::strcmp(name, kEnvMaxSamplingRate) == 0) {
            SetReal(out, self->m_maxSamplingRate);
            return 0;
        }
        // These two come from the system manager, not from m_pushedFFTSize and m_pushedHopSize,
        // which feed the custom inspector's notice in _mPushEnvironment. The system manager must
        // hold the new size before mSetFFTSize or mSetHopSize is called, or the expressions are
        // computed with the old one.
        if (std::strcmp(name, kEnvFFTSize) == 0 || std::strcmp(name, kEnvTicksPerHop) == 0) {
            CSystemMgr* sys = CSystemMgr::mGetInstance();
            if (!sys)
                return CGE_HOST_ERROR;
            SetInt(out, std::strcmp(name, kEnvFFTSize) == 0 ? sys->mGetFFTSize() : sys->mGetTicksPerHop());
            return 0;
        }
        return CGE_UNDEFINED;
    // Scratch sizes are results only: EvalCBSetVarValue takes them, and an expression cannot read
    // them back.
    case 5:
        return CGE_HOST_ERROR;
    default:
        return CGE_UNDEFINED;
    }
}

// Fixed places of the values EvalCBGetVarValue reads; the tick size and the system's sizes are
// asked for on each run.
int CZtBaseSymbol::EvalCBBindVar(void* owner, const char* name, CGValueRef* out)
{
    int cls = EvalCBGetVarClass(name);
    if (cls == 3)
        return owner ? static_cast<CModuleVariable*>(owner)->mBindExpressionValue(name, out) : CGE_HOST_ERROR;
    auto* self = static_cast<CZtBaseSymbol*>(owner);
    if (!self)
        return CGE_HOST_ERROR;
    // The evaluator gets the address of the member itself, so a rate stored later by
    // mSetSamplingRate is seen without binding again.
    if (cls == 4 && std::strcmp(name, kEnvSamplingRate) == 0) {
        *out = CGValueRef{CG_VALUE_FLOAT, &self->m_samplingRate};
        return 0;
    }
    if (cls == 4 && std::strcmp(name, kEnvMaxSamplingRate) == 0) {
        *out = CGValueRef{CG_VALUE_FLOAT, &self->m_maxSamplingRate};
        return 0;
    }
    if (cls == 1 || cls == 2) {
        // The group records stay put while the evaluator lives (it keeps their names too).
        IOgroup* g = FindCountGroup(cls == 1 ? self->m_inputGroups : self->m_outputGroups, name, nullptr);
        if (!g)
            return CGE_UNDEFINED;
        *out = CGValueRef{CG_VALUE_INT32, &g->m_count};
        return 0;
    }
    return CGE_UNDEFINED;
}

int CZtBaseSymbol::EvalCBSetVarValue(void* owner, const char* name, const MxeValue& value, int index)
{
    int cls = EvalCBGetVarClass(name);
    if (cls == 3)
        return owner ? static_cast<CModuleVariable*>(owner)->mSetExpressionValue(name, value, index) : CGE_HOST_ERROR;
    auto* self = static_cast<CZtBaseSymbol*>(owner);
    if (!self)
        return CGE_HOST_ERROR;
    switch (cls) {
    // The environment is read-only to expressions.
    case 4:
        return CGE_HOST_ERROR;
    case 5: {
        int size = 0;
        if (!ToInt(value, size))
            return CGE_HOST_ERROR;
        for (std::size_t k = 0; k < self->m_scratchNames.size(); ++k) {
            if (self->m_scratchNames[k] != name)
                continue;
            // The k-th name stands for the k-th buffer whose size is an expression.
            std::size_t seen = 0;
            // Names exist only for buffers sized by an expression, so the k-th set flag has to be
            // searched for. With flags {0, 1, 1} the second name has k = 1: buffer 1 raises `seen`
            // from 0 to 1, buffer 2 then matches, and its size is set.
            for (std::size_t b = 0; b < self->m_scratchSizeIsExpression.size(); ++b)
                if (self->m_scratchSizeIsExpression[b] && seen++ == k) {
                    self->mSetScratchBufferSize(static_cast<int>(b), size);
                    return 0;
                }
            return CGE_HOST_ERROR;
        }
        return CGE_UNDEFINED;
    }
    case 1:
    case 2: {
        int count = 0;
        if (!ToInt(value, count))
            return CGE_HOST_ERROR;
        int gi = 0;
        IOgroup* g = FindCountGroup(cls == 1 ? self->m_inputGroups : self->m_outputGroups, name, &gi);
        if (!g)
            return CGE_UNDEFINED;
        // A computed count must lie in 0 to 1024 and also be one the group accepts; otherwise the
        // old count stays.
        if (count < 0 || count > 1024 || !g->mAcceptsCount(count))
            return CGE_HOST_ERROR;
        // On the first run the count is just filled in. Later it is a change to a live instance
        // and goes through the setters, which also get the group's index.
        if (g_bInitialEvaluation)
            g->m_count = count;
        else if (cls == 1)
            self->_mSetInputGroupCount(*g, gi, count);
        else
            self->_mSetOutputGroupCount(*g, gi, count);
        return 0;
    }
    default:
        return CGE_UNDEFINED;
    }
}

int CZtBaseSymbol::EvalCBDone(CZtBaseSymbol* instance)
{
    if (!g_bInitialEvaluation && instance)
        instance->mRefreshInspector();
    return 0;
}

namespace {

// How many names the last instance of each module (by its definition file) entered in its evaluator:
// every instance of a module enters the same names, so the next one takes room for them in one piece
// instead of growing. Only the room depends on it.
class NameCounts {
public:
    // Gives 0 for a module not seen yet, which mInitExpressions takes as nothing to reserve.
    std::size_t Get(const std::string& module)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_counts.find(module);
        return it != m_counts.end() ? it->second : 0;
    }
    void Set(const std::string& module, std::size_t count)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Once 4096 modules are known no further ones are entered, which bounds the map; those
        // already in it are still updated.
        if (m_counts.size() < 4096 || m_counts.count(module) != 0)
            m_counts[module] = count;
    }

private:
    std::mutex m_lock;
    std::unordered_map<std::string, std::size_t> m_counts;
};

NameCounts& LastNameCounts()
{
    static NameCounts* counts = new NameCounts;   // never destroyed: instances may outlive statics
    return *counts;
}

}  // namespace

int CZtBaseSymbol::mInitExpressions()
{
    // The evaluator is built once. A second call returns 0 without evaluating again, even if the
    // first run reported an error.
    if (m_evaluator)
        return 0;
    int err = 0;
    m_evaluator = std::make_unique<CGExprEvaluator>(Lookup, Store, Done, this, &err);
    m_evaluator->mSetBinding(EvalCBBindVar, CModuleVariable::mExpressionArrayView);
    if (const std::size_t expected = LastNameCounts().Get(m_xmlPath))
        m_evaluator->mReserveVariables(expected);
    for (CModuleVariable* v : m_variables) {
        // A variable whose expressions fail to register is reported, and the loop goes on with the
        // others.
        int r = v->mRegisterExpressions(m_evaluator.get());
        if (r != 0)
            CGExprEvaluator::mReportError("Error parsing XML expression. ", r);
    }
    // These have no expression of their own: their values come from the callbacks. Registering
    // them with `this` as owner is also what lets mFindVariable tell them from module variables.
    for (const char* env : {kEnvMaxSamplingRate, kEnvSamplingRate, kEnvTickSize, kEnvFFTSize, kEnvTicksPerHop})
        m_evaluator->mAddVariable(env, this, nullptr, false, 0);
    // The evaluator keeps the name pointers: they point into the group records, which stay put
    // while the evaluator lives.
    for (std::vector<IOgroup>* groups : {&m_inputGroups, &m_outputGroups})
        for (IOgroup& g : *groups)
            if (g.m_isVariable)
                m_evaluator->mAddVariable(g.m_countName, this, g.m_countIsExpression ? g.m_countExpression : nullptr,
                                          false, 0);
    // `k` advances only for buffers sized by an expression, which gives the pairing of names and
    // buffers that EvalCBSetVarValue undoes. The names are passed as pointers into m_scratchNames,
    // so that vector must not change while the evaluator lives.
    std::size_t k = 0;
    for (std::size_t b = 0; b < m_scratchSizeIsExpression.size() && k < m_scratchNames.size(); ++b)
        if (m_scratchSizeIsExpression[b] && b < m_scratchSizeExpressions.size())
            m_evaluator->mAddVariable(m_scratchNames[k++].c_str(), this, m_scratchSizeExpressions[b].c_str(), false, 0);
    LastNameCounts().Set(m_xmlPath, m_evaluator->mVariableCount());

    // The flag has to be down again before mSetMaxSamplingRate below: the re-evaluation that call
    // starts must treat a new pin count as a change to the instance.
    g_bInitialEvaluation = true;
    int r = m_evaluator->mLinkAndEvaluate();
    g_bInitialEvaluation = false;
    if (r != 0)
        CGExprEvaluator::mReportError("Error initializing XML expressions. ", r);
    // Needs the linked evaluator, because it re-evaluates whatever depends on the maximum rate.
    // Its outcome is not part of `r`, which reports the first evaluation alone.
    if (CZtModel* m = ActiveModel())
        mSetMaxSamplingRate(static_cast<float>(m->mGetMaxSamplingRate()));
    return r;
}

// Common path of the five environment setters. `inspectorId` tells a custom inspector what
// changed: 1 sampling rate, 2 tick size, 3 maximum sampling rate, 4 FFT size, 5 hop size.
// `routine` only names the caller in traces. Before mInitExpressions has run this does nothing, so
// the setters can already be used to store values.
void CZtBaseSymbol::_mPushEnvironment(const char* name, int inspectorId, const char* routine)
{
    if (!m_evaluator)
        return;
    // The expressions come first, so that an inspector reading values after the notice finds them
    // updated. If they fail, no inspector is told.
    int r = m_evaluator->mUpdateDependents(name);
    if (r != 0) {
        CGExprEvaluator::mReportError("Run-time XML expression error. ", r);
        return;
    }
    ICustomInspector* ci = mGetCustomInspector();
    if (!m_inspectorProgId.empty() && ci) {
        CZtModel* own = mGetOwningModel();
        CZtModel* active = ActiveModel();
        bool send = false;
        double value = 0;
        switch (inspectorId) {
        case 1:
            // The two rates are taken from the model that owns the instance, the tick size from
            // the active model; without that model nothing is sent.
            if ((send = own != nullptr))
                value = own->mGetSamplingRateProperty();
            break;
        case 2:
            if ((send = active != nullptr))
                value = active->mGetTickSize();
            break;
        case 3:
            if ((send = own != nullptr))
                value = own->mGetMaxSamplingRate();
            break;
        // For the FFT and hop size the active model only decides whether to send; the value is the
        // one the setter has just stored.
        default:
            send = active != nullptr;
            value = inspectorId == 4 ? m_pushedFFTSize : m_pushedHopSize;
            break;
        }
        if (send) {
            HRESULT hr = ci->EnvVariableDidChange(inspectorId, value);
            if (hr != S_OK) {
                g_pfnInstanceTrace(
                    zt::StrPrintf("Error:CZtBaseSymbol::%s:EnvVariableDidChange() returned error(%d)\n", routine, hr)
                        .c_str());
                return;
            }
        }
    }
    const void* panel = g_pFrameServices ? g_pFrameServices->GetInspectorPanel(this) : nullptr;
    if (panel) {
        g_pFrameServices->PostMessage(panel, ZTM_INSPECTOR_ENVIRONMENT, 0, 0);
    } else if (inspectorId == 2 || inspectorId == 4 || inspectorId == 5) {
        g_pfnInstanceTrace(zt::StrPrintf("Error:CZtBaseSymbol::%s:There is no valid inspector!\n", routine).c_str());
    }
}

// The member is stored before the push because the evaluator reads it during the push.
void CZtBaseSymbol::mSetSamplingRate(float rate)
{
    m_samplingRate = rate;
    _mPushEnvironment(kEnvSamplingRate, 1, "mSetSamplingRate");
}

void CZtBaseSymbol::mSetMaxSamplingRate(float rate)
{
    m_maxSamplingRate = rate;
    _mPushEnvironment(kEnvMaxSamplingRate, 3, "mSetMaxSamplingRate");
}

void CZtBaseSymbol::mUpdateTickSize() { _mPushEnvironment(kEnvTickSize, 2, "mUpdateTickSize"); }

void CZtBaseSymbol::mSetFFTSize(int size)
{
    m_pushedFFTSize = size;
    _mPushEnvironment(kEnvFFTSize, 4, "mSetFFTSize");
}

void CZtBaseSymbol::mSetHopSize(int ticks)
{
    m_pushedHopSize = ticks;
    _mPushEnvironment(kEnvTicksPerHop, 5, "mSetHopSize");
}

// An index outside m_scratchSizes is ignored.
void CZtBaseSymbol::mSetScratchBufferSize(int index, int size)
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_scratchSizes.size())
        m_scratchSizes[static_cast<std::size_t>(index)] = size;
}

// ---- finding variables --------------------------------------------------------------------------

CModuleVariable* CZtBaseSymbol::mFindVariable(const char* name)
{
    if (!name || !m_evaluator)
        return nullptr;
    void* owner = m_evaluator->mFindOwner(name);
    // The owner is an untyped pointer. Names owned by the instance itself (environment, pin
    // counts, scratch sizes) must be sorted out before the cast, since they belong to no
    // CModuleVariable.
    if (!owner || owner == this)
        return nullptr;
    return static_cast<CModuleVariable*>(owner);
}

CModuleVariable* CZtBaseSymbol::mFindSettableVariable(const char* name)
{
    CModuleVariable* v = mFindVariable(name);
    return v && v->mIsInspectable() ? v : nullptr;
}

CModuleVariable* CZtBaseSymbol::mFindVisibleVariable(const char* name)
{
    CModuleVariable* v = mFindVariable(name);
    return v && !v->m_isMeta ? v : nullptr;
}

// One variable may stand for several settable ones or for none, so this sum can differ from the
// size of m_variables. It is the upper limit for mGetSettableVariable.
int CZtBaseSymbol::mGetNumberOfSettableVariables()
{
    int n = 0;
    for (CModuleVariable* v : m_variables)
        n += v->mGetInspectableCount();
    return n;
}

// Finds the n-th settable variable by running through the counts. With counts 1, 3, 1 and n = 3,
// the first variable covers position 0 and the second 1 to 3, so the second is asked for its
// inspectable number 2. Null when n is negative or past the end.
CModuleVariable* CZtBaseSymbol::mGetSettableVariable(int n)
{
    if (n < 0)
        return nullptr;
    int before = 0;
    for (CModuleVariable* v : m_variables) {
        int c = v->mGetInspectableCount();
        if (n < before + c)
            return v->mGetInspectable(n - before);
        before += c;
    }
    return nullptr;
}

// Collects them in one pass; calling mGetSettableVariable for each position would start again at
// the first variable every time.
std::vector<CModuleVariable*> CZtBaseSymbol::mGetSettableVariables()
{
    std::vector<CModuleVariable*> out;
    out.reserve(m_variables.size());   // one allocation for the usual module (no struct pointers)
    for (CModuleVariable* v : m_variables)
        v->mAppendInspectables(out);
    return out;
}

int CZtBaseSymbol::mGetNumberOfVisibleVariables()
{
    int n = 0;
    for (CModuleVariable* v : m_variables)
        n += v->mGetItemCount();
    return n;
}

// Same walk as mGetSettableVariable, but over item counts, so its positions are not
// interchangeable with the settable ones.
CModuleVariable* CZtBaseSymbol::mGetVisibleVariable(int n)
{
    if (n < 0)
        return nullptr;
    int before = 0;
    for (CModuleVariable* v : m_variables) {
        int c = v->mGetItemCount();
        if (n < before + c)
            return v->mGetItem(n - before);
        before += c;
    }
    return nullptr;
}
