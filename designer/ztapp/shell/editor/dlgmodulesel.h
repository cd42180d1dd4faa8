// CDlgModuleSel ("Module Update"): when several module definition files match an instance being
// refreshed, the user picks one. The dialog ends only with a choice: it has no Cancel, and Escape or
// the close box leave it open.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QTreeWidget;

class CDlgModuleSel : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 317;
    enum { IDC_TEXT = 848, IDC_TREE = 849 };

    explicit CDlgModuleSel(QWidget* parent);

    std::vector<std::string> m_candidates;   // definition file names, without folder
    std::string m_instanceName;
    int m_chosen = 0;

    int exec() override;
    QTreeWidget* mGetTree() const { return m_tree; }

    // OK: the selected candidate is the choice.
    void accept() override;

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* e) override;

private:
    QTreeWidget* m_tree;
};

// Runs the dialog; the index of the chosen candidate.
int ZtRunModuleSelectDialog(QWidget* parent, const std::vector<std::string>& candidates, const std::string& instanceName);
