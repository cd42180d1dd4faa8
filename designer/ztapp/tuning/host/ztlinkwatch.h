// The tuning link's health, Qt-free: when a call finds the development environment (or the SPI
// bridge) gone or silent, the link counts as lost. While it is lost no call goes out that would wait
// for a time-out; a probe asks the far end about once a second, off the GUI thread; when it answers,
// the host reopens the link and looks the symbols up again, and tuning goes on by itself. The watch
// only decides (state, when to probe, what to tell the user, once); the host acts on its answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the user is told, at most once per event.
struct ZtLinkNotice {
    std::string text;   // a line of the output window
    int kind = 0;       // CRWStatusWnd kind
};

class CZtLinkWatch {
public:
    enum class State { kUp, kLost };
    static constexpr std::int64_t kProbeIntervalMs = 1000;

    // Texts of the status bar's message pane.
    static constexpr const char* kLostPane = "Tuning link lost - waiting for the development environment...";
    static constexpr const char* kBackPane = "Tuning link restored.";
    // Why a read fails while the link is lost, for an automation client that asks (every read says it).
    static constexpr const char* kReadRefusedText =
        "The DSP cannot be read: the tuning link to it is lost (the development environment stopped answering). "
        "Tuning goes on by itself as soon as it answers again.";

    State mGetState() const { return m_state; }
    bool mIsUp() const { return m_state == State::kUp; }
    bool mIsProbing() const { return m_probeRunning; }
    // How many times the link was lost and healed since the watch was made or reset.
    int mGetLossCount() const { return m_losses; }
    int mGetHealCount() const { return m_heals; }

    // A call failed and the transport says the far end is gone or does not answer. The first one of a
    // loss tells the user what happened; the first probe is due a second later.
    void mOnLost(std::int64_t nowMs);
    // A write that could not go out while the link was lost; the first of a loss is said once.
    void mOnWriteRefused();
    // True when a probe should start now: lost, none running, a second since the last one began.
    bool mProbeDue(std::int64_t nowMs) const;
    void mOnProbeStarted(std::int64_t nowMs);
    // The probe's answer. True: the far end answers, the host reopens the link now (then mOnReopened).
    bool mOnProbeAnswered(bool answered);
    // The reopen: link, tool mode and symbols. symbolsFound false: the link works but the program on
    // the DSP lacks the layout's symbols (said once per loss; probing goes on).
    void mOnReopened(bool linkOk, bool symbolsFound);
    // Leaving tuning or closing the link: whatever was lost is forgotten, a probe still under way with it
    // (the host drops its answer), so that the next loss is probed at once.
    void mReset();

    // Output lines gathered since the last call; the status bar's message pane text when it changed.
    std::vector<ZtLinkNotice> mTakeNotices();
    bool mTakePaneText(std::string* text);

private:
    void _mSay(const char* text, int kind);
    void _mPane(const char* text);

    State m_state = State::kUp;
    bool m_probeRunning = false;
    bool m_writeRefusalSaid = false;
    bool m_symbolsSaid = false;
    std::int64_t m_nextProbeMs = 0;
    int m_losses = 0;
    int m_heals = 0;
    std::vector<ZtLinkNotice> m_notices;
    std::string m_pane;
    bool m_paneChanged = false;
};
