// The "Output" docking bar: the program's log as a list of lines coloured by kind (0 plain, 1 warning,
// 2 error), each wrapped to the window's width, with Copy, Export to File... and Clear Window in its
// context menu. It shows the line store
// g_pOutputWnd and follows it line by line; any message brings a closed bar back into view.
#pragma once

#include <QAbstractListModel>
#include <QDockWidget>
#include <QListView>

#include <string>

#include "platform/services/outputwnd.h"

class QTabWidget;

class COutputListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit COutputListModel(CRWStatusWnd* store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Brings the rows in line with the store: the oldest removed, the new ones appended.
    void mSync();

private:
    CRWStatusWnd* m_store;
    std::uint64_t m_added = 0, m_removed = 0;
    int m_rows = 0;
};

// The list of lines.
class CStatusListCtrl : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    std::vector<int> mSelectedRows() const;
    // Brings the last line into view: at once while the list is shown, else when it next is. A
    // hidden list (a program started for a client never shows its window) lays nothing out per line.
    void mFollowLastLine();

    // Whether the row's text is cut where it shows: a word wider than the window (a long path) does not
    // wrap and ends in an ellipsis.
    bool mIsCut(const QModelIndex& index) const;
    // The row's whole text as its tip shows it at the point given: in lines that fit on that screen.
    QString mTipText(const QModelIndex& index, const QPoint& at) const;

protected:
    void showEvent(QShowEvent* event) override;
    // The tip of a row whose text is cut gives it whole.
    bool viewportEvent(QEvent* event) override;

private:
    bool m_followOnShow = false;
};

class CRWStatusWndView : public QDockWidget {
    Q_OBJECT
public:
    // Commands of the context menu.
    static constexpr int kCopy = 52, kClear = 2002, kExport = 2003;
    // Line colours: warnings RGB(153, 0, 51), errors pure red.
    static QColor ColorOfKind(int kind);

    CRWStatusWndView(CRWStatusWnd* store, QWidget* parent);
    ~CRWStatusWndView() override;

    CStatusListCtrl* mGetList() const { return m_list; }
    COutputListModel* mGetModel() const { return m_model; }
    void OnCommand(int id);
    bool mCanCopy() const;
    // The context menu as it pops up (tests read its actions).
    QMenu* mBuildContextMenu();

private:
    void mChanged(bool show);
    void mCopy();
    void mExport();

    CRWStatusWnd* m_store;
    QTabWidget* m_tabs;
    CStatusListCtrl* m_list;
    COutputListModel* m_model;
};

// The file Export to File offers first: "output.txt" in the system's folder (the last system folder
// chosen while the system has none).
std::string ZtOutputExportStart();

