/*
 * Shows profiling results as a table with bars, which can be sorted, switched between average and
 * peak, shown in four formats and exported as CSV. The rows live in m_rows, which the table model
 * and the delegate both read through a pointer; the dialog changes m_rows first and then resets
 * the model so that the view reads it again. mRefresh rebuilds the rows from m_results and does
 * nothing while that is unset. Stopping a run and fetching new results are left to the m_onStop
 * and m_onRefresh callbacks, and mSetRunning sets the buttons to match.
 */
#include "ztapp/shell/dialogs/profiledlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QSizeGrip>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/profile/profile.h"
#include "platform/services/frameservices.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/uikit/ztkit.h"

namespace {

const char* const kFormatItems[4] = {"Cycles/sample", "Cycles/block", "% DSP", "MIPs"};

// The active layout's module instance of a component id.
bool ResolveInActiveLayout(unsigned key, std::string& className, std::string& moduleName)
{
    CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    // A key above the largest int would turn negative in the cast below, so it counts as not
    // found. On each false return both output strings are left untouched.
    if (!model || key > 0x7FFFFFFFu)
        return false;
    // The cast also fails for an object of the layout that is no CZtBaseSymbol, and for a null
    // result.
    auto* s = dynamic_cast<CZtBaseSymbol*>(model->FindById(static_cast<int>(key)));
    if (!s)
        return false;
    className = s->mGetModuleName();
    moduleName = s->mGetInstanceName();
    return true;
}

}  // namespace

// ---- list model and drawing ---------------------------------------------------------------------------------

int CSortListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows->mGetRows().size());
}

int CSortListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant CSortListModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the current count because m_rows can shrink before the view has
    // heard of it.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const CProfileRow& r = m_rows->mGetRows()[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0: return ZtQ(r.className);
    case 1: return ZtQ(r.moduleName);
    case 2: return ZtQ(r.valueText);
    default: return ZtQ(r.cumulativeText);
    }
}

QVariant CSortListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return QStringLiteral("Class");
    case 1: return QStringLiteral("Module");
    // This title comes from m_rows and follows the chosen format, which is why OnFormatChanged
    // announces a header change.
    case 2: return ZtQ(m_rows->mGetValueTitle());
    default: return QStringLiteral("Cumulative");
    }
}

// The model holds no rows of its own, so the empty begin/end pair just makes the view ask again
// for the counts and cells. Call it after changing m_rows.
void CSortListModel::mReset()
{
    beginResetModel();
    endResetModel();
}

void CSortListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    p->save();
    p->fillRect(cell, Qt::white);
    p->setPen(Qt::black);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int column = index.column();
    if (column < 2) {
        // The 4 pixels are the 2 pixel margins on both sides, so in a 100 pixel column the text is
        // cut to 96 and ends with dots.
        const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, cell.width() - 4);
        p->drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    } else {
        p->drawText(cell.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        // The bar starts 47 pixels in, leaving room for the number, and ends 5 before the right
        // edge: a 150 pixel column gives a bar area of 98. At 52 pixels or less no width is left
        // and just the text is drawn.
        const QRect area = cell.adjusted(47, 1, -5, -1);
        if (area.width() > 0 && index.row() < static_cast<int>(m_rows->mGetRows().size())) {
            p->setBrush(Qt::NoBrush);
            // A one pixel outline is drawn one pixel beyond the rectangle's width and height, so
            // the rectangle is made smaller by one to keep the frame inside the area.
            p->drawRect(area.adjusted(0, 0, -1, -1));
            const CProfileRow& r = m_rows->mGetRows()[static_cast<size_t>(index.row())];
            const int w = m_rows->mBarWidth(r, column == 3, area.width());
            // The fill leaves out the top and bottom pixel rows, so those frame lines stay visible
            // over the bar.
            p->fillRect(QRect(area.left(), area.top() + 1, w, area.height() - 2), QColor(128, 128, 128));
        }
    }
    p->restore();
}

// ---- CProfileDialog ------------------------------------------------------------------------------------------

CProfileDialog::CProfileDialog(QWidget* parent) : QDialog(parent), m_resolver(ResolveInActiveLayout)
{
    setWindowTitle(QStringLiteral("Profiling"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    m_average = new QRadioButton(QStringLiteral("Average"), this);
    ZtSetDlgCtrlID(m_average, 901);
    m_peak = new QRadioButton(QStringLiteral("Peak"), this);
    ZtSetDlgCtrlID(m_peak, 902);
    m_format = new QComboBox(this);
    ZtSetDlgCtrlID(m_format, 717);
    for (const char* item : kFormatItems) m_format->addItem(QString::fromLatin1(item));
    m_model = new CSortListModel(&m_rows, this);
    m_list = new QTableView(this);
    ZtSetDlgCtrlID(m_list, 900);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CSortListDelegate(&m_rows, this));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);   // rows cannot be selected
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(false);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicatorShown(false);
    // "Cumulative" takes whatever width the other columns leave.
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);

    auto button = [this](const char* text, int id) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        ZtSetDlgCtrlID(b, id);
        // Dialog buttons are auto-default unless told otherwise, and Enter would then press the
        // one with the focus. With this off, Enter on a button goes to the dialog's default,
        // Close.
        b->setAutoDefault(false);
        return b;
    };
    m_export = button("Export...", 827);
    m_stop = button("Stop", 844);
    m_close = button("Close", IDOK);
    m_refresh = button("Refresh", 828);
    m_close->setDefault(true);
    m_export->setEnabled(false);
    m_stop->setEnabled(false);

    auto* options = new QHBoxLayout;
    options->addWidget(m_average);
    options->addWidget(m_peak);
    options->addSpacing(20);
    options->addWidget(new QLabel(QStringLiteral("Display Format:"), this));
    options->addWidget(m_format);
    options->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_export);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_close);
    auto* top = new QVBoxLayout(this);
    top->addLayout(options);
    top->addWidget(m_list, 1);
    top->addLayout(buttons);
    // The grip is in no layout; resizeEvent keeps it in the lower right corner.
    m_grip = new QSizeGrip(this);
    m_grip->resize(16, 16);

    // clicked comes from a press and not from setChecked, so ticking "Average" below does not run
    // OnAverage.
    connect(m_average, &QRadioButton::clicked, this, &CProfileDialog::OnAverage);
    connect(m_peak, &QRadioButton::clicked, this, &CProfileDialog::OnPeak);
    connect(m_format, &QComboBox::currentIndexChanged, this, &CProfileDialog::OnFormatChanged);
    connect(m_stop, &QPushButton::clicked, this, &CProfileDialog::OnStop);
    connect(m_refresh, &QPushButton::clicked, this, &CProfileDialog::OnRefresh);
    connect(m_export, &QPushButton::clicked, this, &CProfileDialog::OnExport);
    // Close hides the window without ending it, so rows, sorting and format are still there when
    // it is shown again.
    connect(m_close, &QPushButton::clicked, this, [this] { hide(); });
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &CProfileDialog::OnColumnClick);

    // Opening: columns, format 0, "Average"; the size now is the smallest and a third of the largest.
    m_average->setChecked(true);
    // Adding the first item has already made index 0 current, so this emits no signal and
    // OnFormatChanged does not run here.
    m_format->setCurrentIndex(0);
    resize(560, 300);
    m_list->setColumnWidth(0, 100);
    m_list->setColumnWidth(1, 100);
    m_list->setColumnWidth(2, 150);
    m_initialClient = size();
    setMinimumSize(m_initialClient);
    // From 560 by 300 this allows up to 1680 by 900.
    setMaximumSize(m_initialClient * 3);
    // Until this is set, resizeEvent places the grip but leaves the columns alone.
    m_laidOut = true;
}

QPushButton* CProfileDialog::mGetButton(int id) const
{
    switch (id) {
    case 827: return m_export;
    case 844: return m_stop;
    case 828: return m_refresh;
    case IDOK: return m_close;
    default: return nullptr;
    }
}

void CProfileDialog::mRefresh()
{
    if (!m_results)
        return;
    // The rows are rebuilt before the reset, as the view reads them afterwards. A negative sort
    // column means unsorted, and the arrow is then hidden.
    m_rows.mRefresh(*m_results, m_resolver);
    m_model->mReset();
    const int c = m_rows.mGetSortColumn();
    auto* header = m_list->horizontalHeader();
    header->setSortIndicatorShown(c >= 0);
    // The up arrow on the column sorted with the largest first.
    if (c >= 0) header->setSortIndicator(c, m_rows.mGetDescending() == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CProfileDialog::mSetRunning(bool running)
{
    m_stop->setEnabled(running);
    // Export needs a finished run that left results; an unset or empty m_results keeps it
    // disabled.
    m_export->setEnabled(!running && m_results && !m_results->empty());
    m_refresh->setEnabled(!running);
}

void CProfileDialog::OnAverage()
{
    m_rows.mSetShowPeak(false);
    mRefresh();
}

void CProfileDialog::OnPeak()
{
    m_rows.mSetShowPeak(true);
    mRefresh();
}

void CProfileDialog::OnFormatChanged(int index)
{
    // A combo box reports -1 when it has no current item, which is no format.
    if (index < 0)
        return;
    m_rows.mSetFormat(index);
    // Sent separately because mRefresh returns early without results, and the title of column 2
    // would then keep the old format.
    m_model->headerDataChanged(Qt::Horizontal, 2, 2);
    mRefresh();
}

void CProfileDialog::OnStop()
{
    if (m_onStop)
        m_onStop();
    m_stop->setEnabled(false);
    // Tested after the callback, so results that it delivers already enable Export.
    m_export->setEnabled(m_results && !m_results->empty());
    m_refresh->setEnabled(true);
}

void CProfileDialog::OnRefresh()
{
    if (m_onRefresh)
        m_onRefresh();
}

void CProfileDialog::OnColumnClick(int column)
{
    // False means the click changed nothing, so the view and the arrow stay as they are. Otherwise
    // m_rows has the new order and a model reset is enough, without going back to m_results.
    if (!m_rows.mColumnClick(column))
        return;
    m_model->mReset();
    auto* header = m_list->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_rows.mGetSortColumn(),
                             m_rows.mGetDescending() == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CProfileDialog::OnExport()
{
    std::string exe;
    GetExeFolder(exe);
    std::string initial = zt::profile::App().GetProfileString("ProfileExport", "ExportPath", "");
    // The stored path is relative to the program's folder, as written below, so it is resolved
    // against that folder here.
    if (!initial.empty())
        initial = FileName(ToPosixPath(initial), exe.c_str()).path();
    else if (CSystemMgr* sys = CSystemMgr::mGetInstance())
        initial = sys->mGetSystemName();
    std::string path;
    if (m_chooseExportFile) {
        path = m_chooseExportFile(initial);
    } else {
        // The dialog takes over just the folder of the initial path: "/work/old.csv" becomes
        // "/work/ProfileData.csv". An m_chooseExportFile callback gets the whole path instead.
        const QString start = initial.empty() ? QStringLiteral("ProfileData.csv")
                                              : QFileInfo(ZtQ(initial)).path() + QStringLiteral("/ProfileData.csv");
        QFileDialog dialog(this, QStringLiteral("Save Profile Data to"), start, QStringLiteral("CSV files (*.CSV)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = ZtS(dialog.selectedFiles().front());
    }
    // Cancelling leaves the remembered path as it was.
    if (path.empty())
        return;
    // Stored before the export runs, so the choice is remembered even when writing fails.
    zt::profile::App().WriteProfileString("ProfileExport", "ExportPath",
                                          FileName(path).relativeTo(exe, true).c_str());
    mExportTo(path);
}

bool CProfileDialog::mExportTo(const std::string& path)
{
    const std::string csv = m_rows.mCsv();
    QSaveFile file(ZtQ(path));
    // QSaveFile writes to a temporary file and replaces the target on commit. The && chain reaches
    // commit after a complete write, so a failed or short write leaves an existing file unchanged.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                    file.commit();
    if (!ok)
        AppMessageBox("Error writing export file '" + FileName(path).name() + "'");
    return ok;
}

void CProfileDialog::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // No size grip on a maximised window.
        m_grip->setVisible(!(windowState() & Qt::WindowMaximized));
    }
}

void CProfileDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Zero means that no width has been recorded yet; later shows keep the one from the last
    // resize.
    if (m_lastListWidth == 0) {
        // The list's width is known once the window is laid out.
        layout()->activate();
        m_lastListWidth = m_list->width();
    }
}

void CProfileDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    // Returning before the width is recorded means that restoring a minimised window is compared
    // with the width from before.
    if (!m_laidOut || isMinimized())
        return;
    // Columns 2 and 3 share a change of the list's width in proportion to their widths.
    const int listWidth = m_list->width();
    if (m_lastListWidth > 0 && listWidth != m_lastListWidth) {
        const int change = listWidth - m_lastListWidth;
        const int w2 = m_list->columnWidth(2), w3 = m_list->columnWidth(3);
        if (w2 + w3 > 0) {
            // Widths 150 and 200 with a change of 35 make 385 to share: n3 is 385 * 200 / 350 =
            // 220 and n2 the remaining 165. Adding 0.49 before the cut rounds to the nearest
            // pixel, with an exact half going down. Taking n2 as the remainder keeps the sum
            // exact.
            const int n3 = static_cast<int>((w2 + w3 + change) * static_cast<double>(w3) / (w2 + w3) + 0.49);
            const int n2 = w2 + w3 + change - n3;
            m_list->setColumnWidth(2, std::max(n2, 20));   // column 3 stretches over the rest
        }
    }
    m_lastListWidth = listWidth;
}
