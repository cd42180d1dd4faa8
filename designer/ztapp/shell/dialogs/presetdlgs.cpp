/*
 * Runs three modal dialogs around a layout model's presets: one picks modules and a name for a new
 * preset, one asks for a new name, and one edits the list of presets. The capture and edit dialogs
 * need m_pModel set before exec(), which fills them from it. Capturing only hands back an answer
 * and leaves the model alone. Editing collects renames, toggles and deletions in m_session, and
 * accept() commits them. A rescan loads a second set of presets, which belongs to the dialog until
 * accept() gives it to the model or it is deleted.
 */
#include "ztapp/shell/dialogs/presetdlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/presets/presetname.h"
#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

// A row of the edit tree holds two numbers: the index of its preset in the session's list and the
// index of its module there, or -1 when the row is the preset itself.
constexpr int kPresetRole = Qt::UserRole;
constexpr int kModuleRole = Qt::UserRole + 1;
constexpr unsigned kTreeBitmap = 296;
// Red, green and blue are equal here, so the value reads the same in either byte order.
constexpr COLORREF kTreeMask = 0x808080;

QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    ZtSetDlgCtrlID(b, id);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever of them has the focus. With this off, Enter goes to the button marked with
    // setDefault.
    b->setAutoDefault(false);
    return b;
}

// The strip holds 20 pixel wide pictures side by side, so TreeIcon(2, 3) cuts at x = 40 for the
// normal state and at x = 60 for a selected row.
QIcon TreeIcon(int normal, int selected)
{
    const QImage all = ZtTransparentImage(ZtPresetTreeImages(), kTreeMask);
    QIcon icon(QPixmap::fromImage(all.copy(normal * 20, 0, 20, 20)));
    icon.addPixmap(QPixmap::fromImage(all.copy(selected * 20, 0, 20, 20)), QIcon::Selected);
    return icon;
}

}  // namespace

QImage ZtPresetTreeImages()
{
    QImage stored = ZtLoadBitmapResource(kTreeBitmap);
    if (!stored.isNull())
        return stored;
    // Four 20 x 20 pictures on the grey that stands for transparent: a preset sheet, the same
    // highlighted, a module box with pins, the same highlighted.
    QImage img(80, 20, QImage::Format_RGB32);
    img.fill(ZtColor(kTreeMask));
    QPainter p(&img);
    for (int i = 0; i < 2; ++i) {
        const QColor paper = i ? QColor(255, 255, 210) : QColor(255, 255, 255);
        const QRect sheet(i * 20 + 4, 2, 12, 16);
        p.fillRect(sheet, paper);
        p.setPen(i ? QColor(0, 0, 160) : QColor(40, 40, 40));
        // drawRect with a thin pen covers one pixel more than the rectangle's width and height.
        // Shrunk by one, the outline of the 12 x 16 sheet stays on its own edge pixels.
        p.drawRect(sheet.adjusted(0, 0, -1, -1));
        // Three text lines per sheet, at y = 6, 9 and 12; the next step, 15, is past the limit.
        for (int y = 6; y <= 14; y += 3) p.drawLine(i * 20 + 6, y, i * 20 + 13, y);
    }
    // The module pictures take the third and fourth places of the strip, starting at x = 40 and x
    // = 60.
    for (int i = 0; i < 2; ++i) {
        const int x = 40 + i * 20;
        const QRect box(x + 5, 5, 10, 10);
        p.fillRect(box, i ? QColor(120, 160, 255) : QColor(200, 210, 230));
        p.setPen(i ? QColor(0, 0, 160) : QColor(40, 40, 40));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawLine(x + 2, 8, x + 4, 8);
        p.drawLine(x + 2, 11, x + 4, 11);
        p.drawLine(x + 15, 10, x + 17, 10);
    }
    p.end();
    // The drawn strip is registered under the id that the load at the top of this function asks
    // for.
    ZtRegisterBitmap(kTreeBitmap, img);
    return img;
}

// ---- Capture Preset -----------------------------------------------------------------------------------------

CDlgCapturePreset::CDlgCapturePreset(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Capture Preset"));
    m_saveTo = new QComboBox(this);
    m_saveTo->setEditable(true);
    ZtSetDlgCtrlID(m_saveTo, 717);
    m_compileBox = new QCheckBox(QStringLiteral("Compile Preset with target"), this);
    ZtSetDlgCtrlID(m_compileBox, 671);
    m_defaultBox = new QCheckBox(QStringLiteral("Set as Default"), this);
    ZtSetDlgCtrlID(m_defaultBox, 836);
    m_tree = new QTreeWidget(this);
    ZtSetDlgCtrlID(m_tree, 734);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    auto* checkAll = Button(this, "Check All", 668);
    auto* uncheckAll = Button(this, "Uncheck All", 669);
    auto* ok = Button(this, "OK", IDOK);
    ok->setDefault(true);
    auto* cancel = Button(this, "Cancel", IDCANCEL);

    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(new QLabel(QStringLiteral("Save To:"), this));
    saveRow->addWidget(m_saveTo, 1);
    auto* checks = new QHBoxLayout;
    checks->addWidget(checkAll);
    checks->addWidget(uncheckAll);
    checks->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(saveRow);
    top->addWidget(m_compileBox);
    top->addWidget(m_defaultBox);
    top->addWidget(new QLabel(QStringLiteral("Select Modules to store in Preset"), this));
    top->addWidget(m_tree, 1);
    top->addLayout(checks);
    top->addLayout(buttons);
    resize(320, 400);

    // The lambda holds nothing but this and is copied into both connections, since the local
    // itself is gone by the time a button is clicked.
    auto setAll = [this](Qt::CheckState s) {
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) m_tree->topLevelItem(i)->setCheckState(0, s);
    };
    connect(checkAll, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
    connect(uncheckAll, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
    connect(ok, &QPushButton::clicked, this, &CDlgCapturePreset::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgCapturePreset::reject);
}

void CDlgCapturePreset::mInitDialog()
{
    m_saveTo->clear();
    if (m_pModel)
        for (CPresetMgr* p : m_pModel->m_presets) m_saveTo->addItem(ZtQ(p->mGetName()));
    // The first item added to an empty combo box becomes the current one and its name would stand
    // in the edit field. The field is cleared so that overwriting an existing preset takes a
    // deliberate choice.
    m_saveTo->setEditText(QString());
    m_tree->clear();
    std::vector<CZtBaseSymbol*> instances;
    // An id that finds no object, or an object that is not a CZtBaseSymbol, gets no row.
    if (m_pModel && m_pModuleIds)
        for (std::int32_t id : *m_pModuleIds)
            if (auto* s = dynamic_cast<CZtBaseSymbol*>(m_pModel->FindById(id))) instances.push_back(s);
    // Letter case is ignored in the order, and names that differ only in case keep the order of
    // the id list.
    std::stable_sort(instances.begin(), instances.end(), [](CZtBaseSymbol* a, CZtBaseSymbol* b) {
        return QString::compare(ZtQ(a->mGetInstanceName()), ZtQ(b->mGetInstanceName()), Qt::CaseInsensitive) < 0;
    });
    for (CZtBaseSymbol* s : instances) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(ZtQ(s->mGetInstanceName())));
        // The row borrows the symbol, so the symbols have to outlive the run of the dialog. The
        // pointer is stored as void* made from a CZtBaseSymbol*, and the readers have to cast back
        // to exactly that type.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(s)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    _mTickSelected();
}

// Runs at the end of mInitDialog and again on the message posted by showEvent. It only adds ticks,
// so the second run takes none away.
void CDlgCapturePreset::_mTickSelected()
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        auto* s = static_cast<CZtBaseSymbol*>(item->data(0, Qt::UserRole).value<void*>());
        if (m_pModel && s && m_pModel->mIsSelected(s)) item->setCheckState(0, Qt::Checked);
    }
}

int CDlgCapturePreset::exec()
{
    mInitDialog();
    return QDialog::exec();
}

void CDlgCapturePreset::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ZtPostMessage(this, kTickMessage);
}

bool CDlgCapturePreset::event(QEvent* e)
{
    if (ZtMessageEvent::MessageOf(e) == kTickMessage) {
        _mTickSelected();
        return true;
    }
    return QDialog::event(e);
}

void CDlgCapturePreset::accept()
{
    std::vector<CZtBaseSymbol*> chosen;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            chosen.push_back(static_cast<CZtBaseSymbol*>(item->data(0, Qt::UserRole).value<void*>()));
    }
    // Written before the checks below, so the caller's list may be filled although the dialog is
    // cancelled later; ZtRunCapturePresetDialog reads it only after IDOK.
    if (m_pChosen)
        *m_pChosen = chosen;
    // Without a module the whole dialog ends as cancelled, while a missing or refused name further
    // down leaves it open for another try.
    if (chosen.empty()) {
        AppMessageBox("No Modules Selected, unable to create preset", MB_OK);
        done(IDCANCEL);
        return;
    }
    m_compile = m_compileBox->isChecked();
    m_default = m_defaultBox->isChecked();
    m_name = m_saveTo->currentText();
    const std::string name = ZtS(m_name);
    if (name.empty()) {
        AppMessageBox("Please enter a name for the preset", MB_OK);
        return;
    }
    // PresetNameRefusal answers the text to show, and an empty text lets the name pass.
    if (const std::string refusal = PresetNameRefusal(name); !refusal.empty()) {
        AppMessageBox(refusal, MB_OK);
        return;
    }
    done(IDOK);
}

// The answer is filled in only after IDOK; a null model or any other result returns it as
// constructed. The dialog writes the chosen symbols through a pointer to the local list, which is
// declared first and so outlives the dialog.
CapturePresetAnswer ZtRunCapturePresetDialog(QWidget* parent, CZtModel* model)
{
    CapturePresetAnswer answer;
    if (!model)
        return answer;
    std::vector<CZtBaseSymbol*> chosen;
    CDlgCapturePreset dlg(parent);
    dlg.m_pModel = model;
    dlg.m_pModuleIds = &model->m_moduleIds;
    dlg.m_pChosen = &chosen;
    if (dlg.exec() != IDOK)
        return answer;
    answer.ok = true;
    answer.name = ZtS(dlg.m_name);
    answer.inBuild = dlg.m_compile;
    answer.isDefault = dlg.m_default;
    // The symbols are turned into ids here, so the answer holds no pointers into the layout.
    for (CZtBaseSymbol* s : chosen) answer.moduleIds.push_back(s->GetId());
    return answer;
}

// ---- Edit Preset (rename box) ---------------------------------------------------------------------------------

CDlgEditText::CDlgEditText(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent), m_text(text)
{
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Edit Preset") : caption);
    auto* group = new QGroupBox(QStringLiteral("Enter New Name:"), this);
    auto* gl = new QVBoxLayout(group);
    m_edit = new QLineEdit(text, group);
    ZtSetDlgCtrlID(m_edit, 807);
    gl->addWidget(m_edit);
    auto* ok = Button(this, "OK", IDOK);
    ok->setDefault(true);
    auto* cancel = Button(this, "Cancel", IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    // With the old name focused and selected, typing replaces it at once.
    m_edit->setFocus();
    m_edit->selectAll();
    connect(ok, &QPushButton::clicked, this, &CDlgEditText::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgEditText::reject);
    // Wide enough for the whole caption in the title bar, beside the title bar's own buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(std::max(minimumSizeHint().width(), QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 120));
}

// The name must be a C identifier first; then m_check, when the caller has set one, may still
// refuse it with a text to show. A refusal leaves the dialog open and m_text unchanged, so the
// caller sees a new name only after IDOK.
void CDlgEditText::accept()
{
    const std::string text = ZtS(m_edit->text());
    if (!IsValidCIdentifier(text.c_str())) {
        AppMessageBox("Please enter a C compliant name for the Preset", MB_OK);
        return;
    }
    if (m_check) {
        const std::string refusal = m_check(text);
        if (!refusal.empty()) {
            AppMessageBox(refusal, MB_OK);
            return;
        }
    }
    m_text = m_edit->text();
    done(IDOK);
}

// ---- Edit Presets ---------------------------------------------------------------------------------------------

CDlgEditPreset::CDlgEditPreset(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit Presets"));
    m_tree = new QTreeWidget(this);
    ZtSetDlgCtrlID(m_tree, IDC_TREE);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIconSize(QSize(20, 20));
    // This policy makes the tree emit customContextMenuRequested, which the last connection below
    // answers.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ok = Button(this, "OK", IDOK);
    m_ok->setDefault(true);
    m_cancel = Button(this, "Cancel", IDCANCEL);
    // The positions in m_buttons are fixed: the connections below and mGetButton address the same
    // six numbers, so a button that moves has to move in all three places.
    m_buttons[0] = Button(this, "Apply", IDC_APPLY);
    m_buttons[1] = Button(this, "Rescan All", IDC_RESCAN);
    m_buttons[2] = Button(this, "Rename...", IDC_RENAME);
    m_buttons[3] = Button(this, "Delete", IDC_DELETE);
    m_buttons[4] = Button(this, "Toggle\n'On DSP'", IDC_TOGGLE_DSP);
    m_buttons[5] = Button(this, "Toggle 'Default'", IDC_TOGGLE_DEFAULT);
    auto* side = new QVBoxLayout;
    side->addWidget(m_ok);
    side->addWidget(m_cancel);
    side->addSpacing(12);
    for (QPushButton* b : m_buttons) side->addWidget(b);
    side->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addWidget(m_tree, 1);
    top->addLayout(side);
    resize(420, 360);

    connect(m_ok, &QPushButton::clicked, this, &CDlgEditPreset::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgEditPreset::reject);
    connect(m_buttons[0], &QPushButton::clicked, this, &CDlgEditPreset::OnApply);
    connect(m_buttons[1], &QPushButton::clicked, this, &CDlgEditPreset::OnRescan);
    connect(m_buttons[2], &QPushButton::clicked, this, &CDlgEditPreset::OnRename);
    connect(m_buttons[3], &QPushButton::clicked, this, &CDlgEditPreset::OnDelete);
    connect(m_buttons[4], &QPushButton::clicked, this, &CDlgEditPreset::OnToggleOnDsp);
    connect(m_buttons[5], &QPushButton::clicked, this, &CDlgEditPreset::OnToggleDefault);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { _mSelectionChanged(); });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The row under the pointer becomes current first, because the menu and its commands act
        // on the current row. A click on empty space leaves the current row as it was.
        if (QTreeWidgetItem* item = m_tree->itemAt(at)) m_tree->setCurrentItem(item);
        if (QMenu* menu = mContextMenu()) {
            // exec() returns when the menu has closed. The menu is a child of the dialog, and
            // without the delete each right click would leave one behind until the dialog goes.
            menu->exec(m_tree->viewport()->mapToGlobal(at));
            delete menu;
        }
    });
}

// Deletes rescanned presets still held when neither accept() nor reject() has run. Both of them
// empty the list, so no preset is deleted twice.
CDlgEditPreset::~CDlgEditPreset()
{
    for (CPresetMgr* p : m_rescannedPresets) ZtDeletePreset(p);
}

QPushButton* CDlgEditPreset::mGetButton(int id) const
{
    switch (id) {
    case IDOK: return m_ok;
    case IDCANCEL: return m_cancel;
    case IDC_APPLY: return m_buttons[0];
    case IDC_RESCAN: return m_buttons[1];
    case IDC_RENAME: return m_buttons[2];
    case IDC_DELETE: return m_buttons[3];
    case IDC_TOGGLE_DSP: return m_buttons[4];
    case IDC_TOGGLE_DEFAULT: return m_buttons[5];
    default: return nullptr;
    }
}

void CDlgEditPreset::mInitDialog()
{
    if (m_pModel)
        _mFill(m_pModel->m_presets);
}

int CDlgEditPreset::exec()
{
    mInitDialog();
    return QDialog::exec();
}

// OK, Cancel and Rescan All are left out: with no preset to work on, a rescan can still bring some
// in.
void CDlgEditPreset::_mEnablePresetButtons(bool on)
{
    for (int id : {IDC_APPLY, IDC_RENAME, IDC_DELETE, IDC_TOGGLE_DSP, IDC_TOGGLE_DEFAULT}) mGetButton(id)->setEnabled(on);
}

// Serves the opening of the dialog and each rescan. The session is filled first because the rows
// store indices into its list. OnDelete removes rows without renumbering the others, so the
// indices depend on the session keeping its remaining entries in their places.
void CDlgEditPreset::_mFill(const std::vector<CPresetMgr*>& presets)
{
    m_session.mFill(presets);
    m_tree->clear();
    // With nothing to edit, OK is disabled too, which leaves Cancel and Rescan All.
    if (presets.empty()) {
        m_ok->setEnabled(false);
        _mEnablePresetButtons(false);
        return;
    }
    m_ok->setEnabled(true);
    _mEnablePresetButtons(true);
    const QIcon presetIcon = TreeIcon(0, 1), moduleIcon = TreeIcon(2, 3);
    const auto& infos = m_session.mGetPresets();
    for (int p = 0; p < static_cast<int>(infos.size()); ++p) {
        auto* root = new QTreeWidgetItem(m_tree, QStringList(ZtQ(CPresetEditSession::mLabel(infos[static_cast<size_t>(p)]))));
        root->setIcon(0, presetIcon);
        root->setData(0, kPresetRole, p);
        root->setData(0, kModuleRole, -1);
        const auto& modules = infos[static_cast<size_t>(p)].modules;
        for (int m = 0; m < static_cast<int>(modules.size()); ++m) {
            auto* child = new QTreeWidgetItem(root, QStringList(ZtQ(modules[static_cast<size_t>(m)].name)));
            child->setIcon(0, moduleIcon);
            child->setData(0, kPresetRole, p);
            child->setData(0, kModuleRole, m);
        }
    }
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    _mSelectionChanged();
}

// Answers false without a current row and then leaves both numbers untouched, which is why the
// callers start them at -1.
bool CDlgEditPreset::_mSelection(int& preset, int& module) const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return false;
    preset = item->data(0, kPresetRole).toInt();
    module = item->data(0, kModuleRole).toInt();
    return true;
}

CPresetMgr* CDlgEditPreset::_mPresetOf(int preset) const
{
    const auto& infos = m_session.mGetPresets();
    return preset >= 0 && preset < static_cast<int>(infos.size()) ? infos[static_cast<size_t>(preset)].preset : nullptr;
}

// Does nothing once the session has no preset left, so a late change of the current row cannot
// enable buttons that OnDelete is about to switch off.
void CDlgEditPreset::_mSelectionChanged()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module) || !m_session.mAnyPresetLeft())
        return;
    const bool isModule = module >= 0;
    // These four commands work on a whole preset. Delete serves both kinds of row, and its text
    // tells which one it would remove.
    for (int id : {IDC_APPLY, IDC_TOGGLE_DSP, IDC_TOGGLE_DEFAULT, IDC_RENAME}) mGetButton(id)->setEnabled(!isModule);
    mGetButton(IDC_DELETE)->setEnabled(true);
    mGetButton(IDC_DELETE)->setText(isModule ? QStringLiteral("Delete Module") : QStringLiteral("Delete Preset"));
}

// The row is found by its stored index, not by its position: once preset 0 of three is deleted,
// preset 2 stands in row 1.
void CDlgEditPreset::_mRelabel(int preset)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, kPresetRole).toInt() == preset)
            item->setText(0, ZtQ(CPresetEditSession::mLabel(m_session.mGetPresets()[static_cast<size_t>(preset)])));
    }
}

// Null without a current row. The caller deletes the menu after use.
QMenu* CDlgEditPreset::mContextMenu()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module))
        return nullptr;
    auto* menu = new QMenu(this);
    if (module < 0) {
        menu->addAction(QStringLiteral("Apply Preset"), this, &CDlgEditPreset::OnApply);
        menu->addAction(QStringLiteral("Rename Preset..."), this, &CDlgEditPreset::OnRename);
        menu->addAction(QStringLiteral("Toggle 'On DSP'"), this, &CDlgEditPreset::OnToggleOnDsp);
        menu->addAction(QStringLiteral("Toggle 'Default'"), this, &CDlgEditPreset::OnToggleDefault);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete Preset"), this, &CDlgEditPreset::OnDelete);
    } else {
        menu->addAction(QStringLiteral("Delete Module"), this, &CDlgEditPreset::OnDelete);
    }
    return menu;
}

void CDlgEditPreset::OnApply()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module) || module >= 0)
        return;
    // At once, and not undone by Cancel: the preset's values are the layout's now, as after Apply
    // Preset in the Layout menu.
    if (CPresetMgr* p = _mPresetOf(preset)) {
        p->mApply(true, false);
        if (m_pModel)
            m_pModel->SetModifiedFlag(true);
    }
}

void CDlgEditPreset::OnRename()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module) || module >= 0)
        return;
    CDlgEditText box(QStringLiteral("Rename Preset"), ZtQ(m_session.mGetPresets()[static_cast<size_t>(preset)].name),
                     this);
    // The box asks the session about each name while it is open, so a refused name can be
    // corrected in place; the rename itself waits for IDOK.
    box.m_check = [this, preset](const std::string& name) { return m_session.mCheckRename(preset, name); };
    if (box.exec() != IDOK)
        return;
    m_session.mRename(preset, ZtS(box.m_text));
    _mRelabel(preset);
}

void CDlgEditPreset::OnToggleOnDsp()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module) || module >= 0)
        return;
    m_session.mToggleOnDsp(preset);
    _mRelabel(preset);
}

void CDlgEditPreset::OnToggleDefault()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module) || module >= 0)
        return;
    m_session.mToggleDefault(preset);
    _mRelabel(preset);
}

// The session is changed before the row goes, since deleting the row can move the current item and
// run _mSelectionChanged. The row to select next is also found beforehand, while the old one still
// has neighbours. With A open over a1 and a2 and followed by B, deleting A steps over a1 and a2
// and selects B.
void CDlgEditPreset::OnDelete()
{
    int preset = -1, module = -1;
    if (!_mSelection(preset, module))
        return;
    QTreeWidgetItem* item = m_tree->currentItem();
    QTreeWidgetItem* next = m_tree->itemBelow(item);
    if (module < 0) {
        m_session.mDeletePreset(preset);
        // The item below a preset may be one of its own module entries: the next preset then.
        while (next && next->parent() == item) next = m_tree->itemBelow(next);
    } else {
        m_session.mDeleteModule(preset, module);
    }
    // Nothing usable below, as for the last row: the row above is taken, which may be a module of
    // the preset before.
    if (!next)
        next = m_tree->itemAbove(item);
    if (next && next->parent() == item)
        next = nullptr;
    // Deleting the item takes it out of the tree together with its module rows, so next must not
    // be one of them.
    delete item;
    if (next)
        m_tree->setCurrentItem(next);
    if (!m_session.mAnyPresetLeft())
        _mEnablePresetButtons(false);
    else
        _mSelectionChanged();
}

void CDlgEditPreset::OnRescan()
{
    if (AppMessageBox("Rescanning presets will remove any unsaved presets\nfrom memory and reload disk based ones.\n\n"
                      "Would you like to continue?",
                      MB_OKCANCEL) != IDOK)
        return;
    if (!m_pModel)
        return;
    std::string folder;
    m_pModel->mGetPresetFolder(folder, true);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return;   // a folder that cannot be listed changes nothing
    m_rescanned = true;
    // A second rescan drops what the first one loaded. The session still holds pointers to those
    // presets until _mFill replaces its list, so nothing may use it in between.
    for (CPresetMgr* p : m_rescannedPresets) ZtDeletePreset(p);
    m_rescannedPresets.clear();
    // Files whose names differ only in letter case would make two presets of one name: the first wins.
    LoadPresetFolder(folder, ZtPresetLayoutOf(m_pModel), m_rescannedPresets);
    _mFill(m_rescannedPresets);
}

void CDlgEditPreset::accept()
{
    if (!m_pModel) {
        done(IDCANCEL);
        return;
    }
    // A rescan gave the layout the files' presets in place of its own.
    m_changed = m_rescanned || m_session.mChangesPresets();
    if (m_rescanned) {
        // The edits go into the rescanned presets first; then the model's own are deleted and the
        // new pointers take their place.
        m_session.mCommit(m_rescannedPresets);
        m_pModel->mDeleteAllPresets();
        m_pModel->m_presets = m_rescannedPresets;
        // Cleared without deleting: the model holds these presets now, and the destructor would
        // otherwise delete them under it.
        m_rescannedPresets.clear();
    } else {
        m_session.mCommit(m_pModel->m_presets);
    }
    done(IDOK);
}

// Escape and the window's close button arrive here as well. The model keeps its own presets, since
// a rescan never touches them before accept().
void CDlgEditPreset::reject()
{
    for (CPresetMgr* p : m_rescannedPresets) ZtDeletePreset(p);
    m_rescannedPresets.clear();
    done(IDCANCEL);
}

bool ZtRunEditPresetsDialog(QWidget* parent, CZtModel* model)
{
    if (!model)
        return false;
    CDlgEditPreset dlg(parent);
    dlg.m_pModel = model;
    // OK without a change answers false. So does Cancel after Apply, although OnApply has then
    // already marked the model as modified itself.
    return dlg.exec() == IDOK && dlg.mChanged();
}
