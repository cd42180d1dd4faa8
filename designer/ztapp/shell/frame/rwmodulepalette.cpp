/*
 * Builds the dock with its two module trees and fills them from the palette data it owns. The
 * constructor hands trees and data to CRWPaletteController and then hooks the data's change
 * callback. From then on each reported change runs mRefreshTrees, which empties both trees and
 * rebuilds them through mFill and the recursive mAddChildren. The constructor itself fills
 * nothing.
 */
#include "ztapp/shell/frame/rwmodulepalette.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>

#include "ztapp/shell/editor/rwpalettebehaviour.h"

namespace {

CZtObjectList* MakeTree(QWidget* parent, const char* name)
{
    auto* tree = new CZtObjectList(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(true);
    tree->setIndentation(14);
    return tree;
}

}  // namespace

CRWModulePalette::CRWModulePalette(QWidget* parent) : QDockWidget("Module Palette", parent)
{
    setObjectName("ModulePalette");
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_standard = MakeTree(m_tabs, "StandardModules");
    m_custom = MakeTree(m_tabs, "CustomModules");
    m_tabs->addTab(m_standard, "Standard Modules");
    m_tabs->addTab(m_custom, "Custom Modules");
    m_tabs->setCurrentIndex(0);
    setWidget(m_tabs);
    m_behaviour = new CRWPaletteController(this, m_tabs, m_standard, m_custom, &m_data);
    m_data.m_onChanged = [this] { mRefreshTrees(); };
}

// The callback captures this, so it is unhooked before the members and the trees go away.
CRWModulePalette::~CRWModulePalette() { m_data.m_onChanged = nullptr; }

// Adds the children of item, not item itself, so the root gets no row. A null parent means top
// level; each folder then passes its own node down.
void CRWModulePalette::mAddChildren(QTreeWidgetItem* parent, const ZtPaletteItem& item, QTreeWidget* tree)
{
    for (const auto& child : item.children) {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, QString::fromStdString(child->text));
        if (child->IsFolder()) {
            node->setIcon(0, ZtPaletteIcon(2));
            mAddChildren(node, *child, tree);
        } else {
            node->setIcon(0, ZtPaletteIcon(0));
            // Only module rows carry these roles; a folder's entry is not read.
            node->setData(0, CZtObjectList::NameRole, QString::fromStdString(child->entry->name));
            node->setData(0, CZtObjectList::PathRole, QString::fromStdString(child->entry->path));
            node->setData(0, CZtObjectList::DescriptionRole, QString::fromStdString(child->entry->description));
        }
    }
}

void CRWModulePalette::mFill(QTreeWidget* tree, const ZtPaletteItem& root)
{
    // Deletes all items, so pointers to rows do not survive a refill, and neither does the user's
    // selection.
    tree->clear();
    mAddChildren(nullptr, root, tree);
    tree->expandAll();
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

void CRWModulePalette::mRefreshTrees()
{
    mFill(m_standard, m_data.mGetStandardModuleList());
    mFill(m_custom, m_data.mGetCustomModuleList());
}
