// Calls on the instance's evaluator.
#include "ztapp/model/modulevarinternal.h"

// Gives the evaluator calls inert bodies: nothing is added, updated or reported, and the arguments
// are ignored. Callers get 0 from the int calls, false from the atomic-update question and null
// from the pointer lookup.
int EvaluatorAddVariable(CGExprEvaluator*, const char*, CModuleVariable*, const char*, bool, int) { return 0; }
int EvaluatorAddPointerVariable(CGExprEvaluator*, const char*, CModuleVariable*) { return 0; }
void EvaluatorSetChanged(CGExprEvaluator*) {}
int EvaluatorUpdateDependents(CGExprEvaluator*, const std::string&) { return 0; }
void EvaluatorReportError(CGExprEvaluator*, const char*, int) {}
bool EvaluatorNeedsAtomicUpdate(CGExprEvaluator*, const std::string&) { return false; }
CModuleVariable* EvaluatorFindPointerVariable(CGExprEvaluator*, const std::string&) { return nullptr; }
