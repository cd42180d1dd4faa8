#include "ztapp/shell/program/programheappolicy.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <atomic>

#include "ztapp/shell/program/programheap.h"

namespace {

std::atomic<CZtHeapPolicy*> g_policy{nullptr};

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

}  // namespace

CZtHeapPolicy::CZtHeapPolicy(int idleMs, std::function<void()> giveBack, Clock now)
    : m_giveBack(std::move(giveBack)), m_now(std::move(now)), m_timing(std::chrono::milliseconds(idleMs))
{
    if (!m_giveBack)
        m_giveBack = &ZtGiveBackProgramHeap;
    if (!m_now)
        m_now = [] { return std::chrono::steady_clock::now(); };
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { mCheck(); });
    g_policy.store(this);
    zt::SetFreedMemoryHandler(&CZtHeapPolicy::Heard);
    // On the thread that opens a system, the GUI thread, as the give-back's.
    zt::SetMemoryWantedHandler([] { ZtReadyProgramHeap(); });
}

CZtHeapPolicy::~CZtHeapPolicy()
{
    zt::SetFreedMemoryHandler(nullptr);
    zt::SetMemoryWantedHandler(nullptr);
    g_policy.store(nullptr);
    mWatchInput(false);
}

void CZtHeapPolicy::Heard(zt::FreedMemory)
{
    // From any thread (a document freed by the library scan's threads): the news is taken on the
    // policy's own thread, so that news in a row gives memory back once.
    if (CZtHeapPolicy* policy = g_policy.load())
        QMetaObject::invokeMethod(policy, [policy] { policy->mFreed(); }, Qt::QueuedConnection);
}

void CZtHeapPolicy::mFreed()
{
    const CZtHeapGiveBackTiming::TimePoint now = m_now();
    m_timing.mFreed(now);
    mWatchInput(true);
    mWaitUntilDue(now);
}

void CZtHeapPolicy::mCheck()
{
    const CZtHeapGiveBackTiming::TimePoint now = m_now();
    if (!m_timing.mTakeDue(now)) {
        mWaitUntilDue(now);
        return;
    }
    m_timer.stop();
    mWatchInput(false);
    m_giveBack();
}

void CZtHeapPolicy::mWaitUntilDue(CZtHeapGiveBackTiming::TimePoint now)
{
    // Input only moves the time memory is due: the timer is set again when it comes, not at each input.
    if (const auto due = m_timing.mDue()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        m_timer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
    }
}

bool CZtHeapPolicy::eventFilter(QObject*, QEvent* event)
{
    if (IsUserInput(event->type()))
        m_timing.mInput(m_now());
    return false;
}

void CZtHeapPolicy::mWatchInput(bool watch)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (watch == m_watching || !app)
        return;
    m_watching = watch;
    if (watch)
        app->installEventFilter(this);
    else
        app->removeEventFilter(this);
}
