// The "Module Palette" docking bar: the modules the last scan found, in the two trees "Standard Modules"
// and "Custom Modules", grouped by palette path. It shows the palette's data; dragging modules onto the
// layout belongs to the layout editor.
#pragma once

#include <QDockWidget>

#include "ztapp/shell/core/rwmodulepalettedata.h"

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class CRWModulePalette : public QDockWidget {
    Q_OBJECT
public:
    explicit CRWModulePalette(QWidget* parent);
    ~CRWModulePalette() override;

    CRWModulePaletteData& mGetData() { return m_data; }
    QTreeWidget* mGetStandardTree() const { return m_standard; }
    QTreeWidget* mGetCustomTree() const { return m_custom; }
    // Rebuilds the trees from the data.
    void mRefreshTrees();

private:
    static void mFill(QTreeWidget* tree, const ZtPaletteItem& root);
    static void mAddChildren(QTreeWidgetItem* parent, const ZtPaletteItem& item, QTreeWidget* tree);

    CRWModulePaletteData m_data;
    QTabWidget* m_tabs;
    QTreeWidget* m_standard;
    QTreeWidget* m_custom;
};
