/*
 * Polls one variable and shows its value as text while the tool is in mode 3. mInit binds the
 * variable and sets a 200 ms interval but starts nothing; OnToolMode starts and stops the timer,
 * whose ticks run mPoll. Three flags steer this: m_pollingOn is the checkbox's choice, m_tuning
 * records the mode, and m_stopped is set by a failed read and makes mPoll return at once until
 * mode 3 is entered again.
 */
#include "ztapp/tuning/inspectors/ctrlmonitor.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimerEvent>

#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/tuning/inspectors/logic/meterlogic.h"

CCtrlMonitor::CCtrlMonitor(QWidget* owner) : CTuningCtrl(kTemplateId, owner)
{
    resize(ZtDluX(46), ZtDluY(79));
    setFont(ZtKitFont(80, "Tahoma"));
    mMakeLabelButton(ZtDlu(1, 1, 44, 24));
    m_valueText = mMakeStatic(IDC_VALUE, ZtDlu(1, 26, 44, 12), QStringLiteral("Value"));
    QFont f = m_valueText->font();
    f.setFamily(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    m_valueText->setFont(f);
    auto* caption = mMakeStatic(0, ZtDlu(1, 41, 44, 16), QStringLiteral("Update Rate (hz):"), false);
    caption->hide();
    m_rateEdit = mMakeEdit(IDC_RATE, ZtDlu(1, 51, 44, 12), false);
    m_rateEdit->setEnabled(false);
    m_enableBox = new QCheckBox(QStringLiteral("Enable"), this);
    ZtSetDlgCtrlID(m_enableBox, IDC_ENABLE);
    m_enableBox->setGeometry(ZtDlu(1, 66, 44, 10));
    // The box is hidden, so unless it is shown, m_pollingOn keeps its initial true and polling
    // simply follows the tool mode.
    m_enableBox->hide();
    connect(m_enableBox, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
}

bool CCtrlMonitor::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    m_valueText->resize(m_valueText->width(), 14);
    m_enableBox->setChecked(m_pollingOn);
    return true;
}

// Picks between the integer and the floating-point read in mPoll, and the matching default format;
// types not listed here are read as floating point.
bool CCtrlMonitor::_mIntegerKind() const { return m_kind == intType || m_kind == intReadType || m_kind == int16Type; }

void CCtrlMonitor::mInit(CModuleVariable* v, const char*, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;
    mAttach(v);
    m_label = v->m_name;
    m_kind = v->m_type;
    if (attributes) {
        if (auto it = attributes->find("format"); it != attributes->end())
            m_format = it->second;
        if (auto it = attributes->find("units"); it != attributes->end())
            m_units = it->second;
    }
    mSetLabelText(m_label, m_units.c_str(), true);
    // Shows a formatted zero until the first successful poll, using the same format and fallback
    // as mPoll.
    m_valueText->setText(ZtQ(_mIntegerKind() ? FormatDisplayInt(m_format.c_str(), 0, "%d")
                                             : FormatDisplayDouble(m_format.c_str(), 0.0, "%.4f")));
    // Five updates a second: 1000.0 / 5 + 0.5 is 200.5, cut to 200 ms. It must agree with the "5"
    // put in the rate edit.
    m_interval = static_cast<int>(1000.0 / 5 + 0.5);
    m_rateEdit->setText(QStringLiteral("5"));
    m_enableBox->setChecked(m_pollingOn);
}

void CCtrlMonitor::_mStart()
{
    // An active timer is left alone, so a changed interval takes effect only after _mStop. An
    // interval of 0 or less never starts it.
    if (m_interval > 0 && !m_timer.isActive())
        m_timer.start(m_interval, this);
}

void CCtrlMonitor::_mStop() { m_timer.stop(); }

void CCtrlMonitor::DestroyWindow()
{
    // Stopped before the base class tears the window down, so that no tick polls a control being
    // destroyed.
    _mStop();
    CTuningCtrl::DestroyWindow();
}

void CCtrlMonitor::OnToolMode(int mode)
{
    m_nToolMode = mode;
    if (mode == 3) {
        mEnable(true);
        // Cleared before the timer starts, since mPoll returns early while it is set; entering
        // mode 3 therefore retries after a failed read.
        m_stopped = false;
        m_tuning = true;
        if (m_pollingOn)
            _mStart();
    } else {
        mEnable(false);
        m_tuning = false;
        _mStop();
    }
    update();
}

void CCtrlMonitor::mEnable(bool enable)
{
    CTuningCtrl::mEnable(enable);
    m_labelButton->mEnable(enable);
    m_valueText->setEnabled(enable);
    // isVisible() is also false while a parent is hidden, so the edit's state depends on when this
    // runs.
    m_rateEdit->setEnabled(enable && m_rateEdit->isVisible());
}

void CCtrlMonitor::mPoll()
{
    if (m_stopped || !m_pVariable)
        return;
    // Starts as a failure value, so a read that reports success without setting a status is not
    // shown as a value.
    int status = -1;
    bool got = false;
    std::string text;
    if (_mIntegerKind()) {
        int v = 0;
        got = m_pVariable->mReadIntValueWithStatus(&v, &status, false);
        if (got && status == 0)
            text = FormatDisplayInt(m_format.c_str(), v, "%d");
    } else {
        double v = 0.0;
        got = m_pVariable->mReadFloatValueWithStatus(&v, &status, false);
        if (got && status == 0)
            text = FormatDisplayDouble(m_format.c_str(), v, "%.4f");
    }
    // Three outcomes: status 0 updates the text; 264, 257 or a read returning false keeps the old
    // text and polls on; any other status ends polling.
    if (got && status == 0)
        m_valueText->setText(ZtQ(text));
    else if (got && status != 264 && status != 257) {
        m_stopped = true;
        _mStop();
    }
    PumpMessages();
}

bool CCtrlMonitor::mCommitRate()
{
    const std::optional<int> interval = ZtMonitorRateInterval(ZtS(m_rateEdit->text()));
    // Unreadable text leaves the old interval and a running timer as they were.
    if (!interval) {
        AppMessageBox("Please enter a number >= 0 ", MB_OK);
        return false;
    }
    if (*interval != m_interval) {
        m_interval = *interval;
        // Stopping comes first because _mStart ignores an active timer; the restart then needs
        // polling on, tuning mode and no earlier failure.
        _mStop();
        if (m_pollingOn && m_tuning && !m_stopped)
            _mStart();
    }
    return true;
}

void CCtrlMonitor::OnEnableClicked()
{
    m_pollingOn = m_enableBox->isChecked();
    if (m_pollingOn && m_tuning && !m_timer.isActive())
        _mStart();
    else if (!m_pollingOn)
        _mStop();
}

std::intptr_t CCtrlMonitor::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_PROPS_MIN_CHANGED:
    case ZTM_PROPS_MAX_CHANGED:
    case ZTM_PROPS_VALUE_CHANGED:
        // Change notices from the properties dialog are answered without acting, and the can-edit
        // queries below get 0, as a monitor has nothing to set.
        return 1;
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 0;
    default:
        return CTuningCtrl::DefWindowProc(msg, w, l);
    }
}

bool CCtrlMonitor::PreTranslateMessage(QWidget* target, QEvent* e)
{
    CTuningCtrl::PreTranslateMessage(target, e);
    if (target != m_rateEdit)
        return false;
    if (e->type() == QEvent::FocusOut)
        mCommitRate();
    else if (e->type() == QEvent::KeyPress &&
             (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter))
        mCommitRate();
    // False even after a commit, so the edit still receives its own focus and key events.
    return false;
}

void CCtrlMonitor::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId()) {
        mPoll();
        return;
    }
    CTuningCtrl::timerEvent(e);
}

void CCtrlMonitor::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    // Created after the base class has painted, because Qt allows only one active painter on a
    // widget at a time.
    QPainter p(this);
    mPaintSides(p, {m_labelButton, m_valueText});
}
