// CDlgArrayText: any array as a two-column list of index and value. A value is edited in place
// (CInlineEdit2 over its row), the whole array is loaded from or saved to a text file, taken from a
// dropped file or pasted from the clipboard; an integer array declared as a string is edited as one line
// of text, one character per element or packed several to an element. It never writes past the
// elements the variable holds: extra values of a file or the clipboard are reported and ignored.
#pragma once

#include <QLineEdit>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "ztapp/tuning/inspectors/logic/arraytextlogic.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

class CDlgArrayText;

// The value list: only the mouse-wheel rule is its own (a wheel turn commits an open editor).
class CPrivateListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CPrivateListCtrl(CDlgArrayText* owner);

protected:
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CDlgArrayText* m_owner;
};

// The editor laid over one row.
class CInlineEdit2 : public QLineEdit {
    Q_OBJECT
public:
    CInlineEdit2(CDlgArrayText* owner, int row, bool stringMode, QWidget* parent);
    int mGetRow() const { return m_row; }
    const QString& mGetInitialText() const { return m_initial; }
    void mSetInitialText(const QString& t) { m_initial = t; }
    // One key: true when the editor took care of it.
    bool mHandleKey(QKeyEvent* e);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CDlgArrayText* m_owner;
    int m_row;
    bool m_stringMode;
    QString m_initial;
};

// Where Load... and Save... take their file name (tests hand one in); null: the file dialogs. An empty
// answer cancels.
using ZtArrayFileChooser = std::function<std::string(bool save)>;
void ZtSetArrayFileChooser(ZtArrayFileChooser chooser);

class CDlgArrayText : public CTuningCtrl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1607;
    enum { IDC_LABEL = 1101, IDC_LIST = 891, IDC_STRING = 1609, IDC_TEXT = 807, IDC_LOAD = 827, IDC_INLINE = 10000 };
    // The largest text file Load... reads.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    explicit CDlgArrayText(QWidget* owner = nullptr);
    ~CDlgArrayText() override;
    const char* mGetControlClass() const override { return "CDlgArrayText"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    bool mRefreshValues(int index) override;
    void mEnableInputs(bool enable);
    void mEnable(bool enable) override { mEnableInputs(enable); }

    // ---- the operations of the menu and the messages
    void mViewAsControls();
    void OnLoad();
    void OnSave();
    void OnPaste();
    void OnEditAsString();
    bool mApplyText(const std::string& text);
    bool mReadTextFile(const std::string& path, std::string& out);
    void mDropFiles(const std::vector<std::string>& paths);
    // The string of a string array, and a new one written into its elements.
    std::string mArrayToText() const;
    void mTextToArray(const std::string& text);
    int mGetMaxTextLength() const;

    // ---- inline editing
    void mBeginInlineEdit(int row);
    void mEndInlineEdit(bool commit);
    void mSelectRow(int row);
    CInlineEdit2* mGetInlineEdit() const { return m_inline; }

    // ---- state
    int mGetN() const;
    int mGetSelectedRow() const { return m_selected; }
    const std::vector<std::string>& mGetValueTexts() const { return m_texts; }
    const ZtArrayTextSettings& mGetSettings() const { return m_s; }
    CPrivateListCtrl* mGetList() const { return m_list; }
    QLineEdit* mGetStringEdit() const { return m_stringEdit; }
    bool mInputsEnabled() const { return m_inputsEnabled; }
    bool mListHasFocus() const;
    void _mValidateAndList();

protected:
    bool OnInitDialog() override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void OnToolMode(int mode) override;
    void OnContextMenu(const QPoint& globalPos) override;
    QString mValueTipText(unsigned controlId) override;
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    friend class CPrivateListCtrl;
    friend class CInlineEdit2;
    bool _mInteger() const;
    void mFillList();
    std::string _mEditorText(int row) const;
    // Writes element i with its value (not forced) in an atomic group of its own; true when it changed.
    bool _mWriteElement(int i, double value);
    double _mElement(int i) const;
    std::vector<double> _mElements() const;
    // A user's edit of the elements, for as long as it lives: when any element changed, the layout is
    // marked modified as it ends (its next save writes other values); one that changed none marks nothing.
    class UserEdit {
    public:
        explicit UserEdit(CDlgArrayText& control) : m_control(control), m_before(control._mElements()) {}
        ~UserEdit();
        UserEdit(const UserEdit&) = delete;
        UserEdit& operator=(const UserEdit&) = delete;

    private:
        CDlgArrayText& m_control;
        std::vector<double> m_before;
    };
    void _mReportExtra(int found);
    void _mCommitStringEdit();
    void _mContextMenu(const QPoint& globalPos, bool onRow);

    ZtArrayTextSettings m_s;
    std::string m_stringText;
    int m_heightWanted = 0;
    QFont m_editorFont;
    std::vector<std::string> m_texts;
    CInlineEdit2* m_inline = nullptr;
    bool m_stringFocus = false;
    bool m_textJustApplied = false;
    int m_editing = 0;   // re-entry counter of the inline editing
    int m_selected = -1;
    bool m_inputsEnabled = true;
    CPrivateListCtrl* m_list = nullptr;
    QLineEdit* m_stringEdit = nullptr;
    QLineEdit* m_textEdit = nullptr;
    QPushButton* m_loadButton = nullptr;
};
