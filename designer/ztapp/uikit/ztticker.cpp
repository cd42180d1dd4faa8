/*
 * Counts the live Holds, so they may nest; while any lives, start() marks the ticker active but
 * stops its Qt timer.
 */
#include "ztapp/uikit/ztticker.h"

namespace {
int g_holds = 0;
}

CZtTicker::Hold::Hold() { ++g_holds; }
CZtTicker::Hold::~Hold() { --g_holds; }
bool CZtTicker::mIsHeld() { return g_holds > 0; }

void CZtTicker::start(int ms, QObject* receiver)
{
    m_active = true;
    if (mIsHeld())
        m_timer.stop();
    else
        m_timer.start(ms, receiver);
}

void CZtTicker::stop()
{
    m_active = false;
    m_timer.stop();
}
