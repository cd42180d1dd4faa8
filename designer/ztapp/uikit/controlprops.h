// The three small dialogs the tuning controls open. CControlProperties ("Control Properties") shows a
// variable's name, type, value, limits, usage and tunable flag, lets the user change value, minimum and
// maximum where the control allows it, hands every change back to the control, and opens the module's
// help page. CEditArrayString edits one array element as text. CEditPopup is the one-line edit a compact
// array element opens over its value.
//
// They talk to the control that owns them with private messages: 1227/1228/1229 ask whether minimum,
// maximum and value may be edited; 1224/1225/1226 tell that a new minimum, maximum or value text was put
// into the owner's controls 1603, 1605, 1609; 1238 tells that the popup ended.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class CModuleVariable;
class CZtBaseSymbol;
class QLabel;
class QLineEdit;
class QPushButton;

constexpr unsigned ZTM_PROPS_MIN_CHANGED = 1224;
constexpr unsigned ZTM_PROPS_MAX_CHANGED = 1225;
constexpr unsigned ZTM_PROPS_VALUE_CHANGED = 1226;
constexpr unsigned ZTM_PROPS_CAN_EDIT_MIN = 1227;
constexpr unsigned ZTM_PROPS_CAN_EDIT_MAX = 1228;
constexpr unsigned ZTM_PROPS_CAN_EDIT_VALUE = 1229;
constexpr unsigned ZTM_EDIT_POPUP_DONE = 1238;
constexpr int kOwnerMinEditId = 1603;
constexpr int kOwnerMaxEditId = 1605;
constexpr int kOwnerValueEditId = 1609;

// The help page of a module definition file: "<folder above the file's folder>/html/<name up to its
// first dot>.html". Empty when the definition path is empty.
std::string ZtModuleHelpPagePath(const std::string& definitionPath);
// Opens a document with the desktop's handler, in its folder; a hook replaces that (tests).
bool ZtShellOpen(const std::string& path);
void ZtSetShellOpenHook(bool (*hook)(const std::string& path));

class CControlProperties : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2015;
    enum {
        IDC_NAME = 1101, IDC_TYPE = 1221, IDC_VALUE = 710, IDC_MIN = 705, IDC_MAX = 886, IDC_USAGE = 887,
        IDC_TUNABLE = 888, IDC_CLOSE = 893, IDC_HELP = 844, IDC_VALUE_LABEL = 883
    };

    explicit CControlProperties(QWidget* owner);

    CModuleVariable* m_pVariable = nullptr;
    CZtBaseSymbol* m_pModule = nullptr;
    int m_elementIndex = -1;
    bool m_arrayElement = false;

    // The type text of a variable ("float", "int[%d]" with its size, "*" and the pointer type, ...).
    static std::string mTypeText(const CModuleVariable& v);

    int exec() override;
    // Runs the opening step without showing the dialog (tests look at the fields).
    void mInitDialog();

    int m_floating = 0;
    int m_min = 0, m_max = 0, m_value = 0;
    int m_editedMin = 0, m_editedMax = 0, m_editedValue = 0;
    double m_fMin = 0, m_fMax = 0, m_fValue = 0;
    double m_fEditedMin = 0, m_fEditedMax = 0, m_fEditedValue = 0;
    int m_busy = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void accept() override {}   // Enter closes only through the focused Close button

private:
    void _mFillValues();
    void _mCommitMin();
    void _mCommitMax();
    void _mCommitLimit(bool minimum);
    void _mCommitValue();
    void _mCommit(QLineEdit* edit);
    QString _mText(double f, int i) const;
    void _mOpenHelp();

    QWidget* m_owner;
    QLabel* m_name;
    QLabel* m_type;
    QLabel* m_valueLabel;
    QLineEdit* m_valueEdit;
    QLineEdit* m_minEdit;
    QLineEdit* m_maxEdit;
    QLabel* m_usage;
    QLabel* m_tunable;
    QPushButton* m_close;
    QPushButton* m_help;
    bool m_initialized = false;
};

class CEditArrayString : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2017;
    explicit CEditArrayString(QWidget* parent);

    QString m_value;
    QString m_title;
    int m_maxLength = 0;

    int exec() override;
    void mInitDialog();

protected:
    void accept() override {}

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
};

class CEditPopup : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2018;
    explicit CEditPopup(QWidget* owner);
    ~CEditPopup() override;

    QString m_text;
    QString m_initialText;

    // The owner fills m_text, then calls this, moves the popup over the value and shows it.
    void mInitDialog();
    QLineEdit* mGetEdit() const { return m_edit; }

protected:
    void accept() override { _mReport(); }
    void reject() override { _mReport(); }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void _mReport();

    QWidget* m_owner;
    QLineEdit* m_edit;
    bool m_reporting = false;
};
