// The two dialogs of inspector presets and the View-menu commands' workers that run them:
// CNewInspectorPreset asks for a new preset's name, CInspectorPresetDetails lists the presets to apply
// or delete one.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;
class QListWidget;
class QPushButton;
class CInspectorPresets;
class IInspectorArrangement;

class CNewInspectorPreset : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2029;
    CNewInspectorPreset(QWidget* parent, const CInspectorPresets* presets);
    QString m_name;
    QLineEdit* mGetEdit() const { return m_edit; }
    void accept() override;

private:
    const CInspectorPresets* m_pPresets;
    QLineEdit* m_edit;
};

class CInspectorPresetDetails : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2030;
    CInspectorPresetDetails(QWidget* parent, CInspectorPresets* presets);

    bool m_bModified = false;
    QString m_chosenName;

    int exec() override;
    void mInitDialog();
    void OnApply();
    void OnDelete();
    QListWidget* mGetList() const { return m_list; }
    QPushButton* mGetApply() const { return m_apply; }
    QPushButton* mGetDelete() const { return m_delete; }

private:
    CInspectorPresets* m_pPresets;
    QListWidget* m_list;
    QPushButton* m_apply;
    QPushButton* m_delete;
};

// The commands, on the frame's presets, the active layout's arrangement and the open system.
struct ZtInspectorPresetContext {
    CInspectorPresets* presets = nullptr;
    IInspectorArrangement* arrangement = nullptr;
    std::string systemFolder, systemName;
};
// New Inspector Preset: the name dialog, the preset, the file. False when cancelled.
bool ZtOnNewInspectorPreset(QWidget* parent, const ZtInspectorPresetContext& c);
// More...: the details dialog; OK writes the file when presets were deleted and applies the choice.
bool ZtOnInspectorPresetDetails(QWidget* parent, const ZtInspectorPresetContext& c);
// The recent entries 0 to 2: applies the preset of that name when the entry is not empty.
bool ZtOnRecentInspectorPreset(const ZtInspectorPresetContext& c, int entry);
