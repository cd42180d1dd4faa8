/*
 * Lets a pin count for one group of a module be typed or stepped and hands the result to the
 * module instance. mInit must run first, since it supplies the group and its limits. Typed text
 * reaches mApplyCount on focus loss or Return. mSpin changes only the pending count and the edit's
 * text, and mApplyPending commits that through the same path. The edit accepts input in tool mode
 * 1 alone.
 */
#include "ztapp/tuning/inspectors/ctrlmoduleio.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectormsgs.h"
#include "ztapp/tuning/inspectors/logic/multicheck.h"

CCtrlModuleIO::CCtrlModuleIO(QWidget* owner) : QDialog(owner), m_owner(owner)
{
    // A QDialog is a top-level window by default; this flag embeds it in its owner, where it stays
    // hidden until mInit shows it.
    setWindowFlags(Qt::Widget);
    setFont(ZtKitFont());
    m_label1 = new QLabel(this);
    ZtSetDlgCtrlID(m_label1, IDC_LABEL);
    m_label1->setGeometry(ZtDlu(1, 1, 44, 10));
    m_label2 = new QLabel(this);
    ZtSetDlgCtrlID(m_label2, IDC_LABEL2);
    m_label2->setGeometry(ZtDlu(1, 12, 44, 10));
    m_edit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_edit, IDC_COUNT);
    m_edit->setGeometry(ZtDlu(1, 24, 44, 12));
    m_edit->setAlignment(Qt::AlignHCenter);
    // No range is set here, so a number outside the group's limits can be typed; the limits apply
    // only on commit.
    m_edit->setValidator(new QIntValidator(m_edit));   // digits only
    m_edit->setEnabled(false);
    m_edit->installEventFilter(this);
    resize(ZtDluX(46), ZtDluY(38));
}

// Module and group are kept as raw pointers and used again at each commit, so both must outlive
// the panel's use. With a null group, mApplyCount does nothing.
void CCtrlModuleIO::mInit(CZtBaseSymbol* module, IOgroup* group, int groupIndex, bool input)
{
    m_module = module;
    m_group = group;
    m_groupIndex = groupIndex;
    m_input = input;
    if (group) {
        m_count = group->m_count;
        m_min = group->m_minCount;
        m_max = group->m_maxCount;
        m_text1 = group->mGetName();
        m_text2 = group->mGetDescription();
    }
    m_pending = m_count;
    m_label1->setText(ZtQ(m_text1));
    m_label2->setText(ZtQ(m_text2));
    m_edit->setText(QString::number(m_count));
    move(10, 10);
    show();
}

void CCtrlModuleIO::mApplyCount()
{
    if (!m_group)
        return;
    m_count = ZtPinCountFromText(ZtS(m_edit->text()), m_min, m_max);
    m_pending = m_count;
    m_edit->setText(QString::number(m_count));
    if (m_module) {
        if (m_input)
            m_module->mSetNumberOfInputs(*m_group, m_groupIndex, m_count);
        else
            m_module->mSetNumberOfOutputs(*m_group, m_groupIndex, m_count);
        m_module->mSetModified();
    }
    // Posted, not called directly, because this may be running inside the edit's own event filter
    // and should finish before the inspector rebuilds.
    if (qobject_cast<CDlgInspector*>(m_owner))
        ZtPostMessage(m_owner, ZTM_REBUILD_NOW);
}

void CCtrlModuleIO::mSpin(int step)
{
    // std::clamp needs its lower bound first, hence the min/max pair. With limits 2 and 8, a
    // pending 8 stepped by +1 stays 8.
    m_pending = std::clamp(m_pending + step, std::min(m_min, m_max), std::max(m_min, m_max));
    m_edit->setText(QString::number(m_pending));
}

void CCtrlModuleIO::mApplyPending()
{
    // The text must be set first, because mApplyCount reads the count from the edit and not from
    // m_pending.
    m_edit->setText(QString::number(m_pending));
    mApplyCount();
}

bool CCtrlModuleIO::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_edit) {
        if (e->type() == QEvent::FocusOut) {
            mApplyCount();
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                mApplyCount();
                // Return is consumed here, so neither the edit nor the dialog's default key
                // handling sees it.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool CCtrlModuleIO::event(QEvent* e)
{
    if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
        if (m->msg() == ZTM_TOOL_MODE) {
            m_nToolMode = static_cast<int>(m->wParam());
            const bool design = m_nToolMode == 1;
            m_edit->setEnabled(design);
            setEnabled(design);
            repaint();
        }
        // Every ZtMessageEvent ends here with result 0, including those the panel doesn't act on.
        m->setResult(0);
        return true;
    }
    return QDialog::event(e);
}
