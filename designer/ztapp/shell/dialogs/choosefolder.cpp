/*
 * Lets the user pick a folder in a tree or type its path, and keeps the two in step. The caller
 * sets m_title and m_initialFolder, runs exec, and reads m_chosenFolder after IDOK. A change of
 * the tree's current item flows through _mSelectionChanged into the edit line and m_chosenFolder;
 * typed text goes straight into m_chosenFolder and leaves the tree as it is. While mInitDialog
 * runs, m_initializing keeps these updates from counting as user actions.
 */
#include "ztapp/shell/dialogs/choosefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ztapp/definitions/util/file.h"
#include "ztapp/uikit/ztkit.h"

// ---- CShellTree ------------------------------------------------------------------------------------------

CShellTree::CShellTree(QWidget* parent) : QTreeView(parent), m_model(new QFileSystemModel(this))
{
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setReadOnly(false);   // folders can be renamed in place
    setModel(m_model);
    // Column 0 holds the name; size, type and date are hidden.
    for (int c = 1; c < m_model->columnCount(); ++c) hideColumn(c);
    header()->hide();
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The model is writable, so a drag could otherwise move folders on disk.
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Folders load in the background: the selection is brought into view once its level is there.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
        if (currentIndex().isValid()) scrollTo(currentIndex());
    });
}

void CShellTree::mPopulate()
{
    m_model->setRootPath(QString());
    setRootIndex(QModelIndex());
    const QModelIndex first = m_model->index(0, 0, QModelIndex());
    // The index can be invalid when the model has no top-level entry to offer; nothing is selected
    // then.
    if (first.isValid()) {
        expand(first);
        setCurrentIndex(first);
    }
}

void CShellTree::mTunnelToPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // Walk down from the root as far as the folders exist; the deepest one reached is selected.
    QString current = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Drops the last part until an existing folder is left: if only /a exists, /a/b/c becomes /a/b
    // and then /a. At a root the parent equals the path itself, and the break ends the loop.
    while (!current.isEmpty() && !QFileInfo(current).isDir()) {
        const QString up = QFileInfo(current).path();
        if (up == current) break;
        current = up;
    }
    QModelIndex index = m_model->index(current);
    if (!index.isValid())
        return;
    // Every ancestor must be expanded, or the selected item would sit inside a closed branch.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
    expand(index);
    setCurrentIndex(index);
    scrollTo(index);
}

bool CShellTree::mGetSelectedFolder(QString& path) const
{
    const QModelIndex index = currentIndex();
    // On this return path is left untouched, so a caller must check the result before using it.
    if (!index.isValid() || !m_model->isDir(index))
        return false;
    path = m_model->filePath(index);
    return !path.isEmpty();
}

bool CShellTree::mNewFolder()
{
    QString parentPath;
    if (!mGetSelectedFolder(parentPath))
        return false;
    const QModelIndex parent = currentIndex();
    expand(parent);
    // A drive root such as C:/ ends in a slash, which would be doubled when the name is appended.
    while (parentPath.size() > 1 && (parentPath.endsWith(QLatin1Char('/')) || parentPath.endsWith(QLatin1Char('\\'))))
        parentPath.chop(1);
    for (int n = 0; n < 100; ++n) {
        const QString name = n == 0 ? QStringLiteral("New Folder") : QStringLiteral("New Folder (%1)").arg(n);
        const QString full = parentPath + QLatin1Char('/') + name;
        // Names already taken are skipped; a failed mkdir below also moves on to the next number.
        if (fileExists(full.toStdString()))
            continue;
        const QModelIndex made = m_model->mkdir(parent, name);
        if (!made.isValid())
            continue;
        scrollTo(made);
        // Making the folder current also puts its path into the dialog's edit line through
        // currentChanged.
        setCurrentIndex(made);
        edit(made);
        return true;
    }
    return false;
}

// ---- CChooseFolderDialog ----------------------------------------------------------------------------------

CChooseFolderDialog::CChooseFolderDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Dialog"));
    m_tree = new CShellTree(this);
    ZtSetDlgCtrlID(m_tree, 896);
    m_edit = new QLineEdit(this);
    ZtSetDlgCtrlID(m_edit, 897);
    m_newFolder = new QPushButton(QStringLiteral("New Folder"), this);
    ZtSetDlgCtrlID(m_newFolder, 844);
    // Hidden by default; code using the dialog can show it through mGetNewFolder.
    m_newFolder->hide();
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    ZtSetDlgCtrlID(m_ok, IDOK);
    m_ok->setDefault(true);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    ZtSetDlgCtrlID(m_close, IDCANCEL);
    // Without this, Close would become the default button on taking the focus, and Enter would no
    // longer mean OK.
    m_close->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_newFolder);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_tree, 1);
    top->addWidget(m_edit);
    top->addLayout(buttons);
    resize(360, 420);

    connect(m_ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_newFolder, &QPushButton::clicked, this, [this] { m_tree->mNewFolder(); });
    // textEdited fires for typing only, so the setText in _mSelectionChanged does not come back
    // here.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        _mRelabelClose();
        m_chosenFolder = text;
    });
    // The selection model belongs to the model set in CShellTree's constructor; setting another
    // model on the tree would lose this connection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { _mSelectionChanged(); });
    // A finished rename renames the item's path: the selection's path is shown again.
    connect(m_tree->mGetModel(), &QFileSystemModel::fileRenamed, this, [this] { _mSelectionChanged(); });
}

void CChooseFolderDialog::mInitDialog()
{
    m_initializing = true;
    setWindowTitle(m_title);
    m_tree->mPopulate();
    m_tree->mTunnelToPath(m_initialFolder);
    // Called directly as well, so that the edit line and buttons are right even if no current item
    // was set above.
    _mSelectionChanged();
    // Must follow the call above, which enables OK for a valid folder: OK stays grey until the
    // user selects or types something.
    m_ok->setEnabled(false);
    m_initializing = false;
}

int CChooseFolderDialog::exec()
{
    // The tree is filled here and not in the constructor, because the title and initial folder are
    // set in between.
    mInitDialog();
    return QDialog::exec();
}

void CChooseFolderDialog::_mSelectionChanged()
{
    QString path;
    if (m_tree->mGetSelectedFolder(path)) {
        m_edit->setText(path);
        m_edit->selectAll();
        m_chosenFolder = path;
        m_ok->setEnabled(true);
        m_newFolder->setEnabled(true);
        _mRelabelClose();
    } else {
        m_edit->clear();
        m_ok->setEnabled(false);
        m_newFolder->setEnabled(false);
    }
}

void CChooseFolderDialog::_mRelabelClose()
{
    // Acts once, on the first change made by the user.
    if (m_closeRelabelled || m_initializing)
        return;
    m_closeRelabelled = true;
    m_close->setText(ZtLoadString(53));
    // Needed for typed paths, which do not pass through _mSelectionChanged.
    m_ok->setEnabled(true);
}
