/*
 * Lets the user pick one of several names and yields its index. ZtRunModuleSelectDialog copies the
 * names in; exec rebuilds the tree and selects the first row. OK and a double click both end in
 * accept, which reads the index from the current row into m_chosen.
 */
#include "ztapp/shell/editor/dlgmodulesel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ztapp/shell/editor/rwpalettebehaviour.h"
#include "ztapp/uikit/ztkit.h"

CDlgModuleSel::CDlgModuleSel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ModuleUpdate"));
    auto* text = new QLabel(QStringLiteral("Multiple potential matches found, please select the desired module:"), this);
    ZtSetDlgCtrlID(text, IDC_TEXT);
    m_tree = new QTreeWidget(this);
    ZtSetDlgCtrlID(m_tree, IDC_TREE);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIconSize(QSize(16, 16));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item) {
            // accept reads the current item, so the double-clicked row is made current first.
            m_tree->setCurrentItem(item);
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    resize(360, 240);
}

int CDlgModuleSel::exec()
{
    setWindowTitle(ZtQ("Module Refresh: " + m_instanceName));
    m_tree->clear();
    const QIcon icon = ZtPaletteIcon(0);
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(ZtQ(m_candidates[i])));
        item->setIcon(0, icon);
        // Each row carries its index in the candidate list, so two equal names still give
        // different results.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    // Reset for each run. It is also the result when the list is empty, since accept then finds no
    // current row.
    m_chosen = 0;
    return QDialog::exec();
}

void CDlgModuleSel::accept()
{
    if (QTreeWidgetItem* item = m_tree->currentItem())
        m_chosen = item->data(0, Qt::UserRole).toInt();
    QDialog::accept();
}

// Ignoring the event keeps the window open. The result becomes Accepted only through accept, so
// the close box alone can't get past this test.
void CDlgModuleSel::closeEvent(QCloseEvent* e)
{
    // Only a choice ends the dialog.
    if (result() != QDialog::Accepted)
        e->ignore();
}

int ZtRunModuleSelectDialog(QWidget* parent, const std::vector<std::string>& candidates, const std::string& instanceName)
{
    CDlgModuleSel dlg(parent);
    dlg.m_candidates = candidates;
    dlg.m_instanceName = instanceName;
    dlg.exec();
    return dlg.m_chosen;
}
