// The status bar: a message pane and the eight panes of the platform status (labels and values of the
// framework flags, measured sample rate, processor load and peak load). A click on the peak-load value
// resets the peak on the DSP. The message pane takes the width the others leave: a message longer than
// that is cut, whole in the pane's tip, and never makes the window wider.
#pragma once

#include <QStatusBar>

#include <array>
#include <functional>
#include <string>

#include "ztapp/shell/core/ztmessageline.h"

#include <QLabel>

// The message pane: one line cut at the width it is given (it asks for none), the whole text as its
// tip when cut.
class CZtMessagePane : public QLabel {
public:
    explicit CZtMessagePane(QWidget* parent);
    void mSetWholeText(const QString& text);
    const QString& mGetWholeText() const { return m_whole; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void mFit();

    QString m_whole;
};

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
    CZtMessagePane* m_messagePane = nullptr;
    CZtMessageLine m_message;
};
