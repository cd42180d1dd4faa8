/*
 * Keeps the error state of an automation call and turns a failed result code into text for the
 * client. While a call runs, the first reason given is cleaned into one line and held in
 * s_callText. When the call ends, NoteAutomationCallResult combines that text with the result code
 * and stores the pair, which GetAutomationErrorDescription consults before the fixed table. The
 * call text must therefore still be there when the result is noted, and clearing it afterwards
 * leaves the stored description intact. The state is plain globals without locking.
 */
#include "platform/services/automationctx.h"

#include <cstdint>
#include <string_view>

bool g_bAutomationCall = false;
HRESULT g_hrAutomationError = S_OK;
bool g_bSaveOnAutomationClose = true;

void RecordAutomationError(HRESULT hr)
{
    // S_OK doubles as "nothing recorded yet", so passing S_OK changes nothing.
    if (g_hrAutomationError == S_OK)
        g_hrAutomationError = hr;
}

namespace {
constexpr std::size_t kMaxReasonChars = 1024;
std::string s_callText;            // recorded during the running call
// Set and reset together: S_OK with an empty text means no description is kept.
HRESULT s_failedCode = S_OK;       // the last call's failure...
std::string s_failedText;          // ...and its description with why it failed

bool IsTableCode(HRESULT code)
{
    // The unsigned subtraction checks both ends at once: 0x80049C68 gives 40 and passes,
    // 0x80049C69 gives 41 and fails, and 0x80049C3F wraps round to 0xFFFFFFFF and fails.
    return code < 0 && static_cast<std::uint32_t>(code) - 0x80049C40u <= 40;
}
}  // namespace

void RecordAutomationErrorText(const std::string& text)
{
    if (g_bAutomationCall)
        RecordAutomationCallReason(text);
}

void RecordAutomationCallReason(const std::string& text)
{
    if (!s_callText.empty() || text.empty())
        return;
    std::string_view reason = text;
    // "Error: " has to come before "Error:", which would match the same text and leave a leading
    // blank. At most one prefix is removed.
    for (std::string_view prefix : {"Error : ", "Error: ", "Error:"})
        if (reason.substr(0, prefix.size()) == prefix) {
            reason.remove_prefix(prefix.size());
            break;
        }
    // One line for a script: line breaks become blanks, a long text is cut.
    for (char c : reason.substr(0, kMaxReasonChars)) {
        // Dropping the carriage return makes "a\r\nb" into "a b" with one blank, not two.
        if (c == '\r')
            continue;
        if (c == '\n')
            c = ' ';
        s_callText += c;
    }
    // A text of nothing but blanks and line breaks ends up empty here, so a later reason can still
    // be recorded.
    while (!s_callText.empty() && s_callText.back() == ' ')
        s_callText.pop_back();
}

void SetAutomationErrorText(const std::string& text)
{
    if (!g_bAutomationCall)
        return;
    // Without this the recorder would keep the old text, as it refuses a second one. An empty new
    // text leaves nothing recorded.
    s_callText.clear();
    RecordAutomationErrorText(text);
}

const std::string& AutomationErrorText() { return s_callText; }

void ClearAutomationErrorText() { s_callText.clear(); }

void RestoreAutomationErrorText(std::string text) { s_callText = std::move(text); }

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

// Does no range check: call it only after IsTableCode has accepted the code.
const char* TableText(HRESULT code) { return kTexts[static_cast<std::uint32_t>(code) - 0x80049C40u]; }
}  // namespace

void NoteAutomationCallResult(HRESULT result)
{
    // Reset before the early return, so a success, or a failure without a reason, also drops the
    // previous call's description.
    s_failedCode = S_OK;
    s_failedText.clear();
    if (result >= 0 || s_callText.empty())
        return;
    s_failedCode = result;
    if (!IsTableCode(result)) {
        s_failedText = "Error : " + s_callText;
        return;
    }
    // Clients compare the fixed text: it stays as it is, with the reason after it.
    s_failedText = TableText(result);
    // The text of k = 22 already ends in a blank and gets no second one. ZT_E_BUILD with the
    // reason "disk full" gives "Error : Build failed (disk full)".
    if (s_failedText.back() != ' ')
        s_failedText += ' ';
    s_failedText += "(" + s_callText + ")";
}

const char* GetAutomationErrorDescription(HRESULT code)
{
    if (code == 0)
        return "Operation completed successfully";
    if (code > 0)
        return "Error : Unknown error code";
    if (static_cast<std::uint32_t>(code) == 0x8001010Au)   // refused while the program is busy
        return "Error : Zenthra is busy with a dialog or a file operation; retry the call later";
    // Must precede the table lookup, or the program's own codes would never show their reason. The
    // returned pointer refers to s_failedText, so it holds only until the next call result is
    // noted.
    if (code == s_failedCode && !s_failedText.empty())
        return s_failedText.c_str();
    if (IsTableCode(code))
        return TableText(code);
    return "Error : Unknown error code";
}
