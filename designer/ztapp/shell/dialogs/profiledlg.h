// CProfileDialog ("Profiling"): the modeless dialog of module profiling. For every module instance the
// frame has profiled it shows the class, the instance, the average or peak cycles in one of four
// display formats with a bar, and a running total with a bar; the rows sort by column and export to a
// CSV file. The frame hands it its list of row texts and refreshes it after each profiled instance.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

#include "ztapp/shell/dialogs/profilerows.h"

class QComboBox;
class QPushButton;
class QRadioButton;
class QSizeGrip;
class QTableView;

class CSortListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CSortListModel(CProfileRows* rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void mReset();

private:
    CProfileRows* m_rows;
};

// Draws every cell itself: white, the text, and for the value columns the bar.
class CSortListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CSortListDelegate(const CProfileRows* rows, QObject* parent) : QStyledItemDelegate(parent), m_rows(rows) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const CProfileRows* m_rows;
};

class CProfileDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2025;
    explicit CProfileDialog(QWidget* parent = nullptr);

    // The frame's list of row texts (read, never owned).
    void mSetResultList(const std::vector<std::string>* rows) { m_results = rows; }
    void mRefresh();
    void mSetRunning(bool running);
    void mShowDialog(bool show) { setVisible(show); }

    // How a row's key becomes its class and instance names; by default the active layout's module
    // instance with that component id.
    void mSetResolver(CProfileRows::Resolver resolver) { m_resolver = std::move(resolver); }
    // What Stop and Refresh ask of the frame.
    std::function<void()> m_onStop;
    std::function<void()> m_onRefresh;
    // The export's save dialog, replaceable for tests: the chosen path or "" when cancelled.
    std::function<std::string(const std::string& initialFolder)> m_chooseExportFile;

    void OnAverage();
    void OnPeak();
    void OnFormatChanged(int index);
    void OnStop();
    void OnRefresh();
    void OnExport();
    void OnColumnClick(int column);
    // Writes the rows as shown to a CSV file; false (with the message) when it cannot be written.
    bool mExportTo(const std::string& path);

    const CProfileRows& mGetRows() const { return m_rows; }
    QTableView* mGetList() const { return m_list; }
    QPushButton* mGetButton(int id) const;
    QComboBox* mGetFormat() const { return m_format; }
    QRadioButton* mGetAverage() const { return m_average; }
    QRadioButton* mGetPeak() const { return m_peak; }

protected:
    void reject() override { hide(); }
    void accept() override { hide(); }
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    CProfileRows m_rows;
    const std::vector<std::string>* m_results = nullptr;
    CProfileRows::Resolver m_resolver;
    CSortListModel* m_model;
    QTableView* m_list;
    QRadioButton* m_average;
    QRadioButton* m_peak;
    QComboBox* m_format;
    QPushButton* m_export;
    QPushButton* m_stop;
    QPushButton* m_close;
    QPushButton* m_refresh;
    QSizeGrip* m_grip;
    QSize m_initialClient;
    bool m_laidOut = false;
    int m_lastListWidth = 0;
};
