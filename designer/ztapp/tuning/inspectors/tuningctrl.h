// CTuningCtrl: what every tuning control shares. A child dialog of its panel on the dialog base, shown
// for one module variable (or one element of it), with a label button that carries the variable's name
// and units, the tool-mode message that enables it, the context menu with Help, Module Properties and
// Control Properties, and the side lines of the panels' look. It is the variable's control
// (IVariableControl) when it attaches itself, and detaches before it goes.
#pragma once

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <string>

#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/uikit/basedialog.h"
#include "ztapp/tuning/inspectors/inspectormsgs.h"
#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

class CBmpButton;
class CDlgInspector;
class CZtBaseSymbol;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;

// Tests choose a menu item without opening the menu: the hook gets the menu and answers a command id
// (0 for none). Null: the menu opens at the cursor.
using ZtMenuChooser = std::function<int(QMenu* menu, unsigned menuId)>;
void ZtSetMenuChooser(ZtMenuChooser chooser);
// Runs a menu for its owner (the chooser, or the menu at the point) and answers the chosen command.
int ZtChooseMenuCommand(QMenu* menu, unsigned menuId, CBaseDialog* owner, const QPoint& at);

// Runs the module properties dialog for an instance (the shell installs it); null: nothing opens.
using ZtModulePropertiesRunner =
    std::function<int(QWidget* parent, CZtBaseSymbol* instance, const std::string& label,
                      const std::string& instanceName, int toolMode)>;
void ZtSetModulePropertiesRunner(ZtModulePropertiesRunner runner);
int ZtRunModuleProperties(QWidget* parent, CZtBaseSymbol* instance, const std::string& label,
                          const std::string& instanceName, int toolMode);

// While a control stores a value outside tuning mode, nothing it sets off reaches the DSP: the tuning
// host is out of reach for that time (dependent values included).
class ZtDesignWriteScope {
public:
    explicit ZtDesignWriteScope(int toolMode);
    ~ZtDesignWriteScope();
    ZtDesignWriteScope(const ZtDesignWriteScope&) = delete;
    ZtDesignWriteScope& operator=(const ZtDesignWriteScope&) = delete;

private:
    bool m_active;
    class ITuningHost* m_saved = nullptr;
};

class CTuningCtrl : public CBaseDialog, public IVariableControl {
    Q_OBJECT
public:
    CTuningCtrl(unsigned templateId, QWidget* owner);
    ~CTuningCtrl() override;

    void mMoveTo(int x, int y) { move(x, y); }
    // Detaches from the variable and takes the window down (deleted once its handlers have returned).
    virtual void DestroyWindow();
    virtual void mEnable(bool enable) { m_enabled = enable ? 1 : 0; }

    CModuleVariable* mGetVariable() const { return m_pVariable; }
    int mGetToolMode() const { return m_nToolMode; }
    bool mIsEnabled() const { return m_enabled != 0; }
    CBmpButton* mGetLabelButton() const { return m_labelButton; }
    QWidget* mGetOwner() const { return m_pOwner; }
    const std::string& mGetLabel() const { return m_label; }

    // The parent when it is an inspector panel; and the inspector panel also through an array panel.
    CDlgInspector* mParentInspector() const;
    CDlgInspector* mOwningInspector() const;

    // A menu command, through the control's routing (what it does not handle goes on to its parent).
    void mRouteCommand(int commandId);

    // The enable state a tool mode gives a writing control: design mode by design-settable, tuning mode
    // by tunable, otherwise off.
    static bool mEnabledFor(int toolMode, const CModuleVariable* v);

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void OnOK() override {}
    void OnCancel() override {}
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    const char* mGetToolTipText(unsigned controlId) override;
    void mousePressEvent(QMouseEvent* e) override;

    // 1124: store the mode, enable by it, repaint.
    virtual void OnToolMode(int mode);
    // The right click on the control or one of its widgets: its context menu.
    virtual void OnContextMenu(const QPoint& globalPos);
    // The value's tip text (value edit's text and units); empty: no tip.
    virtual QString mValueTipText(unsigned controlId) { (void)controlId; return QString(); }

    // ---- shared parts
    void mMakeLabelButton(const QRect& r);
    // The label button's text (FitLabelText) and, with tip, its hover tip: the label, a line break and
    // the variable's description.
    void mSetLabelText(const std::string& label, const char* units, bool tip);
    QLabel* mMakeStatic(int id, const QRect& r, const QString& text, bool centred = true);
    QLineEdit* mMakeEdit(int id, const QRect& r, bool visible);
    // Runs a menu (popup 0 of menuId) at the cursor, without "Help..." when the parent has no help page;
    // the chosen command goes through the control's command routing.
    void mRunMenu(unsigned menuId, const QPoint& globalPos, QMenu* menu = nullptr);
    void mOpenHelp();
    void mOpenControlProperties(int elementIndex, bool arrayElement);
    // The frame and the lines under the given widgets, in the TileEdge colour, when DrawSides is set.
    // openLeft: no left edge (compact elements after the first); openTop: no top edge.
    void mPaintSides(QPainter& p, std::initializer_list<QWidget*> underlines, bool openLeft = false,
                     bool openTop = false);
    // After a data exchange of the value and its limits: posts 1127 to the inspector panel (the layout
    // counts as modified) when they differ from the last exchange. The first exchange (the control
    // showing what the layout holds) only remembers them: a panel only looked at changes nothing.
    void mExchanged(double value, double minimum, double maximum);
    // Posts 1127 to the inspector panel the control belongs to (directly or through an array panel):
    // the user changed a value its layout's next save writes.
    void mMarkLayoutModified();
    // 1125 sent and 1126 posted to the inspector panel (through an array panel when viaArray).
    void mNotifyRebuild(bool viaArray, bool post1125 = false);
    void mPaintValueEditColours(QLineEdit* edit, bool editing);

    QWidget* m_pOwner;
    CModuleVariable* m_pVariable = nullptr;
    bool m_attached = false;   // the variable pushes values into this control
    bool m_bExchanged = false;              // a data exchange has run
    double m_exchanged[3] = {0, 0, 0};      // value, minimum, maximum at the last exchange
    int m_nToolMode = 0;
    int m_enabled = 1;
    std::string m_label, m_format, m_units;
    CBmpButton* m_labelButton = nullptr;
    QByteArray m_tipBuffer;
    bool m_destroyed = false;

    void mAttach(CModuleVariable* v);
    void mDetach();
};

// The panel (or panel of a panel) a widget belongs to, by class.
template <typename T>
T* ZtAncestorOf(QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* t = qobject_cast<T*>(p))
            return t;
    return nullptr;
}
