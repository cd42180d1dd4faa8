/*
 * Gives three shared service pointers their storage, null before any dynamic initializer runs.
 */
#include "platform/services/frameservices.h"
#include "platform/services/messageboxui.h"
#include "platform/services/tuninghost.h"

IFrameServices* g_pFrameServices = nullptr;
IMessageBoxUi* g_pMessageBoxUi = nullptr;
ITuningHost* g_pTuningHost = nullptr;
