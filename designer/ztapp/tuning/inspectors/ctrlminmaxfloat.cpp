/*
 * Edits one numeric module variable, or one element of an array variable, through a knob, slider
 * or spin button together with value, Min and Max edits. Integers and floats share the same double
 * members, and m_integer picks the rounding, formatting and setters. Initialisation loads the
 * members from the variable, reads the attributes and then fills the edits and positions the
 * widget. After that, scrolling turns a position into a value, while a commit reads the edits back
 * into the members, and both write the variable and reload the edits. A write can end with the
 * control destroyed, so the scroll paths test m_destroyed before touching it again.
 */
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/customknob.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

namespace {

constexpr int R = kZtPositionRange;

void WriteWarnings(const std::vector<std::string>& lines)
{
    // The output window may not exist, in which case the warnings are dropped.
    if (!g_pOutputWnd)
        return;
    for (const std::string& l : lines)
        g_pOutputWnd->AddMessage(l, CRWStatusWnd::kError);
}

// Casting a NaN or an out-of-range double to int is undefined, so NaN becomes 0 and the rest
// saturates: 3e9 gives 2147483647. Fractions are cut toward zero, 3.9 to 3 and -3.9 to -3, so
// callers that want rounding go through _mSnap first.
int ClampInt(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Reads leading digits as strtol does: "12abc" gives 12, and text without a number gives 0. An
// integer limit therefore always parses, and the parse error branch of the commits is reached only
// by floats. The clamp matters where long is wider than int.
int AtoiText(const std::string& s)
{
    return static_cast<int>(std::clamp<long>(std::strtol(s.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

}  // namespace

// Builds all three widgets up front and hides them, since the kind is known only once the
// attributes are read; _mShowWidget then reveals the chosen one. Min and Max start disabled until
// a variable says they may be modified.
CCtrlMinMax::CCtrlMinMax(QWidget* owner, bool integer) : CTuningCtrl(kTemplateId, owner), m_integer(integer)
{
    resize(ZtDluX(46), ZtDluY(79));
    mMakeLabelButton(ZtDlu(1, 1, 44, 24));
    m_valueEdit = mMakeEdit(IDC_VALUE, ZtDlu(1, 26, 44, 12), true);
    // Lies exactly over the value edit. It stands in for the edit in the later elements of a
    // compact array, where a click opens a popup.
    m_clickArea = mMakeStatic(IDC_CLICK_AREA, ZtDlu(1, 26, 44, 12), QString());
    m_clickArea->hide();
    m_clickArea->setEnabled(false);
    m_minEdit = mMakeEdit(IDC_MIN, ZtDlu(1, 47, 43, 12), false);
    m_minEdit->setEnabled(false);
    m_maxEdit = mMakeEdit(IDC_MAX, ZtDlu(1, 60, 44, 12), false);
    m_maxEdit->setEnabled(false);
    m_knob = new CCustomKnobCtrl(this);
    ZtSetDlgCtrlID(m_knob, IDC_KNOB);
    m_knob->setGeometry(ZtDlu(3, 39, 28, 25));
    m_knob->hide();
    m_slider = new CCustomSliderCtrl(this);
    ZtSetDlgCtrlID(m_slider, IDC_SLIDER);
    m_slider->setGeometry(ZtDlu(27, 36, 12, 41));
    m_slider->hide();
    m_spin = new CZtSpinButton(this);
    ZtSetDlgCtrlID(m_spin, IDC_SPIN);
    m_spin->setGeometry(ZtDlu(18, 46, 11, 24));
    m_spin->hide();
    for (QLineEdit* e : {m_valueEdit, m_minEdit, m_maxEdit})
        mPaintValueEditColours(e, false);
}

// Deletes a popup that is still open. After DestroyWindow the pointer is null and the delete does
// nothing.
CCtrlMinMax::~CCtrlMinMax() { delete m_popup; }

bool CCtrlMinMax::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    for (QWidget* w : {static_cast<QWidget*>(m_valueEdit), static_cast<QWidget*>(m_clickArea)})
        w->resize(w->width(), 14);
    const COLORREF face = ZtGetInspectorLook().face;
    m_slider->mSetFlat(TRUE).mSetNoBorder().mSetNoFocusRect().mSetThemed(FALSE);
    m_slider->mSetFaceColors(face, 0);
    // The slider works in positions from 0 to R, not in values, so its range stays the same when
    // Min or Max change; only the conversion does.
    m_slider->mSetRange(0, R, false);
    m_knob->mSetFlat(TRUE).mSetNoFocusRect().mSetThemed(FALSE);
    m_knob->mSetFaceColors(face, 0);
    // The bitmap has to be set before mSizeToBitmap, which takes the knob's size from it.
    m_knob->mSetBitmaps(IDB_KNOB_FACE);
    m_knob->mSizeToBitmap();
    _mMoveWidgets();
    m_tickFont = QFont(QStringLiteral("Sans Serif"));
    m_tickFont.setPixelSize(8);
    return true;
}

void CCtrlMinMax::DestroyWindow()
{
    delete m_popup;
    m_popup = nullptr;
    CTuningCtrl::DestroyWindow();
}

// ---- initialisation ------------------------------------------------------------------------------------------

void CCtrlMinMax::_mReadAttributes(const char* kind, const ZtAttributes* attributes)
{
    ZtParamContext ctx;
    ctx.name = m_pVariable->m_name;
    ctx.kindName = kind ? kind : "";
    ctx.integer = m_integer;
    ctx.arrayElement = m_arrayElement;
    ctx.minimum = m_min;
    ctx.maximum = m_max;
    std::vector<std::string> warnings;
    static const ZtAttributes kNone;
    // A null attribute pointer is read as an empty set, so m_s still gets filled.
    m_s = ZtReadParamAttributes(ctx, attributes ? *attributes : kNone, &warnings);
    WriteWarnings(warnings);
    _mShowWidget();
    _mApplyHeight();
    if (m_s.widgetKind == kZtSpin)
        m_spin->mSetRange(ClampInt(m_min), ClampInt(m_max));
}

void CCtrlMinMax::_mShowWidget()
{
    m_knob->setVisible(m_s.widgetKind == kZtKnob);
    m_slider->setVisible(m_s.widgetKind == kZtSlider);
    m_spin->setVisible(m_s.widgetKind == kZtSpin);
}

// Grows the panel by the same amount as the slider. With a slider 80 pixels high, a height of 120
// adds 40 to both; a height of 60 would shrink it, so the request is cleared to 0 and the layout
// stays as it was.
void CCtrlMinMax::_mApplyHeight()
{
    if (m_s.height <= 0 || m_s.widgetKind != kZtSlider)
        return;
    const int grow = m_s.height - m_slider->height();
    if (grow <= 0) {
        m_s.height = 0;
        return;
    }
    m_slider->resize(m_slider->width(), m_s.height);
    resize(width(), height() + grow);
}

// Loads a scalar variable and attaches this control to it. The value is clamped before the
// attributes are read and snapped after, as the step comes from them.
void CCtrlMinMax::mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;
    mAttach(v);
    m_label = v->m_name;
    m_arrayElement = false;
    if (m_integer) {
        m_value = v->m_intValue, m_min = v->m_intMin, m_max = v->m_intMax;
    } else {
        m_value = v->m_floatValue, m_min = v->m_floatMin, m_max = v->m_floatMax;
    }
    m_value = _mClampValue(m_value);
    m_minEdit->setEnabled(v->m_minModify);
    m_maxEdit->setEnabled(v->m_maxModify);
    _mReadAttributes(kind, attributes);
    m_value = _mSnap(m_value);
    // Catches a change made by the clamp as well as by the snap, so the variable is brought into
    // line with what is shown, and an already fitting value causes no write.
    if (m_value != _mVariableValue())
        _mWriteCurrent();
    _mLoadEdits();
    _mMoveWidgets();
}

// Same job for one array element, but without mAttach. An index past the end of the array reads as
// 0, here and in _mVariableValue alike, so the comparison below sees no difference unless clamping
// or snapping moved the value.
void CCtrlMinMax::mInitArrayElement(CModuleVariable* v, int index, const char* kind, const ZtAttributes* attributes)
{
    if (!v || index < 0)
        return;
    m_pVariable = v;   // the array panel is the variable's control
    m_index = index;
    m_arrayElement = true;
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_integer) {
        m_value = i < v->m_intArray.size() ? v->m_intArray[i] : 0;
        m_min = v->m_intMin, m_max = v->m_intMax;
    } else {
        m_value = i < v->m_floatArray.size() ? v->m_floatArray[i] : 0.0;
        m_min = v->m_floatMin, m_max = v->m_floatMax;
    }
    if (m_value < m_min || m_value > m_max) {
        m_value = m_value < m_min ? m_min : m_max;
        _mWriteCurrent();
    }
    _mReadAttributes(kind, attributes);
    // In a compact array only the first element carries the name: for a variable named gain, index
    // 0 reads "gain[0]" and index 3 reads "[3]".
    m_label = m_s.compact && index > 0 ? zt::StrPrintf("[%i]", index) : zt::StrPrintf("%s[%i]", v->m_name.c_str(), index);
    m_value = _mSnap(m_value);
    if (m_value != _mVariableValue())
        _mWriteCurrent();
    // Follows _mReadAttributes because it takes over the slider's geometry, including a height the
    // attributes may have set.
    if (m_s.compact)
        _mApplyCompactLayout();
    _mLoadEdits();
    _mMoveWidgets();
}

void CCtrlMinMax::_mApplyCompactLayout()
{
    // Compact elements sit shoulder to shoulder: the first keeps its value edit, the others show only a
    // click area that opens an edit popup.
    QRect s = m_slider->geometry();
    if (m_index == 0) {
        // QRect::right() is the last pixel inside, hence the + 1. A slider at x 40 and 18 wide has
        // right() 57, so the edge is 58 and the panel becomes 61 wide.
        const int edge = s.right() + 1;
        m_valueEdit->setGeometry(m_valueEdit->x(), m_valueEdit->y(), edge - m_valueEdit->x(), m_valueEdit->height());
        m_labelButton->setGeometry(m_labelButton->x(), m_labelButton->y(), edge - m_labelButton->x(),
                                   m_labelButton->height());
        resize(edge + 3, height());
        m_clickArea->hide();
        m_clickArea->setEnabled(false);
        m_valueEdit->show();
        m_valueEdit->setEnabled(true);
    } else {
        // The slider moves to the left border and loses one pixel: from 18 wide it becomes 17, the
        // value edit 19 and the panel 20. Each call takes a further pixel, so the layout should be
        // applied once per control.
        s = QRect(0, s.y(), s.width() - 1, s.height());
        m_slider->setGeometry(s);
        m_valueEdit->setGeometry(0, m_valueEdit->y(), s.width() + 2, m_valueEdit->height());
        m_clickArea->setGeometry(m_valueEdit->geometry());
        m_labelButton->setGeometry(1, m_labelButton->y(), s.width(), m_labelButton->height());
        m_labelButton->setFont(ZtKitFont(70));   // "[i]" in the narrow label: a smaller plain face
        resize(s.width() + 3, height());
        // The hidden edit still serves as the buffer through which the popup's text is applied, so
        // it must not be removed.
        m_valueEdit->hide();
        m_valueEdit->setEnabled(false);
        m_clickArea->show();
        m_clickArea->setEnabled(true);
    }
}

// ---- values ----------------------------------------------------------------------------------------------

double CCtrlMinMax::_mVariableValue() const
{
    const CModuleVariable* v = m_pVariable;
    if (!v)
        return 0.0;
    if (m_arrayElement) {
        const std::size_t i = static_cast<std::size_t>(m_index);
        if (m_integer)
            return i < v->m_intArray.size() ? v->m_intArray[i] : 0;
        return i < v->m_floatArray.size() ? v->m_floatArray[i] : 0.0;
    }
    return m_integer ? v->m_intValue : v->m_floatValue;
}

// Rounds to the step first and, for integers, to a whole number afterwards, so a fractional step
// still yields an integer. The result is not clamped here.
double CCtrlMinMax::_mSnap(double v) const
{
    const double s = SnapToStep(v, m_s.step);
    return m_integer ? ZtRoundHalfAway(s) : s;
}

double CCtrlMinMax::_mClampValue(double v) const
{
    if (v < m_min)
        v = m_min;
    if (v > m_max)
        v = m_max;
    return v;
}

// The one place that writes the value to the variable; limits are written by the commit methods.
// The scope object must live until the setter has returned, so it is declared ahead of the
// branches.
void CCtrlMinMax::_mWriteCurrent()
{
    if (!m_pVariable)
        return;
    ZtDesignWriteScope scope(m_nToolMode);
    if (m_integer) {
        const int v = ClampInt(m_value);
        if (m_arrayElement)
            m_pVariable->mSetIntArrayElement(v, m_index, false);
        else
            m_pVariable->mSetIntValue(v, false);
    } else if (m_arrayElement) {
        m_pVariable->mSetFloatArrayElement(m_value, m_index, false);
    } else {
        m_pVariable->mSetFloatValue(m_value, false);
    }
}

// Shows a value without writing it to the variable and without clamping it, then asks the parent
// inspector, if there is one, to rebuild. mWriteValue is the counterpart that writes.
bool CCtrlMinMax::mShowValue(double v)
{
    m_value = _mSnap(v);
    _mMoveWidgets();
    _mLoadEdits();
    if (CDlgInspector* panel = mParentInspector())
        ZtPostMessage(panel, ZTM_REBUILD_NOW);
    return true;
}

void CCtrlMinMax::mWriteValue(double v)
{
    m_value = _mSnap(_mClampValue(v));
    // Snapping can carry an integer past a limit that is not a multiple of the step, so it is
    // clamped a second time.
    if (m_integer)
        m_value = _mClampValue(m_value);
    _mWriteCurrent();
    _mMoveWidgets();
    _mLoadEdits();
}

// Turns a reported widget position into a value, snapped and held within the limits. It does not
// call _mMoveWidgets, so a thumb being dragged stays under the mouse instead of jumping to the
// snapped value. With write false only the edits follow.
void CCtrlMinMax::_mFromPosition(int reported, bool write)
{
    if (m_integer) {
        const double real = ZtReportedToValue(reported, m_min, m_max, _mLogarithmic());
        m_value = ZtIntegerValue(real, m_s.step, ClampInt(m_min), ClampInt(m_max));
    } else {
        m_value = ZtSnapAndClamp(ZtReportedToValue(reported, m_min, m_max, _mLogarithmic()), m_s.step, m_min, m_max);
    }
    if (write) {
        _mWriteCurrent();
        // A failed write's box may have closed the panel meanwhile: the control is going.
        if (m_destroyed)
            return;
    }
    _mLoadEdits();
}

// The spin button takes the value itself, while slider and knob take a position counted from the
// other end: position 0 is handed over as R, and R as 0. Both are moved even when hidden, which
// does no harm.
void CCtrlMinMax::_mMoveWidgets()
{
    if (m_s.widgetKind == kZtSpin) {
        m_spin->mSetPos(ClampInt(m_value));
        return;
    }
    const int position = ZtValueToPosition(m_value, m_min, m_max, _mLogarithmic());
    m_slider->mSetInvertedPos(R - position);
    m_knob->mSetInvertedPos(R - position);
}

// Takes the edits in first, so text typed but not yet committed counts. This can therefore open a
// message box. Null pointers are skipped.
void CCtrlMinMax::mGetValues(double* value, double* minimum, double* maximum)
{
    _mSaveEdits();
    if (value)
        *value = m_value;
    if (minimum)
        *minimum = m_min;
    if (maximum)
        *maximum = m_max;
}

// Changes only the label. m_index, which selects the element that is read and written, stays as it
// is.
void CCtrlMinMax::mSetElementIndex(const char* name, int index)
{
    if (index < 0)
        return;
    m_label = zt::StrPrintf("%s[%i]", name ? name : "", index);
    _mLoadEdits();
}

// ---- data exchange ----------------------------------------------------------------------------------------

std::string CCtrlMinMax::_mFormatValue(double v, int precision) const
{
    if (m_integer)
        return DDX_IntOrHexLoad(ClampInt(v), m_s.format.c_str());
    return DDX_DoubleLoad(v, precision, m_s.format.c_str());
}

std::string CCtrlMinMax::_mFormatLimit(double v) const
{
    if (m_integer)
        return zt::StrPrintf("%i", ClampInt(v));
    return FormatDisplayDouble(m_s.format.c_str(), v, "%.2f");
}

// Pushes the members into the edits, overwriting whatever is typed there, so typed text has to be
// taken by _mSaveEdits beforehand.
void CCtrlMinMax::_mLoadEdits()
{
    const bool compactLater = m_arrayElement && m_s.compact && m_index > 0;
    if (compactLater)
        m_labelButton->setText(ZtQ(m_label));   // "[i]" alone, never wrapped in the narrow label
    else
        mSetLabelText(m_label, m_s.units.c_str(), true);
    // One precision, chosen by the limit of larger magnitude, serves all three edits, so value,
    // Min and Max show the same number of decimals.
    const int precision = DecimalsForFiveDigits(std::max(std::fabs(m_min), std::fabs(m_max)));
    m_minEdit->setText(ZtQ(_mFormatValue(m_min, precision)));
    m_maxEdit->setText(ZtQ(_mFormatValue(m_max, precision)));
    if (!(m_integer && compactLater))
        m_valueEdit->setText(ZtQ(_mFormatValue(m_value, precision)));
    mExchanged(m_value, m_min, m_max);
}

// The reverse of _mLoadEdits. It stores into the members but never into the variable, and returns
// false after telling the user what was refused.
bool CCtrlMinMax::_mSaveEdits()
{
    const std::string minText = ZtS(m_minEdit->text()), maxText = ZtS(m_maxEdit->text());
    const std::string valueText = ZtS(m_valueEdit->text());
    bool ok = true;
    if (m_integer) {
        const char* f = m_s.format.c_str();
        m_min = DDX_IntOrHexSave(minText, f);
        m_max = DDX_IntOrHexSave(maxText, f);
        m_value = DDX_IntOrHexSave(valueText, f);
        if (m_value < m_min || m_value > m_max) {
            AppMessageBox(zt::StrPrintf("Please enter an integer between %d and %d.", ClampInt(m_min), ClampInt(m_max)),
                          MB_OK | MB_ICONEXCLAMATION);
            ok = false;
        }
    } else {
        // Floats are taken in the order Min, Max, value, each stored only once its own text is
        // accepted. The first failure stops the chain and leaves the later members alone. The
        // value comes last because it is tested against the limits just read.
        double mn = m_min, mx = m_max, v = m_value;
        ok = DDX_DoubleSave(minText, mn);
        if (ok) {
            // The bounds are about the range of a single-precision float.
            ok = mn >= -3.4e38 && mn <= 3.4e38;
            if (!ok)
                AppMessageBox("Please enter a number between -3.4e+38 and 3.4e+38.", MB_OK | MB_ICONEXCLAMATION);
        }
        if (ok)
            m_min = mn, ok = DDX_DoubleSave(maxText, mx);
        if (ok) {
            ok = mx >= -3.4e38 && mx <= 3.4e38;
            if (!ok)
                AppMessageBox("Please enter a number between -3.4e+38 and 3.4e+38.", MB_OK | MB_ICONEXCLAMATION);
        }
        if (ok)
            m_max = mx, ok = DDX_DoubleSave(valueText, v);
        if (ok) {
            m_value = v;
            if (v < m_min || v > m_max) {
                AppMessageBox(zt::StrPrintf("Please enter a number between %g and %g.", m_min, m_max),
                              MB_OK | MB_ICONEXCLAMATION);
                ok = false;
            }
        }
    }
    mExchanged(m_value, m_min, m_max);
    return ok;
}

// Commits the value edit and returns true only if the variable was written, which callers use to
// decide on a rebuild. A typed value is clamped but not snapped to the step. All three edits are
// read, so Min and Max must hold valid text as well.
bool CCtrlMinMax::mApplyEditValue()
{
    // For these elements _mLoadEdits leaves the integer edit unfilled, so its text is meaningful
    // only while a popup supplies it.
    if (m_arrayElement && m_s.compact && m_index > 0 && m_integer && !m_popup)
        return false;   // the value edit of a later compact element is read only from its popup
    const double remembered = _mVariableValue();
    const bool exchanged = _mSaveEdits();
    bool result = false;
    if (exchanged) {
        m_value = _mClampValue(m_value);
        // Leaves before the widgets and edits are refreshed. A caller that changed the limits has
        // to refresh them itself, as the commit methods do.
        if (m_value == remembered)
            return false;
        _mWriteCurrent();
        result = true;
    } else {
        // The typed value was refused: the control goes on showing what the variable holds.
        m_value = _mClampValue(remembered);
    }
    _mMoveWidgets();
    _mLoadEdits();
    return result;
}

// Takes a new lower limit from its edit. It returns true only when the limit changed; bad text, an
// unchanged number or one not below Max leaves the limit alone.
bool CCtrlMinMax::_mCommitMin()
{
    const std::string text = ZtS(m_minEdit->text());
    const std::optional<double> typed = m_integer ? std::optional<double>(AtoiText(text)) : ParseDoubleEditText(text);
    if (!typed) {
        m_minEdit->setText(ZtQ(_mFormatLimit(m_min)));
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    const double a = *typed;
    if (a == m_min)
        return false;
    // Equality is refused too, so the range never becomes empty: with Max at 10, typing 10 puts
    // the old Min back.
    if (a >= m_max) {
        m_minEdit->setText(ZtQ(_mFormatLimit(m_min)));
        AppMessageBox("Please enter a number less than Max", MB_OK);
        return false;
    }
    m_min = a;
    // A new limit may rule out logarithmic mapping, so it is dropped before any position is worked
    // out from the new range.
    if (!ZtLogMappingAllowed(m_min, m_max, m_integer))
        m_s.mapping = 0;
    // The value is lifted with the limit: for Min 0 and value 2, typing 5 makes the value 5,
    // before snapping. The edit has to be updated as well, because mApplyEditValue reads the value
    // from there and would otherwise find 2 and refuse it.
    if (m_min > m_value) {
        m_value = _mSnap(m_min);
        m_valueEdit->setText(ZtQ(m_integer ? zt::StrPrintf("%i", ClampInt(m_value)) : _mFormatLimit(m_value)));
    }
    {
        // The braces end this scope before mApplyEditValue, whose write opens its own.
        ZtDesignWriteScope scope(m_nToolMode);
        if (m_integer)
            m_pVariable->mSetIntMin(ClampInt(m_min));
        else
            m_pVariable->mSetFloatMin(m_min);
    }
    m_minEdit->setText(ZtQ(_mFormatLimit(m_min)));
    mApplyEditValue();
    // Needed even when the value stayed the same, since its place in the range did not: on a
    // linear scale 5 lies halfway between 0 and 10, but at the very start once Min is 5.
    _mMoveWidgets();
    _mLoadEdits();
    update();
    return true;
}

// Mirrors _mCommitMin for the upper limit: a number at or below Min is refused, and a value above
// the new Max is pulled down. With value 8, typing 6 makes it 6, before snapping.
bool CCtrlMinMax::_mCommitMax()
{
    const std::string text = ZtS(m_maxEdit->text());
    const std::optional<double> typed = m_integer ? std::optional<double>(AtoiText(text)) : ParseDoubleEditText(text);
    if (!typed) {
        m_maxEdit->setText(ZtQ(_mFormatLimit(m_max)));
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    const double a = *typed;
    if (a == m_max)
        return false;
    if (a <= m_min) {
        m_maxEdit->setText(ZtQ(_mFormatLimit(m_max)));
        AppMessageBox("Please enter a number greater than Min", MB_OK);
        return false;
    }
    m_max = a;
    if (m_value > m_max) {
        m_value = _mSnap(m_max);
        m_valueEdit->setText(ZtQ(m_integer ? zt::StrPrintf("%i", ClampInt(m_value)) : _mFormatLimit(m_value)));
    }
    {
        ZtDesignWriteScope scope(m_nToolMode);
        if (m_integer)
            m_pVariable->mSetIntMax(ClampInt(m_max));
        else
            m_pVariable->mSetFloatMax(m_max);
    }
    // The edit must show the accepted limit before mApplyEditValue reads all three edits back.
    m_maxEdit->setText(ZtQ(_mFormatLimit(m_max)));
    mApplyEditValue();
    _mMoveWidgets();
    _mLoadEdits();
    update();
    return true;
}

// ---- messages ---------------------------------------------------------------------------------------------

void CCtrlMinMax::OnScroll(std::uintptr_t w, std::intptr_t l)
{
    mGetHover().mSetPause(1000);
    mDropToolTip();
    const int code = ZtScrollCodeOf(w);
    const int pos = ZtScrollPosOf(w);
    auto* from = reinterpret_cast<QWidget*>(l);
    if (from == m_spin) {
        // The spin reports the value itself.
        auto take = [&](bool write) {
            // The position is already a value here, so there is no conversion and no snapping,
            // only the clamp.
            m_value = std::clamp<double>(pos, m_min, m_max);
            if (write)
                _mWriteCurrent();
            if (!m_destroyed)
                _mLoadEdits();
        };
        // Steps are written as they happen only in continuous mode. Otherwise the variable is
        // written once, when the scroll ends, and that is also when the rebuild is requested.
        if (code >= kSbLineUp && code <= kSbThumbPosition)
            take(m_s.continuous == 1);
        else if (code == kSbEndScroll) {
            take(true);
            if (!m_destroyed)
                mNotifyRebuild(true);
        }
        return;
    }
    if (from != m_slider && from != m_knob)
        return;
    // Line and page steps and the released thumb are final moves, so they are always written and
    // cause a rebuild. Tracking the thumb writes only in continuous mode and never asks for a
    // rebuild.
    if (code >= kSbLineUp && code <= kSbThumbPosition) {
        _mFromPosition(pos, true);
        if (!m_destroyed)
            mNotifyRebuild(true);
    } else if (code == kSbThumbTrack) {
        _mFromPosition(pos, m_s.continuous == 1);
    }
}

std::intptr_t CCtrlMinMax::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_VSCROLL:
    case ZTM_HSCROLL:
        OnScroll(w, l);
        return 0;
    // The properties messages go through the same commits as the edits, so the same checks apply.
    // The answer is 1 whether or not anything changed.
    case ZTM_PROPS_MIN_CHANGED:
        _mCommitMin();
        return 1;
    case ZTM_PROPS_MAX_CHANGED:
        _mCommitMax();
        return 1;
    case ZTM_PROPS_VALUE_CHANGED:
        mApplyEditValue();
        return 1;
    case ZTM_PROPS_CAN_EDIT_MIN:
    case ZTM_PROPS_CAN_EDIT_MAX:
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return 1;
    case ZTM_END_EDITING: {
        QWidget* target = m_s.widgetKind == kZtSlider ? static_cast<QWidget*>(m_slider)
                          : m_s.widgetKind == kZtKnob ? static_cast<QWidget*>(m_knob)
                                                      : static_cast<QWidget*>(m_spin);
        // Taking the focus ends an edit in progress (the value edit loses it).
        if (target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        return 0;
    }
    case ZTM_EDIT_POPUP_DONE: {
        auto* popup = reinterpret_cast<CEditPopup*>(l);
        // A message from a popup that has since been replaced fails this comparison and is ignored
        // before its pointer is followed.
        if (popup && popup == m_popup) {
            // Unchanged text is not applied, so the rounding done when the popup was filled cannot
            // alter the value.
            if (popup->m_text != popup->m_initialText) {
                m_valueEdit->setText(popup->m_text);
                mApplyEditValue();
            }
            // Cleared only after mApplyEditValue, which for integers refuses to run without a
            // popup. The popup is deleted later rather than at once because it may still be busy
            // sending this message.
            m_popup = nullptr;
            popup->hide();
            popup->deleteLater();
        }
        return 1;
    }
    case ZTM_COMMAND:
        switch (static_cast<int>(w & 0xFFFF)) {
        case ID_ARRAY_LOAD:
            ZtPostMessage(m_pOwner, ZTM_ARRAY_LOAD);
            return 1;
        case ID_ARRAY_1232:
            ZtPostMessage(m_pOwner, ZTM_ARRAY_1232);
            return 1;
        case ID_VIEW_AS_TEXT:
            ZtPostMessage(m_pOwner, ZTM_VIEW_AS_TEXT);
            return 1;
        case ID_CONTROL_PROPERTIES:
            mOpenControlProperties(m_index, m_arrayElement);
            return 1;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CTuningCtrl::DefWindowProc(msg, w, l);
}

void CCtrlMinMax::OnContextMenu(const QPoint& globalPos)
{
    unsigned menu = 2014;
    if (m_arrayElement)
        menu = ZtSendMessage(m_pOwner, ZTM_OWNER_SHOWS_TEXT) ? 2016 : 2015;
    mRunMenu(menu, globalPos);
}

// Watches the three edits. Leaving one commits it, and Return commits it in place. Focus events
// return false so that the edit still handles them; Return is consumed.
bool CCtrlMinMax::PreTranslateMessage(QWidget* target, QEvent* e)
{
    CTuningCtrl::PreTranslateMessage(target, e);
    const bool valueEdit = target == m_valueEdit, minEdit = target == m_minEdit, maxEdit = target == m_maxEdit;
    if (!valueEdit && !minEdit && !maxEdit)
        return false;
    switch (e->type()) {
    case QEvent::FocusIn:
        if (valueEdit) {
            m_editing = 1;
            mPaintValueEditColours(m_valueEdit, true);
        }
        return false;
    case QEvent::FocusOut:
        // m_editing is already 0 when Return has started the commit, so a message box that takes
        // the focus does not trigger a second one.
        if (valueEdit && m_editing) {
            m_editing = 0;
            mPaintValueEditColours(m_valueEdit, false);
            if (mApplyEditValue())
                mNotifyRebuild(false);
        } else if (minEdit && _mCommitMin()) {
            mNotifyRebuild(false);
        } else if (maxEdit && _mCommitMax()) {
            mNotifyRebuild(false);
        }
        return false;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        if (valueEdit) {
            m_editing = 0;
            mPaintValueEditColours(m_valueEdit, false);
            // Nothing was written, either because the text was refused or the value is unchanged,
            // so the edit goes back to its editing state and no rebuild is requested.
            if (!mApplyEditValue()) {
                m_editing = 1;
                mPaintValueEditColours(m_valueEdit, true);
                return true;
            }
        } else if (!(minEdit ? _mCommitMin() : _mCommitMax())) {
            return true;
        }
        mNotifyRebuild(false, true);
        return true;
    }
    default:
        return false;
    }
}

// Moving the focus first makes an edit in progress commit before the popup appears. An earlier
// popup is deleted, so at most one exists.
void CCtrlMinMax::_mOpenPopup()
{
    QWidget* widget = m_s.widgetKind == kZtKnob ? static_cast<QWidget*>(m_knob) : static_cast<QWidget*>(m_slider);
    widget->setFocus(Qt::MouseFocusReason);
    delete m_popup;
    m_popup = new CEditPopup(this);
    // %g keeps six significant digits, so 0.1234567 is offered as 0.123457.
    m_popup->m_text = ZtQ(m_integer ? zt::StrPrintf("%d", ClampInt(m_value)) : zt::StrPrintf("%g", m_value));
    m_popup->mInitDialog();
    m_popup->move(m_clickArea->pos());
    m_popup->show();
    m_popup->raise();
    m_popup->mGetEdit()->setFocus(Qt::MouseFocusReason);
    m_popup->mGetEdit()->selectAll();
}

void CCtrlMinMax::mousePressEvent(QMouseEvent* e)
{
    // Only later elements of a compact array open the popup, and only while the click area is
    // enabled. Other left clicks tell the parent to end editing.
    if (e->button() == Qt::LeftButton && m_arrayElement && m_s.compact && m_index > 0 && m_clickArea->isEnabled() &&
        m_clickArea->geometry().contains(e->position().toPoint())) {
        _mOpenPopup();
        return;
    }
    if (e->button() == Qt::LeftButton)
        ZtPostMessage(parentWidget(), ZTM_END_EDITING, 0);
    CTuningCtrl::mousePressEvent(e);
}

// In a later compact element the click area is enabled in place of the value edit, never both. Min
// and Max also need the variable's permission, and without a variable they keep their state.
void CCtrlMinMax::mEnable(bool enable)
{
    CTuningCtrl::mEnable(enable);
    m_labelButton->mEnable(enable);
    m_valueEdit->setEnabled(enable && !(m_arrayElement && m_s.compact && m_index > 0));
    m_slider->mEnable(enable);
    m_knob->mEnable(enable);
    // A disabled control writes nothing, by its spin button neither.
    m_spin->setEnabled(enable);
    m_clickArea->setEnabled(enable && m_arrayElement && m_s.compact && m_index > 0);
    if (m_pVariable) {
        m_minEdit->setEnabled(enable && m_pVariable->m_minModify);
        m_maxEdit->setEnabled(enable && m_pVariable->m_maxModify);
    }
}

QString CCtrlMinMax::mValueTipText(unsigned id)
{
    if (id != IDC_KNOB && id != IDC_CLICK_AREA && id != IDC_SLIDER && id != IDC_VALUE && !(m_integer && id == IDC_SPIN))
        return QString();
    // Integers are formatted from m_value because the edit of a later compact element is not kept
    // up to date. Floats reuse the edit's text and so its precision.
    if (m_integer)
        return ZtQ(zt::StrPrintf("%d", ClampInt(m_value)) + m_s.units);
    return m_valueEdit->text() + ZtQ(m_s.units);
}

// Explicit marks win over a knob's fixed ticks, and those over automatic ones. The fixed ticks are
// knob positions rather than values, which the caller has to tell apart.
std::vector<double> CCtrlMinMax::mTickValues() const
{
    if (!m_s.useticks)
        return {};
    if (!m_s.tickMarks.empty())
        return m_s.tickMarks;
    if (m_s.widgetKind == kZtKnob && m_s.fixedTicks >= 2) {
        std::vector<double> out;
        for (int p : ZtFixedKnobTicks(m_s.fixedTicks))
            out.push_back(p);
        return out;
    }
    return ZtAutoTickValues(m_min, m_max, m_s.ticks, m_s.step);
}

void CCtrlMinMax::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    if (!ZtGetInspectorLook().drawSides)
        return;
    QPainter p(this);
    const bool compactLater = m_arrayElement && m_s.compact && m_index > 0;
    mPaintSides(p, {m_labelButton, compactLater ? static_cast<QWidget*>(m_clickArea) : m_valueEdit}, compactLater,
                m_arrayElement && m_s.compact);
    if (!m_s.useticks)
        return;
    const std::vector<double> values = mTickValues();
    // Repeats the condition under which mTickValues returns positions; the two must change
    // together, or positions would be converted as if they were values.
    const bool fixedKnob = m_s.widgetKind == kZtKnob && m_s.tickMarks.empty() && m_s.fixedTicks >= 2;
    if (m_s.widgetKind == kZtKnob) {
        std::vector<int> positions;
        for (double v : values)
            positions.push_back(fixedKnob ? static_cast<int>(v)
                                          : ZtKnobTickPosition(ZtTickFraction(v, m_min, m_max, _mLogarithmic())));
        // The knob draws its own ticks, so it gets them only when they differ from those it has,
        // not at every repaint.
        if (positions != m_knob->mGetTickPositions())
            m_knob->mSetTickPositions(static_cast<int>(positions.size()), positions.data());
        return;
    }
    if (m_s.widgetKind != kZtSlider)
        return;
    const QRect s = m_slider->geometry();
    const int th = m_slider->mThumbHeight();
    p.setPen(QPen(Qt::black, 1));
    p.setFont(m_tickFont);
    for (double v : values) {
        const double q = ZtTickFraction(v, m_min, m_max, _mLogarithmic());
        // A value without a finite place on the scale gets no tick, since it has no usable y.
        if (!std::isfinite(q))
            continue;
        // QRect::bottom() is the last row inside, so + 1 gives the true lower edge.
        const int y = ZtSliderTickY(q, s.top(), s.bottom() + 1, th);
        p.drawLine(s.left() - 2, y, s.right() + 2, y);
        // Labels end at x 35 and are centred on the tick: for y 50 the box covers rows 44 to 55.
        // Later compact elements have no room for them and show the lines alone.
        if (m_s.useticks == 2 && !compactLater)
            p.drawText(QRect(QPoint(0, y - 6), QPoint(35, y + 5)), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       ZtQ(zt::StrPrintf("%g", v)));
    }
}
