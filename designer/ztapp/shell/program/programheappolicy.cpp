#include "ztapp/shell/program/programheappolicy.h"

#include <malloc.h>

#include <atomic>

namespace {
std::atomic<CZtHeapPolicy*> g_policy{nullptr};
}

CZtHeapPolicy::CZtHeapPolicy(int idleMs, std::function<void()> giveBack) : m_giveBack(std::move(giveBack))
{
    if (!m_giveBack)
        m_giveBack = [] { malloc_trim(0); };
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] { m_giveBack(); });
    g_policy.store(this);
    zt::SetFreedMemoryHandler(&CZtHeapPolicy::Heard);
}

CZtHeapPolicy::~CZtHeapPolicy()
{
    zt::SetFreedMemoryHandler(nullptr);
    g_policy.store(nullptr);
}

void CZtHeapPolicy::Heard(zt::FreedMemory)
{
    // From any thread (a document freed by the library scan's threads): the timer is (re)started on
    // the policy's own thread, so that news in a row gives memory back once.
    if (CZtHeapPolicy* policy = g_policy.load())
        QMetaObject::invokeMethod(policy, [policy] { policy->m_idle.start(); }, Qt::QueuedConnection);
}
