/*
 * Switches one scalar variable between its two limits. mInit copies the variable's value and
 * limits into the control's own fields, and _mLoad then draws every text from those fields, not
 * from the variable. A click on the check box writes one of the limits to the variable. A changed
 * limit comes in through _mCommit, from a limit edit or from a properties message, and goes to
 * both the field and the variable before the redraw. Integer and floating variables use separate
 * sets of fields picked by _mInteger, so m_type has to be set before any of them is read.
 */
#include "ztapp/tuning/inspectors/ctrltoggle.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztmessage.h"

namespace {
// Where long is wider than int the clamp keeps the cast from wrapping: "3000000000" gives
// 2147483647. Parsing stops at the first character that is not part of a number, so "12abc" gives
// 12 and text without a leading number gives 0.
int AtoiText(const std::string& s)
{
    return static_cast<int>(std::clamp<long>(std::strtol(s.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}
}  // namespace

CCtrlToggle::CCtrlToggle(QWidget* owner) : CTuningCtrl(kTemplateId, owner)
{
    resize(ZtDluX(46), ZtDluY(79));
    mMakeLabelButton(ZtDlu(1, 1, 44, 24));
    m_valueEdit = mMakeEdit(IDC_VALUE, ZtDlu(1, 26, 44, 12), true);
    m_valueEdit->setReadOnly(true);
    mPaintValueEditColours(m_valueEdit, false);
    m_check = new QCheckBox(QStringLiteral("Enable"), this);
    ZtSetDlgCtrlID(m_check, IDC_ENABLE);
    m_check->setGeometry(ZtDlu(5, 44, 40, 12));
    // clicked is emitted for a user's click but not for setChecked, so mInit and the value setters
    // can move the check mark without writing to the variable.
    connect(m_check, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
    m_minEdit = mMakeEdit(IDC_MIN, ZtDlu(1, 58, 44, 12), false);
    m_maxEdit = mMakeEdit(IDC_MAX, ZtDlu(1, 66, 44, 12), false);
    // Both limits stay locked until mInit has read from the variable which of them may be changed.
    m_minEdit->setEnabled(false);
    m_maxEdit->setEnabled(false);
}

bool CCtrlToggle::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    m_valueEdit->resize(m_valueEdit->width(), 14);
    return true;
}

// A null variable leaves the control as it was built. The second argument is accepted for the
// common signature but not used.
void CCtrlToggle::mInit(CModuleVariable* v, const char*, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;
    mAttach(v);
    m_label = v->m_name;
    // Must come before the first _mInteger call below, which decides by m_type which fields are
    // loaded.
    m_type = v->m_type;
    m_minEdit->setEnabled(v->m_minModify);
    m_maxEdit->setEnabled(v->m_maxModify);
    if (_mInteger()) {
        m_intMin = v->m_intMin, m_intMax = v->m_intMax, m_intValue = v->m_intValue;
        // Checked means exactly at the maximum. With limits 0 and 10 a value of 4 shows unchecked,
        // although it is not the minimum either.
        m_check->setChecked(m_intValue == m_intMax);
    } else {
        m_floatMin = v->m_floatMin, m_floatMax = v->m_floatMax, m_floatValue = v->m_floatValue;
        // The exact comparison of doubles works for values set here, because a click copies
        // m_floatMax itself into the value.
        m_check->setChecked(m_floatValue == m_floatMax);
    }
    // An attribute that is absent leaves its field as it was; without attributes both keep what
    // they had.
    if (attributes) {
        if (auto it = attributes->find("format"); it != attributes->end())
            m_format = it->second;
        if (auto it = attributes->find("units"); it != attributes->end())
            m_units = it->second;
    }
    _mLoad();
}

// Goes from the fields to the screen only: it neither reads the variable nor touches the check
// box, so callers set the box themselves.
void CCtrlToggle::_mLoad()
{
    mSetLabelText(m_label, m_units.c_str(), true);
    if (_mInteger()) {
        m_valueEdit->setText(ZtQ(DDX_IntOrHexLoad(m_intValue, m_format.c_str())));
        m_minEdit->setText(ZtQ(DDX_IntOrHexLoad(m_intMin, m_format.c_str())));
        m_maxEdit->setText(ZtQ(DDX_IntOrHexLoad(m_intMax, m_format.c_str())));
    } else {
        // One precision serves all three texts and comes from the limit of larger magnitude: for
        // -20 and 5 it is worked out from 20.
        const int precision = DecimalsForFiveDigits(std::max(std::fabs(m_floatMin), std::fabs(m_floatMax)));
        m_valueEdit->setText(ZtQ(DDX_DoubleLoad(m_floatValue, precision, m_format.c_str())));
        m_minEdit->setText(ZtQ(DDX_DoubleLoad(m_floatMin, precision, m_format.c_str())));
        m_maxEdit->setText(ZtQ(DDX_DoubleLoad(m_floatMax, precision, m_format.c_str())));
    }
    if (_mInteger())
        mExchanged(m_intValue, m_intMin, m_intMax);
    else
        mExchanged(m_floatValue, m_floatMin, m_floatMax);
}

// Shows a value pushed from outside without writing it back to the variable. The value is not
// clamped to the limits.
bool CCtrlToggle::mSetFloatValue(double v)
{
    m_check->setChecked(v == m_floatMax);
    m_floatValue = v;
    _mLoad();
    return true;
}

bool CCtrlToggle::mSetIntValue(int v)
{
    // An integer toggle follows a pushed value as the floating one does.
    if (!_mInteger())
        return false;
    // The box is set by hand because _mLoad leaves it alone. A floating toggle has already
    // returned false with nothing changed.
    m_check->setChecked(v == m_intMax);
    m_intValue = v;
    _mLoad();
    return true;
}

bool CCtrlToggle::mIsChecked() const { return m_check->isChecked(); }

// A null pointer skips that result. Integer fields are widened to double, which holds every int of
// 32 bits exactly.
void CCtrlToggle::mGetValues(double* value, double* minimum, double* maximum) const
{
    if (value)
        *value = _mInteger() ? m_intValue : m_floatValue;
    if (minimum)
        *minimum = _mInteger() ? m_intMin : m_floatMin;
    if (maximum)
        *maximum = _mInteger() ? m_intMax : m_floatMax;
}

void CCtrlToggle::OnEnableClicked()
{
    if (!m_pVariable)
        return;
    // The box has already flipped when the click arrives, so this is the new state. With limits 0
    // and 10, checking writes 10 and unchecking writes 0, whatever value stood there before.
    const bool on = m_check->isChecked();
    // Lives until the function returns, so the write to the variable and the mExchanged call both
    // fall inside it.
    ZtDesignWriteScope scope(m_nToolMode);
    if (_mInteger()) {
        m_intValue = on ? m_intMax : m_intMin;
        m_valueEdit->setText(ZtQ(FormatDisplayInt(m_format.c_str(), m_intValue, "%i")));
        m_pVariable->mSetIntValue(m_intValue, false);
    } else {
        m_floatValue = on ? m_floatMax : m_floatMin;
        m_valueEdit->setText(ZtQ(FormatDisplayDouble(m_format.c_str(), m_floatValue, "%.2f")));
        m_pVariable->mSetFloatValue(m_floatValue, false);
    }
    // A click changes the value as an exchange of the edits would.
    if (_mInteger())
        mExchanged(m_intValue, m_intMin, m_intMax);
    else
        mExchanged(m_floatValue, m_floatMin, m_floatMax);
}

// Takes one limit from its edit into the field and the variable, then redraws so that the typed
// text appears in the control's format. Returns false, with the limit unchanged, when there is no
// variable or a floating text does not parse. Integer text is not refused; AtoiText always yields
// a number.
bool CCtrlToggle::_mCommit(bool maximum)
{
    if (!m_pVariable)
        return false;
    const std::string text = ZtS((maximum ? m_maxEdit : m_minEdit)->text());
    if (!_mInteger() && !ParseDoubleEditText(text)) {
        // This comes before the message on purpose: if the box takes the focus from the edit, the
        // FocusOut runs _mCommit again, and by then the edit must no longer hold the refused text.
        _mLoad();   // the edit shows the limit the variable keeps
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    ZtDesignWriteScope scope(m_nToolMode);
    if (_mInteger()) {
        const int v = AtoiText(text);
        (maximum ? m_intMax : m_intMin) = v;
        if (maximum)
            m_pVariable->mSetIntMax(v);
        else
            m_pVariable->mSetIntMin(v);
    } else {
        // The optional holds a value here, since the same text passed the check above for
        // non-integer types.
        const double v = *ParseDoubleEditText(text);
        (maximum ? m_floatMax : m_floatMin) = v;
        if (maximum)
            m_pVariable->mSetFloatMax(v);
        else
            m_pVariable->mSetFloatMin(v);
    }
    _mLoad();
    return true;
}

bool CCtrlToggle::_mCommitMin() { return _mCommit(false); }
bool CCtrlToggle::_mCommitMax() { return _mCommit(true); }

void CCtrlToggle::mEnable(bool enable)
{
    CTuningCtrl::mEnable(enable);
    m_labelButton->mEnable(enable);
    m_valueEdit->setEnabled(enable);
    m_check->setEnabled(enable);
    // A limit edit needs both the caller's permission and the variable's own flag, so enabling the
    // control does not unlock a fixed limit. Without a variable both stay disabled.
    m_minEdit->setEnabled(enable && m_pVariable && m_pVariable->m_minModify);
    m_maxEdit->setEnabled(enable && m_pVariable && m_pVariable->m_maxModify);
}

std::intptr_t CCtrlToggle::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    // The message parameters are not read. _mCommit takes the text from the limit edit, so the
    // sender must have put the new text there first.
    case ZTM_PROPS_MIN_CHANGED:
        _mCommitMin();
        return 1;
    case ZTM_PROPS_MAX_CHANGED:
        _mCommitMax();
        return 1;
    // Acknowledged without effect; the value itself changes through the check box, which is also
    // why editing it is answered with 0 below.
    case ZTM_PROPS_VALUE_CHANGED:
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
        return 1;
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 0;
    default:
        return CTuningCtrl::DefWindowProc(msg, w, l);
    }
}

bool CCtrlToggle::PreTranslateMessage(QWidget* target, QEvent* e)
{
    // The base sees every event first, but its result does not decide what happens to the event
    // here.
    CTuningCtrl::PreTranslateMessage(target, e);
    if (target != m_minEdit && target != m_maxEdit)
        return false;
    // Returns false so that the edit still handles its own loss of focus; Enter below returns true
    // and goes no further.
    if (e->type() == QEvent::FocusOut) {
        _mCommit(target == m_maxEdit);
        return false;
    }
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            _mCommit(target == m_maxEdit);
            return true;
        }
    }
    return false;
}

void CCtrlToggle::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    QPainter p(this);
    mPaintSides(p, {m_labelButton, m_valueEdit});
}
