// The preset dialogs of the layout: "Capture Preset" chooses the module instances whose settings go into
// a new preset, its name and its two flags; "Edit Presets" lists the layout's presets with their module
// entries to apply, rename, delete, flag and reload them; "Edit Preset" is the small rename box.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/services/frameservices.h"
#include "ztapp/shell/dialogs/preseteditsession.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CZtBaseSymbol;
class CZtModel;
class CPresetMgr;

class CDlgCapturePreset : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 294;
    static constexpr unsigned kTickMessage = 1136;
    explicit CDlgCapturePreset(QWidget* parent = nullptr);

    CZtModel* m_pModel = nullptr;
    const std::vector<std::int32_t>* m_pModuleIds = nullptr;
    std::vector<CZtBaseSymbol*>* m_pChosen = nullptr;
    bool m_compile = false;
    bool m_default = false;
    QString m_name;

    int exec() override;
    void mInitDialog();
    void accept() override;

    QComboBox* mGetSaveTo() const { return m_saveTo; }
    QTreeWidget* mGetTree() const { return m_tree; }
    QCheckBox* mGetCompile() const { return m_compileBox; }
    QCheckBox* mGetDefault() const { return m_defaultBox; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void _mTickSelected();
    QComboBox* m_saveTo;
    QCheckBox* m_compileBox;
    QCheckBox* m_defaultBox;
    QTreeWidget* m_tree;
};

class CDlgEditText : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 297;
    CDlgEditText(const QString& caption, const QString& text, QWidget* parent = nullptr);
    QString m_text;
    // A further check of the new name ("" accepts), after the C-identifier rule.
    std::function<std::string(const std::string&)> m_check;
    QLineEdit* mGetEdit() const { return m_edit; }
    void accept() override;

private:
    QLineEdit* m_edit;
};

class CDlgEditPreset : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 295;
    enum { IDC_TREE = 801, IDC_APPLY = 802, IDC_RESCAN = 803, IDC_RENAME = 804, IDC_DELETE = 805, IDC_TOGGLE_DSP = 806,
           IDC_TOGGLE_DEFAULT = 807 };
    explicit CDlgEditPreset(QWidget* parent = nullptr);
    ~CDlgEditPreset() override;

    CZtModel* m_pModel = nullptr;

    int exec() override;
    void mInitDialog();
    void accept() override;
    void reject() override;

    void OnApply();
    void OnRename();
    void OnToggleOnDsp();
    void OnToggleDefault();
    void OnDelete();
    void OnRescan();
    // The popup menu of the selected item (null when nothing is selected).
    QMenu* mContextMenu();

    QTreeWidget* mGetTree() const { return m_tree; }
    QPushButton* mGetButton(int id) const;
    const CPresetEditSession& mGetSession() const { return m_session; }
    bool mRescanned() const { return m_rescanned; }
    // OK changed the layout's presets (the dialog's Apply marks the layout modified itself, at once).
    bool mChanged() const { return m_changed; }

private:
    void _mFill(const std::vector<CPresetMgr*>& presets);
    void _mSelectionChanged();
    void _mRelabel(int preset);
    void _mEnablePresetButtons(bool on);
    // The selected preset's index, and the module entry's (-1 for a preset item); false with none.
    bool _mSelection(int& preset, int& module) const;
    CPresetMgr* _mPresetOf(int preset) const;

    CPresetEditSession m_session;
    QTreeWidget* m_tree;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_buttons[6];   // apply, rescan, rename, delete, toggle dsp, toggle default
    std::vector<CPresetMgr*> m_rescannedPresets;   // owned until OK hands them to the layout
    bool m_rescanned = false;
    bool m_changed = false;
};

// What the layout model asks through the frame: the capture dialog's answer and the edit dialog's run.
CapturePresetAnswer ZtRunCapturePresetDialog(QWidget* parent, CZtModel* model);
// True when it ended with OK and changed the presets.
bool ZtRunEditPresetsDialog(QWidget* parent, CZtModel* model);
// The four pictures of the preset tree (preset, selected preset, module entry, selected module entry).
QImage ZtPresetTreeImages();
