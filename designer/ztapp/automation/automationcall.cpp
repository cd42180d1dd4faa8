#include "ztapp/automation/automationcall.h"

#include "platform/services/automationctx.h"

namespace {
bool s_restingSilent = false;
int s_depth = 0;
}  // namespace

CAutomationCallScope::CAutomationCallScope(int flags)
    : m_prevCall(g_bAutomationCall), m_prevError(g_hrAutomationError)
{
    ++s_depth;
    if (flags & kSilent)
        g_bAutomationCall = true;
    if (flags & kClearError) {
        g_hrAutomationError = S_OK;
        // A call nested in another gives the outer call its reason back when it ends; the outermost
        // leaves its own for whoever describes its result.
        m_keepsText = s_depth > 1;
        if (m_keepsText)
            m_prevText = AutomationErrorText();
        ClearAutomationErrorText();
    }
}

CAutomationCallScope::~CAutomationCallScope()
{
    --s_depth;
    g_bAutomationCall = s_depth == 0 ? s_restingSilent : m_prevCall;
    g_hrAutomationError = m_prevError;
    if (m_keepsText)
        RestoreAutomationErrorText(std::move(m_prevText));
}

HRESULT CAutomationCallScope::Apply(HRESULT hr)
{
    const HRESULT result = hr == S_OK && g_hrAutomationError != S_OK ? g_hrAutomationError : hr;
    NoteAutomationCallResult(result);
    return result;
}

void SetAutomationRestingSilent(bool silent)
{
    s_restingSilent = silent;
    if (s_depth == 0)
        g_bAutomationCall = silent;
}

bool IsAutomationRestingSilent() { return s_restingSilent; }
