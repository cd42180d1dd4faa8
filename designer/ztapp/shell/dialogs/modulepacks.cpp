/*
 * Shows the module packs announced in the settings as a tick list and carries the choice back to a
 * folder page's editor. The caller fills m_currentFolders before exec(), which builds the rows
 * unticked; showing the dialog then posts a message whose handler ticks the rows whose folder is
 * in that list. OK sorts each row's folder into the selected or the deselected list, and
 * ZtRunModulePackButton turns the two lists into lines appended to or removed from the editor.
 */
#include "ztapp/shell/dialogs/modulepacks.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/profile/profile.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

DlgModulePackSelect::DlgModulePackSelect(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add/Remove Module Pack"));
    m_tree = new QTreeWidget(this);
    ZtSetDlgCtrlID(m_tree, 801);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ZtSetDlgCtrlID(ok, IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ZtSetDlgCtrlID(cancel, IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_tree, 1);
    top->addLayout(buttons);
    resize(320, 260);
    connect(ok, &QPushButton::clicked, this, [this] { _mOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

// A row shows the pack's name but is identified by its folder: the folder goes into Qt::UserRole,
// from where the tick handler and _mOk read it back.
void DlgModulePackSelect::mInitDialog()
{
    std::string exe;
    GetExeFolder(exe);
    m_packs = ZtParseModulePacks(zt::profile::App().GetProfileString("ModulePacks", "Items", ""), exe);
    m_tree->clear();
    for (const ZtModulePack& p : m_packs) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(ZtQ(p.name)));
        item->setData(0, Qt::UserRole, ZtQ(p.folder));
        item->setToolTip(0, ZtQ(p.folder));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

int DlgModulePackSelect::exec()
{
    mInitDialog();
    return QDialog::exec();
}

void DlgModulePackSelect::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The ticks are set once the tree is on the screen.
    ZtPostMessage(this, kTickMessage);
}

bool DlgModulePackSelect::event(QEvent* e)
{
    if (ZtMessageEvent::MessageOf(e) == kTickMessage) {
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_tree->topLevelItem(i);
            const std::string folder = ZtS(item->data(0, Qt::UserRole).toString());
            // The folders are compared as exact text, so a folder spelled in another letter case
            // in m_currentFolders leaves its pack unticked.
            const bool held =
                std::find(m_currentFolders.begin(), m_currentFolders.end(), folder) != m_currentFolders.end();
            if (held) item->setCheckState(0, Qt::Checked);
        }
        return true;
    }
    return QDialog::event(e);
}

void DlgModulePackSelect::_mOk()
{
    // Both lists are refilled from the ticks, so nothing of an earlier run stays in them.
    m_selectedFolders.clear();
    m_deselectedFolders.clear();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const std::string folder = ZtS(item->data(0, Qt::UserRole).toString());
        (item->checkState(0) == Qt::Checked ? m_selectedFolders : m_deselectedFolders).push_back(folder);
    }
    done(IDOK);
}

bool ZtRunModulePackButton(QWidget* parent, CListBoxDirEditor& editor)
{
    DlgModulePackSelect dlg(parent);
    dlg.m_currentFolders = editor.mGetFolders();
    if (dlg.exec() != IDOK)
        return false;
    std::vector<std::string> lines = editor.mGetFolders();
    // The folders as they were before the choice was worked in. An unticked pack leads to a
    // removal only when it stood in the page: with A and B listed and B and C unticked, B is
    // removed and C is passed over.
    const std::vector<std::string> before = lines;
    const std::vector<std::string> added = ZtApplyModulePackChoice(lines, dlg.m_selectedFolders, dlg.m_deselectedFolders);
    editor.mRemoveEmptyLines();
    for (const std::string& f : added) editor.mAppendLine(f);
    for (const std::string& f : dlg.m_deselectedFolders)
        if (std::find(before.begin(), before.end(), f) != before.end()) editor.mRemoveLine(f);
    return true;
}
