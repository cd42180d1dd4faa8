/*
 * Lets the user name, apply and delete inspector presets. The two dialogs collect a result in
 * m_name, m_chosenName and m_bModified, and the free functions at the end act on it after IDOK by
 * adding, saving or applying. Deleting is the exception: the details dialog removes the preset
 * from memory at once, and its caller saves afterwards. The free functions return false without
 * touching anything when the context lacks presets or an arrangement.
 */
#include "ztapp/shell/dialogs/inspectorpresetdlgs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/uikit/ztkit.h"

CNewInspectorPreset::CNewInspectorPreset(QWidget* parent, const CInspectorPresets* presets)
    : QDialog(parent), m_pPresets(presets)
{
    setWindowTitle(QStringLiteral("New Inspector Preset"));
    m_edit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_edit, 908);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ZtSetDlgCtrlID(ok, IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ZtSetDlgCtrlID(cancel, IDCANCEL);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Name:"), this));
    row->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addLayout(buttons);
    resize(320, sizeHint().height());
    connect(ok, &QPushButton::clicked, this, &CNewInspectorPreset::accept);
    connect(cancel, &QPushButton::clicked, this, &CNewInspectorPreset::reject);
}

// Runs for the OK button in place of QDialog's own accept. An empty refusal text means the name
// may be used; otherwise the message is shown and the dialog stays open with the text for
// correction. Without a preset object the name is not checked.
void CNewInspectorPreset::accept()
{
    const std::string name = ZtS(m_edit->text());
    const std::string refusal = m_pPresets ? m_pPresets->mCheckNewName(name) : std::string();
    if (!refusal.empty()) {
        AppMessageBox(refusal, MB_OK);
        return;
    }
    m_name = m_edit->text();
    // Ends with IDOK explicitly, as that is the code the caller compares with.
    done(IDOK);
}

CInspectorPresetDetails::CInspectorPresetDetails(QWidget* parent, CInspectorPresets* presets)
    : QDialog(parent), m_pPresets(presets)
{
    setWindowTitle(QStringLiteral("Inspector Preset Details"));
    m_list = new QListWidget(this);
    ZtSetDlgCtrlID(m_list, 618);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    ZtSetDlgCtrlID(m_apply, IDOK);
    m_apply->setDefault(true);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    ZtSetDlgCtrlID(m_delete, 1207);
    // Keeps Delete from becoming the default button when it gets the focus, so that Return does
    // not start a deletion.
    m_delete->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    ZtSetDlgCtrlID(close, IDCANCEL);
    close->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_apply);
    buttons->addWidget(m_delete);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addWidget(m_list, 1);
    top->addLayout(buttons);
    resize(340, 220);
    connect(m_apply, &QPushButton::clicked, this, &CInspectorPresetDetails::OnApply);
    connect(m_delete, &QPushButton::clicked, this, &CInspectorPresetDetails::OnDelete);
    connect(close, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnApply(); });
}

// Adds the names in preset order, so a list row is also a preset index; OnDelete depends on that.
// Without presets the list stays empty and Apply and Delete are disabled.
void CInspectorPresetDetails::mInitDialog()
{
    m_list->clear();
    for (int i = 0; m_pPresets && i < m_pPresets->mGetPresetCount(); ++i)
        m_list->addItem(QString::fromUtf8(m_pPresets->m_inspectorPresets.name(i)));
    if (m_list->count())
        m_list->setCurrentRow(0);
    m_apply->setEnabled(m_list->count() > 0);
    m_delete->setEnabled(m_list->count() > 0);
}

// Refills the list before showing it, so a dialog run again starts from the current presets.
int CInspectorPresetDetails::exec()
{
    mInitDialog();
    return QDialog::exec();
}

void CInspectorPresetDetails::OnApply()
{
    const int row = m_list->currentRow();
    // There is no current row once the last preset has been deleted, and the dialog then stays
    // open.
    if (row < 0)
        return;
    // Passes on the name and not the row, because the caller applies presets by name.
    m_chosenName = m_list->item(row)->text();
    done(IDOK);
}

void CInspectorPresetDetails::OnDelete()
{
    const int row = m_list->currentRow();
    if (row < 0 || !m_pPresets)
        return;
    if (AppMessageBox("Are you sure you want to delete this preset?", MB_YESNO) != IDYES)
        return;
    // The same index goes from the presets and from the list. Doing just one of the two would make
    // the next deletion hit a different preset from the one selected.
    m_pPresets->mRemovePreset(row);
    delete m_list->takeItem(row);
    // Tells the caller that a save is due; it is looked at when the dialog ends with IDOK.
    m_bModified = true;
}

// Returns true once the current arrangement has been added under the new name and the save was
// requested. Adding comes first so that the save includes the new preset.
bool ZtOnNewInspectorPreset(QWidget* parent, const ZtInspectorPresetContext& c)
{
    if (!c.presets || !c.arrangement)
        return false;
    CNewInspectorPreset dlg(parent, c.presets);
    if (dlg.exec() != IDOK)
        return false;
    c.presets->mAddPreset(ZtS(dlg.m_name), *c.arrangement);
    c.presets->mSaveInspectorPresets(c.systemFolder, c.systemName, zt::SaveAlone);
    return true;
}

bool ZtOnInspectorPresetDetails(QWidget* parent, const ZtInspectorPresetContext& c)
{
    if (!c.presets || !c.arrangement)
        return false;
    CInspectorPresetDetails dlg(parent, c.presets);
    if (dlg.exec() != IDOK)
        return false;   // deletions stay in memory until the next save
    // Deletions are written before the chosen preset is applied; without a deletion this skips the
    // save.
    if (dlg.m_bModified)
        c.presets->mSaveInspectorPresets(c.systemFolder, c.systemName, zt::SaveAlone);
    c.presets->mApplyInspectorPreset(ZtS(dlg.m_chosenName), *c.arrangement);
    return true;
}

// Applies a recent preset without a dialog. An empty name means there is nothing to apply for that
// entry, and the && then skips the call; otherwise the result of applying is returned.
bool ZtOnRecentInspectorPreset(const ZtInspectorPresetContext& c, int entry)
{
    if (!c.presets || !c.arrangement)
        return false;
    const std::string name = c.presets->mGetRecentName(entry);
    return !name.empty() && c.presets->mApplyInspectorPreset(name, *c.arrangement);
}
