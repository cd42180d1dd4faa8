// CCtrlIOModeMultiCheck: a report list whose cells hold check boxes, images and coloured or bold text,
// on the I/O-mode header. A click that toggles a check box is told to the parent with the registered
// message "WM_XLISTCTRL_CHECKBOX_CLICKED" (row, column).
#pragma once

#include <QTreeWidget>

#include "ztapp/tuning/inspectors/logic/multicheck.h"

class CCtrlIOModeHeader;

// A number for a named window message, the same for the same name during the program's run.
unsigned ZtRegisterWindowMessage(const char* name);

class CCtrlIOModeMultiCheck : public QTreeWidget {
    Q_OBJECT
public:
    explicit CCtrlIOModeMultiCheck(QWidget* parent = nullptr);

    // Columns come from the header's labels.
    void mSetColumns(const QStringList& titles);
    int mGetColumns() const { return m_data.mGetColumns(); }
    int mInsertItem(int index, const QString& text);
    int mSetItemText(int row, int column, const QString& text);
    int mSetItemText(int row, int column, const QString& text, long textColor, long backColor);
    int mSetItemImage(int row, int column, int image);
    int mSetCheckbox(int row, int column, int state);
    int mGetCheckbox(int row, int column) const { return m_data.mGetCheckbox(row, column); }
    int mGetEnabled(int row) const { return m_data.mGetEnabled(row); }
    int mSetEnabled(int row, BOOL enabled);
    int mSetBold(int row, int column, BOOL bold);
    int mGetBold(int row, int column) const { return m_data.mGetBold(row, column); }
    int mGetItemData(int row) const { return m_data.mGetItemData(row); }
    int mSetItemData(int row, int value);
    int mCountChecked(int column) const { return m_data.mCountChecked(column); }
    int mDeleteItem(int row);
    int mDeleteAllItems();
    CCtrlIOModeHeader* mGetHeader() const { return m_header; }
    const CMultiCheckData& mGetData() const { return m_data; }
    // Whether a check box is drawn at a point (rows without one are passed on).
    static unsigned mCheckboxClickedMessage();

signals:
    void checkboxClicked(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void _mRepaintRow(int row);
    CCtrlIOModeHeader* m_header;
    CMultiCheckData m_data;
};
