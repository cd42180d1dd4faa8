// Whether the program's own user interface is in the middle of something that runs an event loop of its
// own: a modal dialog, a message box or a popup menu. Automation calls arriving then are served from
// that loop; those that would change the system are refused with ZT_E_BUSY (see
// CZtAutomationBus::m_isBusy).
#pragma once

#include "platform/services/wintypes.h"

// The standard "busy, retry the call later" code.
constexpr HRESULT ZT_E_BUSY = static_cast<HRESULT>(0x8001010Au);

// Needs a QApplication; false without one.
bool ZtUiIsBusy();
