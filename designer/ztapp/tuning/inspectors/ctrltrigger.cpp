/*
 * Keeps a pending value of its own and sends it to the variable only when the button is pressed.
 * mInit starts the pending value from the variable; after that typing changes it through
 * _mReadValueEdit, on Enter or when the edit loses the focus. _mLoad carries the field to the text
 * and _mSave the text to the field, and both report the result through mExchanged. OnTrigger is
 * the only place that writes to the variable.
 */
#include "ztapp/tuning/inspectors/ctrltrigger.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

CCtrlTrigger::CCtrlTrigger(QWidget* owner) : CTuningCtrl(kTemplateId, owner)
{
    resize(ZtDluX(46), ZtDluY(79));
    mMakeLabelButton(ZtDlu(1, 1, 44, 24));
    m_valueEdit = mMakeEdit(IDC_VALUE, ZtDlu(1, 26, 44, 12), true);
    mPaintValueEditColours(m_valueEdit, false);
    m_button = new CBmpButton(this);
    ZtSetDlgCtrlID(m_button, IDC_TRIGGER);
    m_button->setGeometry(ZtDlu(7, 46, 32, 16));
    m_button->setText(QStringLiteral("Trigger"));
    connect(m_button, &QPushButton::clicked, this, [this] { OnTrigger(); });
}

bool CCtrlTrigger::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    m_valueEdit->resize(m_valueEdit->width(), 14);
    m_button->mSetFaceColors(ZtGetInspectorLook().face, 0);
    return true;
}

// The pending value starts as the variable's current one, so pressing the button straight away
// sends that value again. A null variable changes nothing.
void CCtrlTrigger::mInit(CModuleVariable* v, const char*, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;
    mAttach(v);
    m_label = v->m_name;
    m_type = v->m_type;
    if (_mInteger())
        m_intValue = v->m_intValue;
    else
        m_floatValue = v->m_floatValue;
    if (attributes) {
        if (auto it = attributes->find("format"); it != attributes->end())
            m_format = it->second;
        if (auto it = attributes->find("units"); it != attributes->end())
            m_units = it->second;
    }
    _mLoad();
}

void CCtrlTrigger::_mLoad()
{
    mSetLabelText(m_label, m_units.c_str(), true);
    m_valueEdit->setText(ZtQ(_mInteger() ? FormatDisplayInt(m_format.c_str(), m_intValue, "%d")
                                         : FormatDisplayDouble(m_format.c_str(), m_floatValue, "%.2f")));
    // The zeros fill the places of the minimum and maximum, which this control does not keep.
    mExchanged(_mInteger() ? m_intValue : m_floatValue, 0, 0);
}

// Moves the typed text into the pending field without reformatting the edit. Only floating text
// can be refused; the integer branch always reports success.
bool CCtrlTrigger::_mSave()
{
    const std::string text = ZtS(m_valueEdit->text());
    bool ok = true;
    if (_mInteger())
        m_intValue = DDX_IntOrHexSave(text, m_format.c_str());
    else
        ok = DDX_DoubleSave(text, m_floatValue);
    mExchanged(_mInteger() ? m_intValue : m_floatValue, 0, 0);
    return ok;
}

bool CCtrlTrigger::mSetFloatValue(double v)
{
    m_floatValue = v;
    _mLoad();
    return true;
}

// Refused for a floating variable, with the pending value left alone.
bool CCtrlTrigger::mSetIntValue(int v)
{
    if (!_mInteger())
        return false;
    m_intValue = v;
    _mLoad();
    return true;
}

void CCtrlTrigger::mGetValues(double* value) const
{
    if (value)
        *value = mGetStoredValue();
}

void CCtrlTrigger::OnTrigger()
{
    // Without a variable, or while disabled, a press does nothing.
    if (!m_pVariable || !mIsEnabled())
        return;
    ZtDesignWriteScope scope(m_nToolMode);
    if (_mInteger())
        m_pVariable->mSetIntValue(m_intValue, false);
    else
        m_pVariable->mSetFloatValue(m_floatValue, false);
}

// Returns false both for refused text, which is replaced by the pending value, and for text that
// gives the same number. With 5 pending, typing "7" returns true and typing "5" returns false.
bool CCtrlTrigger::_mReadValueEdit()
{
    // Has to be read first, because _mSave overwrites the field it is compared with.
    const double before = mGetStoredValue();
    if (!_mSave()) {
        _mLoad();
        return false;
    }
    if (mGetStoredValue() == before)
        return false;
    _mLoad();
    return true;
}

void CCtrlTrigger::mEnable(bool enable)
{
    CTuningCtrl::mEnable(enable);
    m_labelButton->mEnable(enable);
    m_valueEdit->setEnabled(enable);
    m_button->mEnable(enable);
}

std::intptr_t CCtrlTrigger::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_PROPS_MIN_CHANGED:
    case ZTM_PROPS_MAX_CHANGED:
    case ZTM_PROPS_VALUE_CHANGED:
        return 1;
    // All three questions are answered with 0, so the properties dialog gets no permission to
    // edit; the changed messages above are acknowledged without effect.
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 0;
    default:
        return CTuningCtrl::DefWindowProc(msg, w, l);
    }
}

bool CCtrlTrigger::PreTranslateMessage(QWidget* target, QEvent* e)
{
    CTuningCtrl::PreTranslateMessage(target, e);
    if (target != m_valueEdit)
        return false;
    switch (e->type()) {
    case QEvent::FocusIn:
        m_editFocus = true;
        mPaintValueEditColours(m_valueEdit, true);
        return false;
    case QEvent::FocusOut:
        m_editFocus = false;
        mPaintValueEditColours(m_valueEdit, false);
        // The result is dropped: leaving the edit takes the value but does not ask the panel to
        // rebuild, while Enter does.
        _mReadValueEdit();
        return false;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Only a changed value asks for a rebuild, and only when the control sits in an inspector
        // panel. Enter is consumed either way.
        if (_mReadValueEdit())
            if (CDlgInspector* panel = mParentInspector())
                ZtPostMessage(panel, ZTM_REBUILD_NOW);
        return true;
    }
    default:
        return false;
    }
}

void CCtrlTrigger::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    QPainter p(this);
    mPaintSides(p, {m_labelButton, m_valueEdit});
}
