/*
 * Asks for the layout's size in pages and takes it only once it passes every check. The caller
 * sets the page counts, and the model if there is one, before exec, which fills the boxes from
 * them. accept first parses both boxes and then tests the pair against the model; a failure shows
 * its message and returns with the dialog open. The members change only on success, so Cancel
 * leaves the caller's values.
 */
#include "ztapp/shell/editor/dlglayoutsize.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/uikit/ztkit.h"

CDlgLayoutSize::CDlgLayoutSize(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Layout Size"));
    setObjectName(QStringLiteral("LayoutSize"));
    auto* group = new QGroupBox(QStringLiteral("Enter the size of the layout in pages:"), this);
    m_across = new QLineEdit(group);
    m_down = new QLineEdit(group);
    ZtSetDlgCtrlID(m_across, IDC_ACROSS);
    ZtSetDlgCtrlID(m_down, IDC_DOWN);
    for (QLineEdit* e : {m_across, m_down})
        e->setMaxLength(6);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Pages Across"), m_across);
    form->addRow(QStringLiteral("Pages Down"), m_down);
    form->addRow(new QLabel(QStringLiteral("(Minimum is 1x1 - Maximum is 20x20)"), group));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

int CDlgLayoutSize::exec()
{
    // Filled here and not in the constructor, because the caller sets the members after
    // constructing the dialog.
    m_across->setText(QString::number(m_pagesAcross));
    m_down->setText(QString::number(m_pagesDown));
    m_across->selectAll();
    m_across->setFocus();
    return QDialog::exec();
}

void CDlgLayoutSize::accept()
{
    // Collected in locals first: if the first box is good and the second is not, neither member
    // changes.
    int counts[2] = {0, 0};
    QLineEdit* boxes[2] = {m_across, m_down};
    for (int i = 0; i < 2; ++i) {
        counts[i] = ZtParsePageCount(ZtS(boxes[i]->text()));
        // A negative count marks a refused entry. Only the first bad box is reported, and it gets
        // the focus with its text selected, ready to be retyped.
        if (counts[i] < 0) {
            AppMessageBox(kZtPagesRangeText, MB_OK | MB_ICONEXCLAMATION);
            boxes[i]->setFocus();
            boxes[i]->selectAll();
            return;
        }
    }
    // This test needs both counts, so it follows the loop. Without a model only the page range is
    // checked.
    if (m_pModel) {
        switch (ZtCheckLayoutSize(*m_pModel, counts[0], counts[1])) {
        case ZtLayoutSizeCheck::clipsModules:
            AppMessageBox(kZtClipModulesText, MB_OK);
            return;
        case ZtLayoutSizeCheck::clipsPins:
            AppMessageBox(kZtClipPinsText, MB_OK);
            return;
        case ZtLayoutSizeCheck::ok:
            break;
        }
    }
    m_pagesAcross = counts[0];
    m_pagesDown = counts[1];
    QDialog::accept();
}
