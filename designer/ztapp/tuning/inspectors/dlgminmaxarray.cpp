/*
 * Shows an array variable as a row of embedded element controls and stands between them and the
 * inspector panel. mInit builds the controls and registers the dialog as the variable's control;
 * from then on refreshes and writes are passed on by index. Messages run both ways: tool mode and
 * end of editing go down to the elements, while help, module and command requests go up to the
 * parent. The variable is held by plain pointer, so DestroyWindow or the destructor must break the
 * link in both directions. After DestroyWindow the object lives on until its deferred deletion but
 * answers each message with 0.
 */
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"

#include <QMouseEvent>

#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/ctrlminmaxint.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

CDlgMinMaxArray::CDlgMinMaxArray(QWidget* parent) : CBaseDialog(kTemplateId, parent), m_pParent(parent)
{
    // Plain widget flags make the dialog a child inside the panel instead of a window of its own.
    setWindowFlags(Qt::Widget);
    ZtRegisterInspectorBitmaps();
    resize(ZtDluX(346), ZtDluY(79));
    mSetFaceColor(ZtGetInspectorLook().face);
    // Later changes arrive by ZTM_TOOL_MODE; without this read, a dialog made in the middle of a
    // session would start in mode 0.
    if (g_pFrameServices)
        m_nToolMode = g_pFrameServices->mGetToolMode();
}

CDlgMinMaxArray::~CDlgMinMaxArray()
{
    // Another control may have taken over the variable since, and its registration must stay.
    // After DestroyWindow the pointer is null and the variable is not touched.
    if (m_pVariable && m_pVariable->m_control == this)
        m_pVariable->mSetControl(nullptr);
}

CCtrlMinMax* CDlgMinMaxArray::mGetElement(int i) const
{
    return i >= 0 && i < mGetElementCount() ? m_elements[static_cast<std::size_t>(i)] : nullptr;
}

void CDlgMinMaxArray::mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes)
{
    if (!v || !IsArrayType(v->m_type))
        return;
    m_pVariable = v;
    m_kind = kind ? kind : "";
    if (attributes)
        m_attributes = *attributes;
    const ZtInspectorLook& look = ZtGetInspectorLook();
    // Never more element controls than the variable holds elements.
    const int held = IsIntArrayType(v->m_type) ? static_cast<int>(v->m_intArray.size())
                                               : static_cast<int>(v->m_floatArray.size());
    // An array declared with 8 elements but holding 5 values gets 5 controls.
    const int n = std::min(v->m_arraySize, held);
    ZtRowLayout row(0, 0, 0, look);
    // The limit is all or nothing: 16 elements give 16 controls, 17 give none, yet the dialog
    // still becomes the variable's control below.
    if (n <= kMaxElements) {
        for (int i = 0; i < n; ++i) {
            CCtrlMinMax* c = IsIntArrayType(v->m_type) ? static_cast<CCtrlMinMax*>(new CCtrlMinMaxInt(this))
                                                       : static_cast<CCtrlMinMax*>(new CCtrlMinMaxFloat(this));
            c->Create();
            c->mInitArrayElement(v, i, m_kind.c_str(), &m_attributes);
            c->mMoveTo(row.mNextX(false, true), 0);
            c->show();
            m_elements.push_back(c);
            // The layout is fed the edge just past the control: left 10 and width 40 give 50,
            // where QRect::right() would give 49.
            const QRect g = c->geometry();
            row.mAdd({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
        }
    }
    v->mSetControl(this);
    resize(std::max(row.mRight(), 1), std::max(row.mBottom(), 1));
}

bool CDlgMinMaxArray::mRefreshElement(int index)
{
    // False means that there is no control for this index. True only says that there is one: if
    // the variable's values have become fewer, the control keeps what it shows.
    if (!m_pVariable || !IsArrayType(m_pVariable->m_type) || index < 0 || index >= mGetElementCount())
        return false;
    const std::size_t i = static_cast<std::size_t>(index);
    if (IsIntArrayType(m_pVariable->m_type)) {
        if (i < m_pVariable->m_intArray.size())
            m_elements[i]->mShowValue(m_pVariable->m_intArray[i]);
    } else if (i < m_pVariable->m_floatArray.size()) {
        m_elements[i]->mShowValue(m_pVariable->m_floatArray[i]);
    }
    return true;
}

void CDlgMinMaxArray::mReinitElement(int index)
{
    if (CCtrlMinMax* c = mGetElement(index))
        c->mInitArrayElement(m_pVariable, index, m_kind.c_str(), &m_attributes);
}

void CDlgMinMaxArray::mSetFloatElement(int index, double value)
{
    // mGetElement returns null for an index out of range, so such a write is dropped.
    if (CCtrlMinMax* c = mGetElement(index))
        c->mWriteValue(value);
}

void CDlgMinMaxArray::mSetIntElement(int index, int value)
{
    if (CCtrlMinMax* c = mGetElement(index))
        c->mWriteValue(value);
}

void CDlgMinMaxArray::mViewAsText()
{
    if (!m_pVariable)
        return;
    // Only the word before the colon is replaced, so the attributes survive the switch:
    // "knob:units=dB" becomes "text:units=dB", and a bare "knob" becomes "text".
    std::string& t = m_pVariable->m_ctrlType;
    const std::size_t colon = t.find(':');
    t = colon == std::string::npos ? std::string("text") : "text" + t.substr(colon);
    if (auto* panel = qobject_cast<CDlgInspector*>(m_pParent)) {
        // The order matters: the second message carries out only a rebuild that the first has
        // marked pending.
        ZtPostMessage(panel, ZTM_REBUILD_PENDING);
        ZtPostMessage(panel, ZTM_REBUILD_NOW);
    }
}

void CDlgMinMaxArray::DestroyWindow()
{
    if (m_destroyed)
        return;
    // Set before the teardown, so that a second call returns early and messages arriving meanwhile
    // are no longer forwarded to elements being destroyed.
    m_destroyed = true;
    if (m_pVariable && m_pVariable->m_control == this)
        m_pVariable->mSetControl(nullptr);
    m_pVariable = nullptr;   // it may go before this window does
    for (CCtrlMinMax* c : m_elements)
        c->DestroyWindow();
    m_elements.clear();
    hide();
    ZtDeleteLater(this);
}

std::intptr_t CDlgMinMaxArray::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    if (m_destroyed)
        return 0;
    switch (msg) {
    case ZTM_TOOL_MODE:
        m_nToolMode = static_cast<int>(w);
        // Sent rather than posted, so the elements have the new mode before the row repaints.
        for (CCtrlMinMax* c : m_elements)
            ZtSendMessage(c, msg, w, l);
        update();
        return 0;
    case ZTM_OWNER_SHOWS_TEXT:
        return 0;
    case ZTM_ARRAY_LOAD:
    case ZTM_ARRAY_1232:
        return 1;
    case ZTM_VIEW_AS_TEXT:
        mViewAsText();
        return 1;
    case ZTM_END_EDITING:
        // The value gives the direction: 1 goes down to each element, anything else goes up to the
        // parent as 0.
        if (w == 1) {
            for (CCtrlMinMax* c : m_elements)
                ZtPostMessage(c, ZTM_END_EDITING, 1);
        } else {
            ZtPostMessage(m_pParent, ZTM_END_EDITING, 0);
        }
        return 0;
    case ZTM_HAS_HELP:
    case ZTM_HELP_PATH:
    case ZTM_GET_MODULE:
        return ZtSendMessage(m_pParent, msg, w, l);
    case ZTM_COMMAND:
        // The command id sits in the low 16 bits; commands other than this one are left to the
        // parent.
        if (static_cast<int>(w & 0xFFFF) == ID_VIEW_AS_TEXT_2) {
            mViewAsText();
            return 1;
        }
        return ZtSendMessage(m_pParent, msg, w, l);
    default:
        return CBaseDialog::DefWindowProc(msg, w, l);
    }
}

void CDlgMinMaxArray::mousePressEvent(QMouseEvent* e)
{
    // A click on the row's own background counts as a click on the parent, which is told that
    // editing ends.
    if (e->button() == Qt::LeftButton)
        ZtPostMessage(m_pParent, ZTM_END_EDITING, 0);
    CBaseDialog::mousePressEvent(e);
}
