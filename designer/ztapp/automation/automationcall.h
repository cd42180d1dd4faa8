// The process-wide state of one automation call (the silent flag, the recorded error and why it
// failed), held for the length of the call and given back to whoever held it before: a call that runs
// inside another one (a custom inspector calling back during an automation call) neither loses nor
// leaks the outer call's recorded error or its reason.
#pragma once

#include <string>

#include "platform/services/wintypes.h"

class CAutomationCallScope {
public:
    enum Flags {
        kSilent = 1,       // set g_bAutomationCall for the call (message boxes become output lines)
        kClearError = 2,   // start with no recorded error
    };
    explicit CAutomationCallScope(int flags = kSilent | kClearError);
    ~CAutomationCallScope();
    CAutomationCallScope(const CAutomationCallScope&) = delete;
    CAutomationCallScope& operator=(const CAutomationCallScope&) = delete;

    // The call's result: hr, or the error recorded during the call when hr is S_OK.
    static HRESULT Apply(HRESULT hr);

private:
    bool m_prevCall;
    HRESULT m_prevError;
    bool m_keepsText = false;
    std::string m_prevText;
};

// The value g_bAutomationCall rests at between calls: true while the program runs for clients with
// no user in control (no box could be answered), else false. Calls restore it when they end.
void SetAutomationRestingSilent(bool silent);
bool IsAutomationRestingSilent();
