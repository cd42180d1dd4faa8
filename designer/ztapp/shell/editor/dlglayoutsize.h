// CDlgLayoutSize ("Layout Size"): the layout's size in pages, 1 to 20 each way; a size that would cut
// off module instances or the layout pins' bottom edge is refused and the dialog stays.
#pragma once

#include <QDialog>

class QLineEdit;
class CZtModel;

class CDlgLayoutSize : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 306;
    enum { IDC_ACROSS = 831, IDC_DOWN = 832 };

    explicit CDlgLayoutSize(QWidget* parent);

    int m_pagesAcross = 0;
    int m_pagesDown = 0;
    CZtModel* m_pModel = nullptr;

    int exec() override;

    // OK: checks and takes the typed values.
    void accept() override;

private:
    QLineEdit* m_across;
    QLineEdit* m_down;
};
