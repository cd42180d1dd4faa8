/*
 * Drives the bus connection from Qt's event loop. mWatch arms the read and write notifiers and the
 * timer from what the bus reports; whichever fires leads to mOnActivity, which lets the bus
 * process and then calls mWatch to arm them again.
 */
#include "ztapp/automation/automationpump.h"

#include <poll.h>

#include <QSocketNotifier>

#include "ztapp/automation/automationbus.h"

CZtAutomationPump::CZtAutomationPump(CZtAutomationBus& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { mOnActivity(); });
}

CZtAutomationPump::~CZtAutomationPump() = default;

void CZtAutomationPump::mWatch()
{
    const int fd = m_bus.mGetFd();
    if (fd != m_fd) {
        // Possibly called from one of these notifiers' own signals: they go once that has returned.
        for (QSocketNotifier* n : {m_read, m_write})
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        m_read = m_write = nullptr;
        m_fd = fd;
        if (fd >= 0) {
            m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(m_read, &QSocketNotifier::activated, this, [this] { mOnActivity(); });
            connect(m_write, &QSocketNotifier::activated, this, [this] { mOnActivity(); });
        }
    }
    if (fd < 0) {
        m_timer.stop();
        return;
    }
    m_read->setEnabled(true);
    // Written only while the connection has more to send than the socket took.
    m_write->setEnabled((m_bus.mGetPollEvents() & POLLOUT) != 0);
    // A limit of 0 fires on the next pass of the event loop; a negative one means no limit.
    const int timeout = m_bus.mGetTimeoutMs();
    if (timeout >= 0)
        m_timer.start(timeout);
    else
        m_timer.stop();
}

void CZtAutomationPump::mOnActivity()
{
    // The timer is not stopped below, so it can fire while a call pumps the event loop. Returning
    // is enough, since the outer run calls mWatch once mProcess is done.
    if (m_bus.mIsProcessing())
        return;
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    m_bus.mProcess();
    mWatch();
}
