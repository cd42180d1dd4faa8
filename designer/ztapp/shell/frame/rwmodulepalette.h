// The "Module Palette" docking bar: the modules the last scan found, in the two trees "Standard Modules"
// and "Custom Modules", grouped by palette path. It shows the palette's data; dragging modules onto the
// layout, hover tips and the context menu are the layout editor's (CRWPaletteController).
#pragma once

#include <QDockWidget>

#include "ztapp/shell/core/rwmodulepalettedata.h"
#include "ztapp/shell/editor/rwpalettebehaviour.h"

class QTabWidget;
class QTreeWidgetItem;

class CRWModulePalette : public QDockWidget {
    Q_OBJECT
public:
    explicit CRWModulePalette(QWidget* parent);
    ~CRWModulePalette() override;

    CRWModulePaletteData& mGetData() { return m_data; }
    CZtObjectList* mGetStandardTree() const { return m_standard; }
    CZtObjectList* mGetCustomTree() const { return m_custom; }
    CRWPaletteController* mGetBehaviour() const { return m_behaviour; }
    // Rebuilds the trees from the data.
    void mRefreshTrees();

private:
    static void mFill(QTreeWidget* tree, const ZtPaletteItem& root);
    static void mAddChildren(QTreeWidgetItem* parent, const ZtPaletteItem& item, QTreeWidget* tree);

    CRWModulePaletteData m_data;
    QTabWidget* m_tabs;
    CZtObjectList* m_standard;
    CZtObjectList* m_custom;
    CRWPaletteController* m_behaviour;
};
