// What the module palette does besides showing its trees: a module item is dragged onto the layout
// (our own MIME type carrying the module's name and definition file; the layout builds the instance
// where it is dropped, from the palette's own definition), hover tips show a module's description, and
// the context menu offers "Rescan Module Path", "Properties" and "Help".
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "ztapp/uikit/hovermachine.h"
#include "ztapp/uikit/ztticker.h"

class QDockWidget;
class QDrag;
class QMenu;
class QTabWidget;
class CBaseTooltip;
class CRWModulePaletteData;
struct PaletteModuleEntry;

// The palette's images: 0 module (its selected form included), 2 closed folder, 3 open folder.
QIcon ZtPaletteIcon(int image);

// One module tree ("Standard Modules" or "Custom Modules"). Module items carry the module's name,
// definition file and description; folder items carry nothing.
class CZtObjectList : public QTreeWidget {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole, PathRole, DescriptionRole };
    explicit CZtObjectList(QWidget* parent);
    ~CZtObjectList() override;

    // Whether a module may be dragged now (the active layout is editable).
    std::function<bool()> m_canDrag;
    // Runs the drag; tests replace it to deliver the drop themselves.
    std::function<Qt::DropAction(QDrag*)> m_execDrag;
    // The drag data of an item; null for folders.
    QMimeData* mMimeFor(QTreeWidgetItem* item) const;
    // Called first thing in the destructor, while the tree is still whole: whoever watches its events
    // lets go here, not from events the half-destroyed widget still sends.
    std::function<void()> m_onDestroying;

protected:
    void startDrag(Qt::DropActions actions) override;
};

class CRWPaletteController : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoverTimer = 27802;
    static constexpr int kRescanCommand = 146, kPropertiesCommand = 32870, kHelpCommand = 32880;

    CRWPaletteController(QDockWidget* bar, QTabWidget* tabs, CZtObjectList* standard, CZtObjectList* custom,
                         CRWModulePaletteData* data);
    ~CRWPaletteController() override;

    // ---- commands of the context menu
    void OnCommand(int id);
    // Builds the bar's menu for the item under a tree point (the item becomes the selected one).
    QMenu* mBuildMenu(CZtObjectList* tree, const QPoint& treePos);
    const std::string& mGetHelpPage() const { return m_helpPage; }
    // The entry of a tree item (null for folders).
    const PaletteModuleEntry* mEntryOf(QTreeWidgetItem* item) const;

    // ---- hover tips (100 ms)
    void OnTimer();
    CHoverMachine& mGetHover() { return m_hover; }
    CBaseTooltip* mGetToolTip() const { return m_tip; }
    void mCloseToolTip();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    CZtObjectList* _mActiveTree() const;
    void _mForgetTree(int index);
    bool _mShowTip();

    QDockWidget* m_bar;
    QTabWidget* m_tabs;
    CZtObjectList* m_trees[2];   // null once a tree is being destroyed
    CRWModulePaletteData* m_data;
    std::string m_helpPage;
    const PaletteModuleEntry* m_menuEntry = nullptr;
    CHoverMachine m_hover;
    CBaseTooltip* m_tip = nullptr;
    QPoint m_cursor;          // in the tree under the mouse
    CZtObjectList* m_underMouse = nullptr;
    CZtTicker m_timer;
};
