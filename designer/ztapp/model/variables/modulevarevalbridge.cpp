// Calls on the instance's evaluator.
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/model/variables/modulevarinternal.h"
#include "ztapp/model/variables/modulevariable.h"

// Guards calls into an expression evaluator whose pointer may be null. Without one, additions and
// dependent updates return 0, which the callers treat as success, the atomic query answers false
// and the pointer lookup gives null. Error reporting ignores the pointer altogether, because it
// goes through a static call.
int EvaluatorAddVariable(CGExprEvaluator* ev, const char* name, CModuleVariable* owner, const char* expression,
                         bool tunable, int type)
{
    return ev ? ev->mAddVariable(name, owner, expression, tunable, type) : 0;
}

int EvaluatorAddPointerVariable(CGExprEvaluator* ev, const char* name, CModuleVariable* owner)
{
    return ev ? ev->mAddPointerVariable(name, owner) : 0;
}

void EvaluatorSetChanged(CGExprEvaluator* ev)
{
    if (ev)
        ev->mSetChanged();
}

int EvaluatorUpdateDependents(CGExprEvaluator* ev, const std::string& name)
{
    return ev ? ev->mUpdateDependents(name.c_str()) : 0;
}

void EvaluatorReportError(CGExprEvaluator*, const char* prefix, int code) { CGExprEvaluator::mReportError(prefix, code); }

bool EvaluatorNeedsAtomicUpdate(CGExprEvaluator* ev, const std::string& name)
{
    return ev && ev->mNeedsAtomicUpdate(name.c_str());
}

CModuleVariable* EvaluatorFindPointerVariable(CGExprEvaluator* ev, const std::string& name)
{
    // The cast is unchecked, so the entry found must really be a CModuleVariable.
    return ev ? static_cast<CModuleVariable*>(ev->mFindPointerVariable(name.c_str())) : nullptr;
}
