/*
 * Shows a module variable as a bar, a value text and a peak text, refreshed by polling.
 * CCtrlMeterBase owns the controls, the timer and the drawing, while CCtrlMeter supplies the
 * variable, the reading and the range edits. Each tick runs mPoll, which reads and maps the value,
 * updates the texts and stores the level through mDrawBar; the later repaint of CMeterItem calls
 * back into mPaintBar. mInit must supply the variable before tool mode 3 starts the timer, or the
 * polls do nothing.
 */
#include "ztapp/tuning/inspectors/ctrlmeter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"
#include "ztapp/tuning/inspectors/logic/parammapping.h"

// ---- CMeterItem ---------------------------------------------------------------------------------------------

CMeterItem::CMeterItem(CCtrlMeterBase* owner) : CBmpButton(owner), m_owner(owner)
{
    setFocusPolicy(Qt::NoFocus);
}

// Replaces the button's own painting. The level is fetched from the owner at paint time, so the
// item holds no copy that could go stale.
void CMeterItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_owner->mPaintBar(p, rect());
}

// ---- CCtrlMeterBase ------------------------------------------------------------------------------------------

CCtrlMeterBase::CCtrlMeterBase(unsigned templateId, QWidget* owner, bool peakHold)
    : CTuningCtrl(templateId, owner), m_peakHold(peakHold)
{
    resize(ZtDluX(46), ZtDluY(79));
    mMakeLabelButton(ZtDlu(1, 1, 44, 24));
    // The two layouts differ in order as well as size: with peak hold the peak stands above the
    // value and the bar is 26 units high, without it the value comes first and the bar gets 35.
    if (peakHold) {
        m_peakText = mMakeStatic(IDC_PEAK, ZtDlu(1, 26, 44, 8), QStringLiteral("Pk"));
        m_valueText = mMakeStatic(IDC_VALUE, ZtDlu(1, 35, 44, 8), QStringLiteral("Cur"));
        m_bar = new CMeterItem(this);
        m_bar->setGeometry(ZtDlu(29, 49, 10, 26));
    } else {
        m_valueText = mMakeStatic(IDC_VALUE, ZtDlu(1, 26, 44, 8), QStringLiteral("Value"));
        m_peakText = mMakeStatic(IDC_PEAK, ZtDlu(1, 42, 44, 8), QStringLiteral("Peak"));
        // Hidden rather than left out, so code that sets the peak text needs no null check.
        m_peakText->hide();
        m_bar = new CMeterItem(this);
        m_bar->setGeometry(ZtDlu(29, 40, 10, 35));
    }
    ZtSetDlgCtrlID(m_bar, IDC_BAR);
    // A static text has no click handling of its own; the filter lets eventFilter see presses on
    // it.
    m_peakText->installEventFilter(this);
    m_rateEdit = mMakeEdit(IDC_RATE, ZtDlu(0, peakHold ? 53 : 54, 44, 12), false);
    m_rateEdit->setEnabled(false);
    m_minEdit = mMakeEdit(IDC_MIN, ZtDlu(4, 53, 40, 12), false);
    m_maxEdit = mMakeEdit(IDC_MAX, ZtDlu(4, 54, 40, 12), false);
    m_minEdit->setEnabled(false);
    m_maxEdit->setEnabled(false);
}

bool CCtrlMeterBase::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    m_valueText->resize(m_valueText->width(), 14);
    if (m_peakHold)
        m_peakText->resize(m_peakText->width(), 14);
    m_bar->mSetFlat(TRUE).mSetNoBorder().mSetNoFocusRect().mSetThemed(FALSE);
    m_bar->mSetFaceColors(ZtGetInspectorLook().face, 0);
    m_tickFont = QFont(QStringLiteral("Sans Serif"));
    m_tickFont.setPixelSize(8);
    return true;
}

void CCtrlMeterBase::_mReadAttributes(const char* kind, const ZtAttributes* attributes)
{
    static const ZtAttributes kNone;
    // Null arguments are allowed: a missing kind reads as an empty string and missing attributes
    // as an empty set.
    m_s = ZtReadMeterAttributes(kind ? kind : "", attributes ? *attributes : kNone, m_peakHold);
    m_format = m_s.format;
    m_units = m_s.units;
    _mApplyHeight();
    mSetLabelText(m_label, m_units.c_str(), true);
}

// The bar can only grow. From 60 pixels, a height of 100 adds 40 to both the bar and the panel; a
// height of 60 or less is reset to 0 and changes nothing.
void CCtrlMeterBase::_mApplyHeight()
{
    if (m_s.height <= 0)
        return;
    const int grow = m_s.height - m_bar->height();
    if (grow <= 0) {
        m_s.height = 0;
        return;
    }
    m_bar->resize(m_bar->width(), m_s.height);
    resize(width(), height() + grow);
}

// A running timer is left alone, so a new interval takes effect only if the timer is stopped
// first, as mCommitRate does.
void CCtrlMeterBase::_mStartTimer()
{
    if (m_interval > 0 && !m_timer.isActive())
        m_timer.start(m_interval, this);
}

void CCtrlMeterBase::_mStopTimer() { m_timer.stop(); }

void CCtrlMeterBase::DestroyWindow()
{
    // Stopped before the base class takes the window down, so no tick polls a control that is
    // going away.
    _mStopTimer();
    CTuningCtrl::DestroyWindow();
}

void CCtrlMeterBase::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId()) {
        mPoll();
        OnTimer(-1);   // the base's timer step (hover tips) sees every tick
        return;
    }
    CTuningCtrl::timerEvent(e);
}

void CCtrlMeterBase::mCommitRate()
{
    const int interval = ZtMeterRateInterval(ZtS(m_rateEdit->text()));
    if (interval == m_interval)
        return;
    m_interval = interval;
    // Must be read before the stop, which clears it. The second branch below covers a meter whose
    // old interval of 0 had kept the timer off: it starts now if tuning mode is on and no read
    // error has stopped it.
    const bool running = m_timer.isActive();
    _mStopTimer();
    if (m_interval > 0 && running)
        _mStartTimer();
    else if (m_interval > 0 && m_nToolMode == 3 && !m_stopped)
        _mStartTimer();
}

bool CCtrlMeterBase::PreTranslateMessage(QWidget* target, QEvent* e)
{
    // The base's result is dropped and false returned throughout, so Enter still travels on.
    // Leaving the field after Enter commits again, which does nothing because the interval is then
    // equal.
    CTuningCtrl::PreTranslateMessage(target, e);
    if (target != m_rateEdit)
        return false;
    if (e->type() == QEvent::FocusOut)
        mCommitRate();
    else if (e->type() == QEvent::KeyPress &&
             (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter))
        mCommitRate();   // not consumed
    return false;
}

void CCtrlMeterBase::mEnable(bool enable)
{
    // Compared before the base call, which receives the new state.
    const bool changed = (m_enabled != 0) != enable;
    CTuningCtrl::mEnable(enable);
    // A meter without peak hold skips a repeated call; one with peak hold applies the state to its
    // controls again.
    if (!changed && !m_peakHold)
        return;
    m_labelButton->mEnable(enable);
    m_valueText->setEnabled(enable);
    m_rateEdit->setEnabled(enable && m_rateEdit->isVisible());
    if (m_peakHold)
        m_peakText->setEnabled(enable);
    else if (!enable)
        mDrawBar(-100.0);
}

// Only stores the level and schedules a repaint, so several calls before the next paint show just
// the last level.
void CCtrlMeterBase::mDrawBar(double level)
{
    m_level = level;
    m_bar->update();
}

void CCtrlMeterBase::mPaintBar(QPainter& p, const QRect& r)
{
    // A bar that doesn't follow the enabled state is split as if enabled. In the result, lit
    // counts pixels of the bar and rows counts lines of the bitmap.
    const ZtBarSplit split = ZtSplitBar(m_level, m_min, m_max, !_mBarFollowsEnable() || m_enabled, r.height());
    CDIB lit, unlit;
    lit.mLoadFromResource(IDB_METER_LIT);
    unlit.mLoadFromResource(IDB_METER_UNLIT);
    const int bh = kZtMeterBitmapHeight;
    const int w = lit.mGetRect().width();
    if (split.lit >= r.height()) {
        lit.mDraw(&p, &r, SRCCOPY, nullptr);
        return;
    }
    if (split.lit <= 0) {
        unlit.mDraw(&p, &r, SRCCOPY, nullptr);
        return;
    }
    // The lit part stands on the bottom edge: in a bar at y = 0 that is 100 high, 40 lit pixels
    // cover 60 to 99 and the dark part 0 to 59. The source is cut the same way, taking the lowest
    // rows of the lit bitmap and the top ones of the unlit, so the picture continues across the
    // join.
    const QRect litDst(r.x(), r.bottom() + 1 - split.lit, r.width(), split.lit);
    const QRect litSrc(0, bh - split.rows, w, split.rows);
    const QRect darkDst(r.x(), r.y(), r.width(), r.height() - split.lit);
    const QRect darkSrc(0, 0, w, bh - split.rows);
    if (split.rows > 0)
        lit.mDraw(&p, &litDst, SRCCOPY, &litSrc);
    if (bh - split.rows > 0)
        unlit.mDraw(&p, &darkDst, SRCCOPY, &darkSrc);
}

// Explicit tick marks win over computed ones, and useticks of 0 turns off both.
std::vector<double> CCtrlMeterBase::mTickValues() const
{
    if (!m_s.useticks)
        return {};
    if (!m_s.tickMarks.empty())
        return m_s.tickMarks;
    return ZtAutoTickValues(m_min, m_max, m_s.ticks, 0.0);
}

void CCtrlMeterBase::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    if (!ZtGetInspectorLook().drawSides)
        return;
    QPainter p(this);
    mPaintSides(p, {m_labelButton, m_peakHold ? m_valueText : m_valueText});
    const QRect bar = m_bar->geometry();
    p.setPen(QPen(Qt::black, 1));
    p.setFont(m_tickFont);
    for (double v : mTickValues()) {
        // QRect::bottom() is the last pixel inside, so bottom() + 1 is the lower edge that
        // mPaintBar also measures from.
        const int y = ZtMeterTickY(v, m_min, m_max, bar.bottom() + 1, bar.height());
        p.drawLine(42, y, 61, y);
        // Only a value of 2 adds numbers, each in a strip 12 pixels high around its tick, from y -
        // 6 to y + 5.
        if (m_s.useticks == 2)
            p.drawText(QRect(QPoint(0, y - 6), QPoint(38, y + 5)), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       ZtQ(zt::StrPrintf("%g", v)));
    }
}

QString CCtrlMeterBase::mValueTipText(unsigned id)
{
    if (id != IDC_VALUE && id != IDC_BAR)
        return QString();
    return m_valueText->text() + ZtQ(m_units);
}

// ---- CCtrlMeter ------------------------------------------------------------------------------------------------

CCtrlMeter::CCtrlMeter(QWidget* owner) : CCtrlMeterBase(kTemplateId, owner, false) { m_timerId = kPollTimerId; }

// The infinity text applies only to the kZtMeterDb20 mapping; with another one the same low value
// is printed as a number.
std::string CCtrlMeter::mValueText(double v) const
{
    if (m_s.mapping == kZtMeterDb20 && v <= kZtMeterFloorDb)
        return "\u2212inf dB";
    return FormatDisplayDouble(m_format.c_str(), v, "%.2f");
}

void CCtrlMeter::mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;   // read only: the meter does not attach itself
    m_label = v->m_name;
    m_min = v->m_floatMin;
    m_max = v->m_floatMax;
    _mReadAttributes(kind, attributes);
    m_valueText->setText(ZtQ(FormatDisplayDouble(m_format.c_str(), 0.0, "%.2f")));
    m_peakText->setText(ZtQ(FormatDisplayDouble(m_format.c_str(), m_peak, "%.2f")));
    // Five polls a second: 200.5 is cut to 200 ms, in line with the "5" put in the rate field.
    m_interval = static_cast<int>(1000.0 / 5 + 0.5);
    m_rateEdit->setText(QStringLiteral("5"));
    mDrawBar(-120.0);
}

void CCtrlMeter::OnToolMode(int mode)
{
    m_nToolMode = mode;
    if (mode == 3) {
        mEnable(true);
        // Cleared before the timer starts, because mPoll returns at once while it is set. Entering
        // mode 3 again is thus how polling resumes after a read error.
        m_stopped = false;
        _mStartTimer();
    } else {
        mEnable(false);
        const QString text = ZtQ(FormatDisplayDouble(m_format.c_str(), m_min, "%.2f"));
        m_valueText->setText(text);
        m_peakText->setText(text);
        m_peak = m_min;
        // Must follow mEnable(false), which may have set the level to -100; this later call
        // decides what is painted.
        mDrawBar(m_min);
        _mStopTimer();
    }
    update();
}

void CCtrlMeter::mPoll()
{
    if (m_stopped || !m_pVariable)
        return;
    double x = 0.0;
    int status = -1;
    if (m_pVariable->mReadFloatValueWithStatus(&x, &status, true)) {
        // Status 0 updates the display. With 264 or 257, or when the read itself returns false,
        // the last display stays and polling goes on; another status ends it.
        if (status == 0) {
            const double shown = ZtMeterShown(x, m_s.mapping, m_s.offset, m_s.step);
            // A NaN leaves the texts, the bar and the peak at their last good values.
            if (!std::isnan(shown)) {
                if (shown > m_peak)
                    m_peak = shown;
                m_valueText->setText(ZtQ(mValueText(shown)));
                m_peakText->setText(ZtQ(mValueText(m_peak)));
                mDrawBar(shown);
            }
        } else if (status != 264 && status != 257) {
            m_stopped = true;   // until tuning mode is entered again
            _mStopTimer();
        }
    }
    // Handles waiting events inside the tick, so it comes last, when the texts, peak and level
    // already agree.
    PumpMessages();
}

// True only if the minimum really changed. With a range of 0 to 10, 9.5 is accepted, while 10 is
// refused and the old number put back in the field before the message appears.
bool CCtrlMeter::_mCommitMin()
{
    const std::optional<double> typed = ParseDoubleEditText(ZtS(m_minEdit->text()));
    if (!typed) {
        m_minEdit->setText(ZtQ(zt::StrPrintf("%4.10g", m_min)));
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    const double a = *typed;
    if (a == m_min)
        return false;
    if (a >= m_max) {
        m_minEdit->setText(ZtQ(zt::StrPrintf("%4.10g", m_min)));
        AppMessageBox("Please enter a number less than Max", MB_OK);
        return false;
    }
    m_min = a;
    {
        // The inner block ends the scope right after the write, before any redrawing.
        ZtDesignWriteScope scope(m_nToolMode);
        m_pVariable->mSetFloatMin(m_min);
    }
    // The level is the same, but its share of the bar depends on the range. The update() after it
    // moves the ticks, which the panel draws and not the bar.
    mDrawBar(m_level);
    update();
    return true;
}

bool CCtrlMeter::_mCommitMax()
{
    const std::optional<double> typed = ParseDoubleEditText(ZtS(m_maxEdit->text()));
    if (!typed) {
        m_maxEdit->setText(ZtQ(zt::StrPrintf("%4.10g", m_max)));
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    const double a = *typed;
    if (a == m_max)
        return false;
    // Equality is refused here as in _mCommitMin, so edits can't shrink the range to zero width,
    // and the scale keeps a span to divide by.
    if (a <= m_min) {
        m_maxEdit->setText(ZtQ(zt::StrPrintf("%4.10g", m_max)));
        AppMessageBox("Please enter a number greater than Min", MB_OK);
        return false;
    }
    m_max = a;
    {
        ZtDesignWriteScope scope(m_nToolMode);
        m_pVariable->mSetFloatMax(m_max);
    }
    mDrawBar(m_level);
    update();
    return true;
}

std::intptr_t CCtrlMeter::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_PROPS_MIN_CHANGED:
        _mCommitMin();
        return 1;
    case ZTM_PROPS_MAX_CHANGED:
        _mCommitMax();
        return 1;
    case ZTM_PROPS_VALUE_CHANGED:
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
        return 1;
    // The limits may be edited but the value may not, since the meter only reads its variable.
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 0;
    case ZTM_COMMAND:
        if (static_cast<int>(w & 0xFFFF) == IDC_PEAK) {
            // The peak drops to the minimum, and the next good reading above that raises it again;
            // the text follows with that poll.
            m_peak = m_min;
            return 1;
        }
        break;
    default:
        break;
    }
    return CCtrlMeterBase::DefWindowProc(msg, w, l);
}

bool CCtrlMeter::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_peakText && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // Sends the id that DefWindowProc treats as a peak reset. The press is consumed, while
        // other events go to the base filter.
        mRouteCommand(IDC_PEAK);
        return true;
    }
    return CCtrlMeterBase::eventFilter(watched, e);
}
