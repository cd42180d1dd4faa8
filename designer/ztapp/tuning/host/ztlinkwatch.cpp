// The tuning link's health: lost, probing, back.
#include "ztapp/tuning/host/ztlinkwatch.h"

#include "platform/services/outputwnd.h"

namespace {

constexpr const char* kLostText =
    "The tuning link to the DSP is lost: the development environment stopped answering (it was closed, "
    "restarted or paused). Tuning goes on by itself as soon as it answers again; you need not leave tuning mode.";
constexpr const char* kRefusedText =
    "Changes made while the tuning link is lost do not reach the DSP yet. They are kept: once the link is back, the "
    "program writes its values of every tuned variable to the DSP again.";
constexpr const char* kBackText = "The tuning link to the DSP is back: tuning goes on.";
constexpr const char* kSymbolsText =
    "The development environment answers again, but the program on the DSP lacks the symbols of this layout. "
    "Load the program generated for this layout; tuning goes on by itself once its symbols are found.";

}  // namespace

void CZtLinkWatch::_mSay(const char* text, int kind) { m_notices.push_back({text, kind}); }

// Setting the text already shown raises no change, so the status bar is not written again. If the
// text changes twice before mTakePaneText, only the last one is seen.
void CZtLinkWatch::_mPane(const char* text)
{
    if (m_pane == text)
        return;
    m_pane = text;
    m_paneChanged = true;
}

void CZtLinkWatch::mOnLost(std::int64_t nowMs)
{
    // Further failed calls of the same loss change nothing. Without this return each would push
    // the next probe back and repeat the message.
    if (m_state == State::kLost)
        return;
    m_state = State::kLost;
    ++m_losses;
    m_writeRefusalSaid = false;
    m_symbolsSaid = false;
    // The call that found the link lost has just waited; the first probe comes a second later.
    m_nextProbeMs = nowMs + kProbeIntervalMs;
    _mSay(kLostText, CRWStatusWnd::kError);
    _mPane(kLostPane);
}

void CZtLinkWatch::mOnWriteRefused()
{
    if (m_state != State::kLost || m_writeRefusalSaid)
        return;
    m_writeRefusalSaid = true;
    _mSay(kRefusedText, CRWStatusWnd::kWarning);
}

bool CZtLinkWatch::mProbeDue(std::int64_t nowMs) const
{
    // With a loss at 5000 ms the first probe is due at 6000. While one runs no second starts,
    // however long it takes.
    return m_state == State::kLost && !m_probeRunning && nowMs >= m_nextProbeMs;
}

void CZtLinkWatch::mOnProbeStarted(std::int64_t nowMs)
{
    m_probeRunning = true;
    // Counted from the start of the probe: one begun at 6000 and answered at 8500 may be followed
    // at once.
    m_nextProbeMs = nowMs + kProbeIntervalMs;
}

bool CZtLinkWatch::mOnProbeAnswered(bool answered)
{
    m_probeRunning = false;
    // An answer that comes after mReset gives false, so it reopens nothing. The state stays kLost
    // until mOnReopened succeeds.
    return answered && m_state == State::kLost;
}

void CZtLinkWatch::mOnReopened(bool linkOk, bool symbolsFound)
{
    if (m_state != State::kLost || !linkOk)
        return;   // probing goes on; a link that does not open yet is no news
    // The link stays lost here, so probes continue and each reopening looks for the symbols again.
    if (!symbolsFound) {
        if (!m_symbolsSaid)
            _mSay(kSymbolsText, CRWStatusWnd::kWarning);
        m_symbolsSaid = true;
        return;
    }
    m_state = State::kUp;
    ++m_heals;
    _mSay(kBackText, CRWStatusWnd::kPlain);
    _mPane(kBackPane);
}

void CZtLinkWatch::mReset()
{
    const bool wasLost = m_state == State::kLost;
    m_state = State::kUp;
    m_writeRefusalSaid = false;
    m_symbolsSaid = false;
    m_nextProbeMs = 0;
    // A probe still running belongs to the link that was: its answer is not waited for.
    m_probeRunning = false;
    // The pane is cleared only if it showed a loss. Notices already gathered stay for
    // mTakeNotices.
    if (wasLost)
        _mPane("");
}

std::vector<ZtLinkNotice> CZtLinkWatch::mTakeNotices()
{
    std::vector<ZtLinkNotice> out;
    // The swap leaves the member empty, so each notice is handed out once.
    out.swap(m_notices);
    return out;
}

bool CZtLinkWatch::mTakePaneText(std::string* text)
{
    if (!m_paneChanged)
        return false;
    m_paneChanged = false;
    // A null text still uses up the change.
    if (text)
        *text = m_pane;
    return true;
}
