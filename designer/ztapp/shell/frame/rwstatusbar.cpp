/*
 * Creates the status bar's panes from one table and keeps their texts. Pane 0 is apart from the
 * others: its text is held by m_message, and mShowMessageLine copies it to a CZtMessagePane that
 * cuts it to the width available. The other panes are plain labels written directly by
 * SetPaneText. A click on the peak pane is caught by an event filter and passed to m_onResetPeak.
 */
#include "ztapp/shell/frame/rwstatusbar.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// A row's position in kPanes is the pane number used by the accessors. The id is merely stored as
// a property and is not unique: 135 stands in two rows.
struct PaneSpec {
    int id;
    const char* text;
    bool value;   // a sunken value pane, else a borderless label
    int width;
    const char* tip;
};

// Pane ids, texts at creation, widths and tips.
constexpr PaneSpec kPanes[CRWStatusBar::kPaneCount] = {
    {0, "", false, 0, nullptr},
    {135, "Platform Status:", false, 80, "Platform specific real-time status"},
    {135, "", true, 48, "Platform specific real-time status"},
    {133, "SRate:", false, 28, nullptr},
    {134, "00.00", true, 44, "Measured sample rate"},
    {141, "DSP %:", false, 35, nullptr},
    {142, "00.00", true, 35, "Measured CPU usage"},
    {143, "Peak:", false, 28, nullptr},
    {144, "00.00", true, 35, "Peak measured CPU Usage.  Click to reset"},
};

}  // namespace

CZtMessagePane::CZtMessagePane(QWidget* parent) : QLabel(parent)
{
    // The width of its text would be a floor of the window's width: a long path would push the
    // window past the screen's edge.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Otherwise QLabel would guess the format, and a message containing tags could be shown as
    // rich text.
    setTextFormat(Qt::PlainText);
}

// The uncut text is kept, so a later resize can show more of it again.
void CZtMessagePane::mSetWholeText(const QString& text)
{
    m_whole = text;
    mFit();
}

void CZtMessagePane::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    mFit();
}

void CZtMessagePane::mFit()
{
    // One line: a line break would make the status bar, and the window, taller.
    QString line = m_whole;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(contentsRect().width(), 0));
    // Compared with m_whole, not line: "a\nb" is shown as "a b" and gets a tip even when it fits,
    // since its line break was lost.
    setToolTip(shown == m_whole ? QString() : m_whole);
    // Setting a text makes the layout recompute, and mFit also runs from resizeEvent, so an
    // unchanged text is not set again.
    if (shown != text())
        setText(shown);
}

CRWStatusBar::CRWStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("StatusBar");
    setSizeGripEnabled(true);
    for (int i = 0; i < kPaneCount; ++i) {
        const PaneSpec& spec = kPanes[i];
        QLabel* pane = nullptr;
        if (i == 0)
            pane = m_messagePane = new CZtMessagePane(this);
        else
            pane = new QLabel(QString::fromLatin1(spec.text), this);
        pane->setObjectName(QString("pane%1").arg(i));
        pane->setProperty("paneId", spec.id);
        if (spec.tip)
            pane->setToolTip(spec.tip);
        m_panes[static_cast<std::size_t>(i)] = pane;
        if (i == 0) {
            pane->setContentsMargins(4, 0, 4, 0);
            // Stretch 1 gives this pane the spare width; the permanent panes go to its right.
            addWidget(pane, 1);
            continue;
        }
        // The widths are a floor: the text decides on screens with larger fonts.
        const int textWidth = pane->fontMetrics().horizontalAdvance(spec.value ? QString("0x00000000") : pane->text());
        pane->setMinimumWidth(std::max(spec.width, textWidth + 10));
        pane->setAlignment(spec.value ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
        if (spec.value) {
            pane->setFrameShape(QFrame::StyledPanel);
            pane->setFrameShadow(QFrame::Sunken);
        }
        addPermanentWidget(pane);
    }
    // QLabel has no click signal, so the bar watches the pane's mouse events itself.
    m_panes[kPeakPane]->installEventFilter(this);
}

QLabel* CRWStatusBar::mGetPane(int pane) const
{
    return pane >= 0 && pane < kPaneCount ? m_panes[static_cast<std::size_t>(pane)] : nullptr;
}

std::string CRWStatusBar::GetPaneText(int pane) const
{
    // Returns the whole message, not the cut text on the label. A pane number out of range gives
    // an empty string.
    if (pane == 0)
        return m_message.mGetText();
    QLabel* p = mGetPane(pane);
    return p ? p->text().toStdString() : std::string();
}

void CRWStatusBar::SetPaneText(int pane, const std::string& text)
{
    if (pane == 0)
        mShowMessage(text);
    else if (QLabel* p = mGetPane(pane))
        p->setText(QString::fromStdString(text));
}

void CRWStatusBar::mShowMessage(const std::string& text, CZtMessageLine::Kind kind)
{
    m_message.mShow(text, kind);
    mShowMessageLine();
}

void CRWStatusBar::mOnSystemChanged()
{
    // The pane is rewritten only when m_message reports a change.
    if (m_message.mOnSystemChanged())
        mShowMessageLine();
}

void CRWStatusBar::mOnModified()
{
    if (m_message.mOnModified())
        mShowMessageLine();
}

void CRWStatusBar::mShowMessageLine() { m_messagePane->mSetWholeText(QString::fromStdString(m_message.mGetText())); }

bool CRWStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panes[kPeakPane] && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_onResetPeak)
            m_onResetPeak();
        // The left press is used up here even if no callback is set; other events take the normal
        // way.
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}
