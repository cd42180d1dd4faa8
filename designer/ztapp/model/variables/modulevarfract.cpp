// Fixed-point forms of a variable's real values, with the application's clipping warnings.
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/variables/modulevariable.h"

int VariableToFract16(double value, const std::string& name) { return DoubleToFract16(value, name.c_str()); }

int VariableToFract32(double value, const std::string& name) { return DoubleToFract32(value, name.c_str()); }
