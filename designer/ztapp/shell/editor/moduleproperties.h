// The module properties dialogs. CModuleProperties (dialog 2014) belongs to one module instance: where
// its definition came from, its instance name (renamed in place), and its pin groups, whose counts can be
// changed in place in design mode when the module allows it. CPaletteSymbolProperties (dialog 2024)
// shows a palette module's label and definition file.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/uikit/basedialog.h"

class QLabel;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class CZtBaseSymbol;
class CModuleProperties;
struct PaletteModuleEntry;

// Messages to an opener that is an inspector panel.
constexpr unsigned ZTM_INSPECTOR_RENAMED = 1237;   // wParam: the new name (const char*)

// The in-place editor of a pin count.
class CInlineEdit : public QLineEdit {
    Q_OBJECT
public:
    CInlineEdit(CModuleProperties* dialog, QWidget* parent, int row);
    int mGetRow() const { return m_row; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CModuleProperties* m_dialog;
    int m_row;
};

class CModuleProperties : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2014;
    enum {
        IDC_LABEL = 903, IDC_PALETTE_PATH = 904, IDC_FILE = 905, IDC_CLASS = 881, IDC_INSTANCE = 882, IDC_LIST = 889,
        IDC_HELP = 844, IDC_CLOSE = 893, IDC_EDITOR = 10000, IDC_SPIN = 10001
    };

    explicit CModuleProperties(QWidget* opener);
    ~CModuleProperties() override;

    // Set by the opener before the dialog runs.
    CZtBaseSymbol* m_pModule = nullptr;
    std::string m_className;
    std::string m_instanceName;   // at opening
    int m_toolMode = 1;
    // An inspector panel hears of renames (1237) and pin-count changes (1126).
    bool m_openerIsInspector = false;
    // The editor makes renames and count changes undoable; without them the instance is changed directly.
    std::function<bool(const std::string& name)> m_rename;
    std::function<bool(bool input, int group, int count)> m_setCount;

    // ---- the list
    QTreeWidget* mGetList() const { return m_list; }
    int mGetSelectedRow() const { return m_selectedRow; }
    const std::vector<ZtPinGroupRow>& mGetRows() const { return m_rows; }
    CInlineEdit* mGetEditor() const { return m_editor; }
    QScrollBar* mGetSpin() const { return m_spin; }
    QLineEdit* mGetInstanceEdit() const { return m_instance; }
    QPushButton* mGetHelpButton() const { return m_help; }
    // Selects a row and opens its count editor when the row may change (no editor open yet).
    void mSelectRow(int row);
    // Ends the editor: commit takes the typed count, otherwise it is dropped.
    void mEndEdit(bool commit);
    // Checks the typed instance name and renames the instance.
    void mValidateName();
    // Makes the dialog's client height h (kept within its limits; the width never changes).
    int mClampHeight(int h) const;

    const char* mGetToolTipText(unsigned controlId) override;

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void _mFillRows();
    void _mUpdateTitle(const QString& name);
    void _mPlaceEditor();

    QPointer<QWidget> m_opener;
    QLabel* m_label = nullptr;
    QLabel* m_palettePath = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_class = nullptr;
    QLineEdit* m_instance = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_close = nullptr;
    CInlineEdit* m_editor = nullptr;
    QScrollBar* m_spin = nullptr;
    std::vector<ZtPinGroupRow> m_rows;
    int m_selectedRow = -1;
    int m_busy = 1;
    bool m_committing = false;
    int m_initialHeight = 0;
    int m_fixedWidth = 0;
    std::string m_helpPage;
    std::string m_tipText;
};

class CPaletteSymbolProperties : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2024;
    explicit CPaletteSymbolProperties(QWidget* parent);
    const PaletteModuleEntry* m_pEntry = nullptr;
    int exec() override;

private:
    QLabel* m_text;
};
