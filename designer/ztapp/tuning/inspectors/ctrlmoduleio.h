// CCtrlModuleIO: a small panel that edits the pin count of one input or output pin group of a module
// instance within the group's limits. Nothing in the program places one.
#pragma once

#include <QDialog>

#include <string>

struct IOgroup;
class CZtBaseSymbol;
class QLabel;
class QLineEdit;

class CCtrlModuleIO : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1604;
    enum { IDC_LABEL = 1101, IDC_LABEL2 = 716, IDC_COUNT = 710, IDC_SPIN = 654, IDC_APPLY = 714 };

    explicit CCtrlModuleIO(QWidget* owner = nullptr);
    void mInit(CZtBaseSymbol* module, IOgroup* group, int groupIndex, bool input);
    // The edit's text taken as the new pin count (clamped), given to the module instance.
    void mApplyCount();
    // The spin's step on the pending count, and Apply taking it.
    void mSpin(int step);
    void mApplyPending();

    int mGetPinCount() const { return m_count; }
    int mGetPendingCount() const { return m_pending; }
    int mGetToolMode() const { return m_nToolMode; }
    QLineEdit* mGetEdit() const { return m_edit; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void accept() override {}
    void reject() override {}

private:
    CZtBaseSymbol* m_module = nullptr;
    IOgroup* m_group = nullptr;
    int m_groupIndex = 0;
    bool m_input = true;
    int m_count = 0, m_min = 0, m_max = 0;
    std::string m_text1, m_text2;
    int m_pending = 0;
    QWidget* m_owner;
    int m_nToolMode = 0;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLineEdit* m_edit = nullptr;
};
