#include "platform/services/automationctx.h"

#include <cstdint>

bool g_bAutomationCall = false;
HRESULT g_hrAutomationError = S_OK;
bool g_bSaveOnAutomationClose = true;

void RecordAutomationError(HRESULT hr)
{
    if (g_hrAutomationError == S_OK)
        g_hrAutomationError = hr;
}

namespace {
// The numbering and the texts are fixed: clients compare them. Note the lower-case "invalid" of
// k = 6 and the trailing blank of k = 22.
const char* const kTexts[41] = {
    "Error : Could not communicate with the tuning interface",
    "Error : Timeout occured in tuning interface",
    "Error : Could not open the port on tuning interface",
    "Error : Zenthra is not in tuning mode",
    "Error : Zenthra is not in monitor mode",
    "Error : Invalid module instance name",
    "Error : invalid module class name",
    "Error : Invalid module variable name or index",
    "Error : Invalid module variable type",
    "Error : Target is not running",
    "Error : Variable is not tunable",
    "Error : Wrong VARIANT type",
    "Error : symbol lookup could not be completed",
    "Error : Runtime expression evaluation failed",
    "Error : The system file version is unsupported",
    "Error : Corbelix Automation call unsuccessful",
    "Error : There is no active system",
    "Error : Failed render control",
    "Error : Could not locate the tuning DLL",
    "Error : Query for I/O processing buffer failed",
    "Error : Invalid parameter",
    "Error : Unable to read DSP memory",
    "Error : Unable to write DSP memory ",
    "Error : Unable to access Zenthra code-base",
    "Error : Build failed",
    "Error : 'Load' failed",
    "Error : The variable you are trying to set is specified as non-settable in XML",
    "Error : The operation you are trying to do is not supported in the current tool mode",
    "Error : The specified port is already connected to another port in the layout",
    "Error : The ports that you are trying to connect are of incompatible type",
    "Error : The specified port can not be found",
    "Error : The specified port is not connected to any other port in the layout",
    "Error : The platform layout support library version is too high for Zenthra Designer",
    "Error : The platform layout support library version is invalid",
    "Error : The module version is too high for Zenthra Designer",
    "Error : The module layout support library version is too high for Zenthra Designer",
    "Error : The module version is invalid",
    "Error : The platform layout support library version is too low for one of the modules",
    "Error : The module layout support library version is invalid",
    "Error : Failed to parse the platform file",
    "Error : System with specified name already exists",
};
}  // namespace

const char* GetAutomationErrorDescription(HRESULT code)
{
    if (code == 0)
        return "Operation completed successfully";
    if (code > 0)
        return "Error : Unknown error code";
    std::uint32_t k = static_cast<std::uint32_t>(code) - 0x80049C40u;
    if (k <= 40)
        return kTexts[k];
    return "Error : Unknown error code";
}
