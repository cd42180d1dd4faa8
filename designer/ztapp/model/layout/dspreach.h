// Whether a write of a module variable to the DSP reaches it: an instance added since the layout was
// loaded has no symbols on the target.
#pragma once

#include "platform/services/wintypes.h"

class CZtBaseSymbol;
class CModuleVariable;

// S_OK when a write of var of instance reaches the DSP; otherwise the output window says that the
// instance is not on the DSP until the layout is generated and loaded, and the answer is
// ZT_E_SYMBOL_LOOKUP.
HRESULT ZtCheckOnDsp(CZtBaseSymbol* instance, const CModuleVariable* var);
