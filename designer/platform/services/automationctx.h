// State of the running automation call, shared by every layer on the GUI thread, and the
// program's own automation result codes with their texts.
#pragma once

#include <string>

#include "platform/services/wintypes.h"

// True while an automation method runs, and for good when the program was started by a client
// without a user in control: no message box is shown and failures are recorded below.
extern bool g_bAutomationCall;
// The first error recorded during the running call; cleared when each call starts.
extern HRESULT g_hrAutomationError;
// When an automation call closes a modified system, the layout is saved only while this is set.
extern bool g_bSaveOnAutomationClose;

// Records hr as the call's error when none is recorded yet (the first error wins).
void RecordAutomationError(HRESULT hr);

// Why the running call failed, in words: what a box or an error line of the call said, or why a file
// could not be saved (the file and the reason). Only during an automation call; the first text wins.
void RecordAutomationErrorText(const std::string& text);
// The same for a reason the automation object itself gives (what a call named and did not find): kept
// whether or not the call is silent, as the first text wins.
void RecordAutomationCallReason(const std::string& text);
// Replaces it: the caller that knows the file and the failure as a whole says it better than the
// first line that was shown on the way.
void SetAutomationErrorText(const std::string& text);
const std::string& AutomationErrorText();
// Empties the text recorded for the running call (a call starting).
void ClearAutomationErrorText();
// Gives the running call back the text it had recorded before a call nested in it began.
void RestoreAutomationErrorText(std::string text);
// A call ends with result: a failure keeps the text recorded during the call, and
// GetAutomationErrorDescription gives it for that code until the next call ends (asking for the
// description is no such call): in place of "Unknown error code" for a code without a text of its own
// (E_FAIL and the like), after the fixed text of one of the program's own codes.
void NoteAutomationCallResult(HRESULT result);

// The program's result codes: 0x80049C40 + k, k = 0..40.
constexpr HRESULT ZT_AUTOMATION_BASE = static_cast<HRESULT>(0x80049C40u);
constexpr HRESULT ZtAutomationCode(int k) { return static_cast<HRESULT>(0x80049C40u + static_cast<unsigned>(k)); }

constexpr HRESULT ZT_E_TUNING_COMM = ZtAutomationCode(0);
constexpr HRESULT ZT_E_TUNING_TIMEOUT = ZtAutomationCode(1);
constexpr HRESULT ZT_E_PORT_OPEN = ZtAutomationCode(2);
constexpr HRESULT ZT_E_NOT_TUNING = ZtAutomationCode(3);
constexpr HRESULT ZT_E_NOT_MONITOR = ZtAutomationCode(4);
constexpr HRESULT ZT_E_INSTANCE_NAME = ZtAutomationCode(5);
constexpr HRESULT ZT_E_CLASS_NAME = ZtAutomationCode(6);
constexpr HRESULT ZT_E_VARIABLE_NAME = ZtAutomationCode(7);
constexpr HRESULT ZT_E_VARIABLE_TYPE = ZtAutomationCode(8);
constexpr HRESULT ZT_E_TARGET_NOT_RUNNING = ZtAutomationCode(9);
constexpr HRESULT ZT_E_NOT_TUNABLE = ZtAutomationCode(10);
constexpr HRESULT ZT_E_VARIANT_TYPE = ZtAutomationCode(11);
constexpr HRESULT ZT_E_SYMBOL_LOOKUP = ZtAutomationCode(12);
constexpr HRESULT ZT_E_RUNTIME_EXPR = ZtAutomationCode(13);
constexpr HRESULT ZT_E_SYSTEM_VERSION = ZtAutomationCode(14);
constexpr HRESULT ZT_E_DEVENV_CALL = ZtAutomationCode(15);
constexpr HRESULT ZT_E_NO_SYSTEM = ZtAutomationCode(16);
constexpr HRESULT ZT_E_RENDER = ZtAutomationCode(17);
constexpr HRESULT ZT_E_TUNING_DLL = ZtAutomationCode(18);
constexpr HRESULT ZT_E_IO_BUFFER = ZtAutomationCode(19);
constexpr HRESULT ZT_E_INVALID_PARAM = ZtAutomationCode(20);
constexpr HRESULT ZT_E_DSP_READ = ZtAutomationCode(21);
constexpr HRESULT ZT_E_DSP_WRITE = ZtAutomationCode(22);
constexpr HRESULT ZT_E_CODE_BASE = ZtAutomationCode(23);
constexpr HRESULT ZT_E_BUILD = ZtAutomationCode(24);
constexpr HRESULT ZT_E_LOAD = ZtAutomationCode(25);
constexpr HRESULT ZT_E_NOT_SETTABLE = ZtAutomationCode(26);
constexpr HRESULT ZT_E_TOOL_MODE = ZtAutomationCode(27);
constexpr HRESULT ZT_E_PORT_CONNECTED = ZtAutomationCode(28);
constexpr HRESULT ZT_E_PORT_TYPE = ZtAutomationCode(29);
constexpr HRESULT ZT_E_PORT_NOT_FOUND = ZtAutomationCode(30);
constexpr HRESULT ZT_E_PORT_NOT_CONNECTED = ZtAutomationCode(31);
constexpr HRESULT ZT_E_PLATFORM_LSL_HIGH = ZtAutomationCode(32);
constexpr HRESULT ZT_E_PLATFORM_LSL_INVALID = ZtAutomationCode(33);
constexpr HRESULT ZT_E_MODULE_VERSION_HIGH = ZtAutomationCode(34);
constexpr HRESULT ZT_E_MODULE_LSL_HIGH = ZtAutomationCode(35);
constexpr HRESULT ZT_E_MODULE_VERSION = ZtAutomationCode(36);
constexpr HRESULT ZT_E_PLATFORM_LSL_LOW = ZtAutomationCode(37);
constexpr HRESULT ZT_E_MODULE_LSL_INVALID = ZtAutomationCode(38);
constexpr HRESULT ZT_E_PLATFORM_PARSE = ZtAutomationCode(39);
constexpr HRESULT ZT_E_SYSTEM_EXISTS = ZtAutomationCode(40);

// The text that automation clients are given for a result code: the table's text for the program's
// own codes, for another failure code "Unknown error code"; for the code the last call failed with,
// with the reason recorded for it (the table's text unchanged in front).
const char* GetAutomationErrorDescription(HRESULT code);
