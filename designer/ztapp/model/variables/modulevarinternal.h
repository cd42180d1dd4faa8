// What the module variable's own sources share: the few calls it makes on its instance's evaluator,
// kept in one place, and the end of its writes under way.
#pragma once

#include <string>

class CGExprEvaluator;
class CModuleVariable;

// The name of a variable as part of the C identifier of its aux data: the points of a generated
// subsystem's part variables ("part.name") become underscores, other names stay as they are.
std::string AuxCName(const std::string& name);

int EvaluatorAddVariable(CGExprEvaluator* ev, const char* name, CModuleVariable* owner, const char* expression,
                         bool tunable, int type);
int EvaluatorAddPointerVariable(CGExprEvaluator* ev, const char* name, CModuleVariable* owner);
void EvaluatorSetChanged(CGExprEvaluator* ev);
int EvaluatorUpdateDependents(CGExprEvaluator* ev, const std::string& name);
void EvaluatorReportError(CGExprEvaluator* ev, const char* prefix, int code);
bool EvaluatorNeedsAtomicUpdate(CGExprEvaluator* ev, const std::string& name);
CModuleVariable* EvaluatorFindPointerVariable(CGExprEvaluator* ev, const std::string& name);

// Told by a variable's destructor: its stored writes still under way (a failed write's box let it go)
// touch it no more.
void EndWritesInFlight(const CModuleVariable* v);
