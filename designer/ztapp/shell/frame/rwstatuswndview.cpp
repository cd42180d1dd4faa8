/*
 * Shows the lines of the output store in a dock and offers copying, exporting and clearing them.
 * The store calls mChanged through m_onChanged; that brings the list model up to date with mSync,
 * shows the dock if asked, scrolls to the last line and repaints. The model keeps no texts, just a
 * row count and the store's two counters, and reads each line from the store when the view asks.
 * CStatusListCtrl adds the scrolling that waits while the list is hidden and the tips for rows
 * that do not fit.
 */
#include "ztapp/shell/frame/rwstatuswndview.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <filesystem>

#include "platform/services/wintypes.h"
#include "ztapp/shell/core/outputlines.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/systemmgr.h"

// Lines already in the store count as known rows, so the counters start from the same moment; the
// first mSync then handles just what came later.
COutputListModel::COutputListModel(CRWStatusWnd* store, QObject* parent)
    : QAbstractListModel(parent), m_store(store)
{
    m_added = store->AddedCount();
    m_removed = store->RemovedCount();
    m_rows = static_cast<int>(store->Lines().size());
}

// Gives the count last announced to the view, not the store's size: Qt requires rows to change
// between the begin and end calls in mSync.
int COutputListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant COutputListModel::data(const QModelIndex& index, int role) const
{
    const auto& lines = m_store->Lines();
    // Checked against the store's present size, as the store may have changed since the last
    // mSync.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= lines.size())
        return {};
    const CRWStatusWnd::Line& line = lines[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return QString::fromStdString(line.text);
    if (role == Qt::ForegroundRole && (line.kind == CRWStatusWnd::kWarning || line.kind == CRWStatusWnd::kError))
        return CRWStatusWndView::ColorOfKind(line.kind);
    return {};
}

// Turns the counters' growth into row changes: old rows leave at the top, new ones come at the
// end. With 100 rows, 3 dropped and 5 added, rows 0 to 2 are removed, leaving 97; the store holds
// 102, so rows 97 to 101 are inserted.
void COutputListModel::mSync()
{
    const std::uint64_t removed = m_store->RemovedCount() - m_removed;
    const std::uint64_t added = m_store->AddedCount() - m_added;
    m_removed = m_store->RemovedCount();
    m_added = m_store->AddedCount();
    // Lines added since the last sync may already be gone again: only rows the view holds are removed.
    const int dropOld = static_cast<int>(std::min<std::uint64_t>(removed, static_cast<std::uint64_t>(m_rows)));
    // With 10 rows, 25 dropped and 30 added, only the 10 known rows are removed, and the 15 lines
    // now in the store are inserted as 0 to 14.
    if (dropOld > 0) {
        beginRemoveRows(QModelIndex(), 0, dropOld - 1);
        m_rows -= dropOld;
        endRemoveRows();
    }
    const int target = static_cast<int>(m_store->Lines().size());
    if (target > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, target - 1);
        m_rows = target;
        endInsertRows();
    } else if (target < m_rows) {   // cannot happen while the store only appends and drops the oldest
        beginResetModel();
        m_rows = target;
        endResetModel();
    }
    (void)added;
}

// Rows come in the selection model's order, which is not sorted here.
std::vector<int> CStatusListCtrl::mSelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    return rows;
}

// While the list is hidden the wish is just noted, and showEvent carries it out once the list is
// laid out on screen.
void CStatusListCtrl::mFollowLastLine()
{
    if (!isVisible()) {
        m_followOnShow = true;
        return;
    }
    m_followOnShow = false;
    if (model() && model()->rowCount() > 0)
        scrollToBottom();
}

// Tells whether part of the row's text is out of sight, by wrapping the text again and comparing
// the result with the row's size.
bool CStatusListCtrl::mIsCut(const QModelIndex& index) const
{
    const QRect row = visualRect(index);
    if (!index.isValid() || row.isEmpty())
        return false;
    // Laid out as the view's delegate lays out a wrapped row, in the part of the row the window shows,
    // less the text margins (a word wider than the window makes its row wider than the window).
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // For a row from 0 to 499 in a viewport 400 wide with margin 3, this is 400 - 0 - 6 = 394.
    // Using the row's own 500 would make an overlong word seem to fit.
    const qreal width = std::min(row.right() + 1, viewport()->width()) - std::max(row.left(), 0) - 2 * margin;
    QTextLayout layout(index.data(Qt::DisplayRole).toString(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
        // Word wrap does not break inside a word, so a long path stays on one line and shows as a
        // natural width above the limit.
        cut = cut || line.naturalTextWidth() > width;
    }
    layout.endLayout();
    // The extra pixel allows for rounding, as line heights are fractions and row heights whole
    // numbers.
    return cut || height > row.height() + 1;
}

// Tips are answered here in full, so the base class does not look for a tip in the model. Passing
// the row's rectangle makes the tip vanish when the mouse leaves the row.
bool CStatusListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (mIsCut(index))
        QToolTip::showText(help->globalPos(), mTipText(index, help->globalPos()), viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

QString CStatusListCtrl::mTipText(const QModelIndex& index, const QPoint& at) const
{
    // A tip wider than the screen runs off it (a long path has no space to wrap at): broken into lines
    // of the screen's width, less the tip's frame and margins.
    const QScreen* s = QGuiApplication::screenAt(at);
    // A point on no screen falls back to the screen of the list itself.
    if (!s)
        s = screen();
    const int frame = style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this);
    // On a screen 1920 wide with a frame of 2 this leaves 1920 - 8 - 8 = 1904 pixels; without a
    // screen it is 0.
    const int room = s ? s->availableGeometry().width() - 4 * frame - 8 : 0;
    const QFontMetrics metrics(QToolTip::font());
    const std::string text = index.data(Qt::DisplayRole).toString().toStdString();
    // Parts are measured in the tip's font, not the list's monospace one, since that is the font
    // they are drawn in.
    return QString::fromStdString(ZtWrapTipText(text, room, [&metrics](std::string_view part) {
        return metrics.horizontalAdvance(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())));
    }));
}

void CStatusListCtrl::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (m_followOnShow)
        mFollowLastLine();
}

QColor CRWStatusWndView::ColorOfKind(int kind)
{
    if (kind == CRWStatusWnd::kWarning)
        return QColor(153, 0, 51);
    if (kind == CRWStatusWnd::kError)
        return QColor(255, 0, 0);
    return QApplication::palette().color(QPalette::Text);
}

CRWStatusWndView::CRWStatusWndView(CRWStatusWnd* store, QWidget* parent)
    : QDockWidget("Output", parent), m_store(store)
{
    setObjectName("OutputBar");
    setAllowedAreas(Qt::BottomDockWidgetArea);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_list = new CStatusListCtrl(m_tabs);
    m_list->setObjectName("OutputList");
    m_model = new COutputListModel(store, this);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A line wider than the window wraps onto as many rows as it needs: read whole where it shows.
    m_list->setWordWrap(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFont(QFont("monospace", 9));
    m_tabs->addTab(m_list, "Output");
    m_tabs->setCurrentIndex(0);
    setWidget(m_tabs);
    // For a scroll area the position is in viewport coordinates, hence the mapping through the
    // viewport. exec returns once the menu has closed, and then the menu can be disposed of.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = mBuildContextMenu();
        menu->exec(m_list->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
    // Hooked last, because mChanged uses both m_model and m_list.
    m_store->m_onChanged = [this](bool show) { mChanged(show); };
}

// Writes to the store, so the store must outlive this view.
CRWStatusWndView::~CRWStatusWndView() { m_store->m_onChanged = nullptr; }

void CRWStatusWndView::mChanged(bool show)
{
    // The rows must be in the model before the scrolling below, or the list would stop at the old
    // last line.
    m_model->mSync();
    if (show && isHidden())
        this->show();
    m_list->mFollowLastLine();
    // Lines appear at once, also while a long operation keeps the event loop busy.
    if (m_list->isVisible())
        m_list->viewport()->repaint();
}

bool CRWStatusWndView::mCanCopy() const { return !m_list->mSelectedRows().empty(); }

// The caller owns the menu. Whether Copy is enabled is settled here, so a menu should be built for
// each opening and not kept.
QMenu* CRWStatusWndView::mBuildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->addSeparator();
    QAction* copy = menu->addAction("Copy", this, [this] { OnCommand(kCopy); });
    copy->setData(kCopy);
    copy->setEnabled(mCanCopy());
    menu->addAction("Export to File...", this, [this] { OnCommand(kExport); })->setData(kExport);
    menu->addSeparator();
    menu->addAction("Clear Window", this, [this] { OnCommand(kClear); })->setData(kClear);
    return menu;
}

void CRWStatusWndView::OnCommand(int id)
{
    switch (id) {
    case kCopy:
        mCopy();
        break;
    case kExport:
        mExport();
        break;
    case kClear:
        m_store->mClearMessages();
        break;
    default:
        break;
    }
}

void CRWStatusWndView::mCopy()
{
    const std::string text = ZtOutputCopyText(*m_store, m_list->mSelectedRows());
    // With nothing to copy, the clipboard keeps what it held.
    if (text.empty())
        return;
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

// The file the export offers: "output.txt" in the system's folder, or in the folder of the last system
// chosen when the system has none yet.
std::string ZtOutputExportStart()
{
    std::string folder;
    if (CSystemMgr* sys = CSystemMgr::mGetInstance())
        folder = sys->mGetSystemFolder();
    // On failure the folder is emptied again, so nothing the call may have left in it is used.
    if (folder.empty() && !GetRecentSystemFolder(folder))
        folder.clear();
    if (folder.empty())
        return "output.txt";
    // Normalised as text, without touching the disk: the folder "/a/b/../c" gives
    // "/a/c/output.txt".
    return (std::filesystem::path(folder) / "output.txt").lexically_normal().string();
}

// Returns before the dialog when there are no lines, and silently when the dialog is cancelled; a
// failed write is reported with its reason.
void CRWStatusWndView::mExport()
{
    if (m_store->Lines().empty())
        return;
    std::string path;
    if (!ZtShellDialogs().RunSaveFile(window(), path, "Export to File", ZtOutputExportStart(), ".txt"))
        return;
    std::string error;
    if (!ZtExportOutput(*m_store, path, &error))
        AppMessageBox("The file " + path + " could not be written: " + error, MB_OK | MB_ICONERROR);
}
