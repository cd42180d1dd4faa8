/*
 * Shows a level and its peak from a two-element array, element 0 being the current value and
 * element 1 the peak. mInit checks the variable and may refuse it for good; OnToolMode runs the
 * timer in mode 3 and otherwise resets the display to the minimum. Each mPoll reads both elements
 * at once, converts them and passes them to _mShow. A click on the peak text travels as a command
 * to OnResetPeak, which writes 0 to element 1.
 */
#include "ztapp/tuning/inspectors/ctrlpeakhold.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <cmath>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"

CCtrlPeakHold::CCtrlPeakHold(QWidget* owner) : CCtrlMeterBase(kTemplateId, owner, true)
{
    m_timerId = kPollTimerId;
    m_peakText->setCursor(Qt::PointingHandCursor);
}

void CCtrlPeakHold::_mShow(double current, double peak)
{
    // The prefix goes into both the chosen format and the fallback, so the reading is labelled
    // whichever is used.
    m_valueText->setText(ZtQ(FormatDisplayDouble(("Cur " + m_format).c_str(), current, "Cur %.2f")));
    m_peak = peak;
    m_peakText->setText(ZtQ(FormatDisplayDouble(("Pk " + m_format).c_str(), peak, "Pk %.2f")));
    mDrawBar(current);
}

void CCtrlPeakHold::mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;   // read only: the peak-hold control does not attach itself
    m_label = v->m_name;
    const bool integer = IsIntArrayType(v->m_type);
    m_min = integer ? v->m_intMin : v->m_floatMin;
    m_max = integer ? v->m_intMax : v->m_floatMax;
    _mReadAttributes(kind, attributes);
    // Two values are read and element 1 is written: a variable of fewer elements is refused.
    const int held = integer ? static_cast<int>(v->m_intArray.size()) : static_cast<int>(v->m_floatArray.size());
    // Both the declared size and the stored elements must reach 2: an array declared with 4
    // elements but holding 1 is refused. m_refused is not cleared afterwards, so mode 3 can't
    // start the timer.
    if (!IsArrayType(v->m_type) || v->m_arraySize < 2 || held < 2) {
        m_refused = true;
        m_stopped = true;
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(zt::StrPrintf("%s: peakhold needs an array of at least 2 elements, not shown",
                                                   v->m_name.c_str()),
                                     CRWStatusWnd::kError);
    }
    _mShow(m_min, m_min);
    m_interval = static_cast<int>(1000.0 / 5 + 0.5);
    m_rateEdit->setText(QStringLiteral("5"));
}

void CCtrlPeakHold::OnToolMode(int mode)
{
    m_nToolMode = mode;
    // A refused control takes the other branch even in mode 3, staying disabled and showing the
    // minimum.
    if (mode == 3 && !m_refused) {
        mEnable(true);
        m_stopped = false;
        _mStartTimer();
    } else {
        mEnable(false);
        _mShow(m_min, m_min);
        _mStopTimer();
    }
    update();
}

void CCtrlPeakHold::mPoll()
{
    if (m_stopped || m_refused || !m_pVariable)
        return;
    double x[2] = {0.0, 0.0};
    int status = -1;
    bool got;
    if (IsIntArrayType(m_pVariable->m_type)) {
        // Integers are read into their own buffer and then widened, so the conversion below works
        // on doubles for either type.
        int raw[2] = {0, 0};
        got = m_pVariable->mReadIntArrayWithStatus(2, raw, &status, false);
        x[0] = raw[0], x[1] = raw[1];
    } else {
        got = m_pVariable->mReadFloatArrayWithStatus(2, x, &status, false);
    }
    if (got) {
        if (status == 0) {
            // Current and peak share mapping, step and minimum but have separate offsets, so equal
            // raw values can show differently.
            const double current = ZtPeakHoldShown(x[0], m_s.mapping, m_s.offset, m_s.step, m_min);
            double peak = ZtPeakHoldShown(x[1], m_s.mapping, m_s.peakOffset, m_s.step, m_min);
            // If either result is not a number, neither is shown and the previous pair stays until
            // a later poll.
            if (!std::isnan(current) && !std::isnan(peak)) {
                // Only the peak is raised here: with a minimum of -60, a peak of -72 is shown as
                // -60, while a current of -72 goes to _mShow unchanged.
                if (peak < m_min)
                    peak = m_min;
                _mShow(current, peak);
            }
        } else if (status != 264 && status != 257) {
            m_stopped = true;
            _mStopTimer();
        }
    }
    PumpMessages();
}

void CCtrlPeakHold::OnResetPeak()
{
    // Only in tuning mode: the reset is a write to the DSP.
    if (m_refused || !m_pVariable || !mIsEnabled() || m_nToolMode != 3)
        return;
    // The peak text isn't redrawn here; it changes when the next successful poll reads element 1
    // back.
    m_peak = 0.0;
    if (IsIntArrayType(m_pVariable->m_type))
        m_pVariable->mSetIntArrayElement(0, 1, true);
    else
        m_pVariable->mSetFloatArrayElement(0.0, 1, true);
}

std::intptr_t CCtrlPeakHold::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_PROPS_MIN_CHANGED:
    case ZTM_PROPS_MAX_CHANGED:
    case ZTM_PROPS_VALUE_CHANGED:
        return 1;
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 0;
    case ZTM_COMMAND:
        // The control id is in the low 16 bits of w, so the upper bits are masked off; other
        // commands go to the base class.
        if (static_cast<int>(w & 0xFFFF) == IDC_PEAK) {
            OnResetPeak();
            return 1;
        }
        break;
    default:
        break;
    }
    return CCtrlMeterBase::DefWindowProc(msg, w, l);
}

bool CCtrlPeakHold::eventFilter(QObject* watched, QEvent* e)
{
    // A QLabel has no click signal, so the left press is caught here and routed as IDC_PEAK, the
    // command DefWindowProc answers with OnResetPeak.
    if (watched == m_peakText && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        mRouteCommand(IDC_PEAK);
        return true;
    }
    return CCtrlMeterBase::eventFilter(watched, e);
}
