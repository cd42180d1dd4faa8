// The status bar: a message pane and the eight panes of the platform status (labels and values of the
// framework flags, measured sample rate, processor load and peak load). A click on the peak-load value
// resets the peak on the DSP.
#pragma once

#include <QStatusBar>

#include <array>
#include <functional>
#include <string>

#include "ztapp/shell/core/ztmessageline.h"

class QLabel;

class CRWStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 9;
    static constexpr int kPeakPane = 8;

    explicit CRWStatusBar(QWidget* parent);
    std::string GetPaneText(int pane) const;
    void SetPaneText(int pane, const std::string& text);
    QLabel* mGetPane(int pane) const;
    // The message pane (0) tells what has just happened, as long as it holds.
    void mShowMessage(const std::string& text, CZtMessageLine::Kind kind = CZtMessageLine::Kind::kEvent);
    void mOnSystemChanged();
    void mOnModified();
    // Called by a click on the peak-load pane.
    std::function<void()> m_onResetPeak;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mShowMessageLine();

    std::array<QLabel*, kPaneCount> m_panes{};
    CZtMessageLine m_message;
};
