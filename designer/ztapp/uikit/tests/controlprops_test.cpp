// Control properties, the array string editor and the edit popup, driven with real keys against an
// owner control that records what it is told.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "platform/services/outputwnd.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

// A tuning control as the dialogs see it: its three edits and the messages it receives.
class Owner : public QWidget {
public:
    // The dialog under test writes new limits and values into these edits by control id, and
    // Text() reads them back the same way.
    Owner()
    {
        for (int id : {kOwnerMinEditId, kOwnerMaxEditId, kOwnerValueEditId}) {
            auto* e = new QLineEdit(this);
            ZtSetDlgCtrlID(e, id);
        }
    }
    bool event(QEvent* e) override
    {
        // Logs every message, then treats it as handled. The string in wParam is copied into
        // valueText, so the test does not depend on how long the sender keeps it. The range check
        // relies on the CAN_EDIT ids being consecutive, with the minimum first and the value last.
        if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
            messages.push_back(m->msg());
            if (m->msg() == ZTM_PROPS_VALUE_CHANGED) valueText = reinterpret_cast<const char*>(m->wParam());
            if (m->msg() >= ZTM_PROPS_CAN_EDIT_MIN && m->msg() <= ZTM_PROPS_CAN_EDIT_VALUE) m->setResult(editable);
            if (m->msg() == ZTM_EDIT_POPUP_DONE) ++popupReports;
            return true;
        }
        return QWidget::event(e);
    }
    QString Text(int id) const { return ZtGetDlgItemText(this, id); }
    // Keeps only the change notices, in order of arrival. Opening a dialog also sends CAN_EDIT
    // questions, which would otherwise clutter the comparison.
    std::vector<unsigned> Changes() const
    {
        std::vector<unsigned> out;
        for (unsigned m : messages)
            if (m >= ZTM_PROPS_MIN_CHANGED && m <= ZTM_PROPS_VALUE_CHANGED) out.push_back(m);
        return out;
    }
    std::vector<unsigned> messages;
    std::string valueText;
    // One answer for all three CAN_EDIT questions; 0 refuses every edit.
    int editable = 1;
    int popupReports = 0;
};

class ControlPropsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZtTestApp();
        // Type 1 is the plain float, so the dialog works with the float members. Both limits may
        // be changed unless a test says otherwise.
        var.m_type = 1;
        var.m_name = "gain";
        var.m_usage = "Gain of the channel";
        var.m_tunable = true;
        var.m_floatMin = 0;
        var.m_floatMax = 10;
        var.m_floatValue = 5;
        var.m_minModify = var.m_maxModify = true;
    }
    // The variable and the element have to be set before mInitDialog, which fills the controls
    // from them. Waiting for activation matters because keyboard focus needs an active window. The
    // returned pointer dies at the end of the test, before the fixture's owner, so the parent does
    // not delete the dialog a second time.
    std::unique_ptr<CControlProperties> Open(int element = -1, bool arrayElement = false)
    {
        auto d = std::make_unique<CControlProperties>(&owner);
        d->m_pVariable = &var;
        d->m_elementIndex = element;
        d->m_arrayElement = arrayElement;
        d->mInitDialog();
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }
    QLineEdit* Edit(QWidget* d, int id) { return qobject_cast<QLineEdit*>(ZtGetDlgItem(d, id)); }
    // Selecting everything first makes the typed text replace the old one, and Return commits it.
    void Type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    Owner owner;
    // Dialogs keep a plain pointer to this variable, so it must outlive them; a test may change it
    // between two calls of Open.
    CModuleVariable var;
};

}  // namespace

TEST_F(ControlPropsTest, OpeningShowsTheVariable)
{
    auto d = Open();
    EXPECT_EQ(ZtGetDlgItemText(d.get(), CControlProperties::IDC_NAME), QStringLiteral("gain"));
    EXPECT_EQ(ZtGetDlgItemText(d.get(), CControlProperties::IDC_TYPE), QStringLiteral("float"));
    EXPECT_EQ(Edit(d.get(), CControlProperties::IDC_VALUE)->text(), QStringLiteral("5"));
    EXPECT_EQ(Edit(d.get(), CControlProperties::IDC_MAX)->text(), QStringLiteral("10"));
    EXPECT_EQ(ZtGetDlgItemText(d.get(), CControlProperties::IDC_TUNABLE), QStringLiteral("Yes"));
    EXPECT_FALSE(ZtGetDlgItem(d.get(), CControlProperties::IDC_HELP)->isVisible()) << "no module: no help";
    ZtRender(d.get(), QStringLiteral("uikit_control_properties"));

    // The type texts.
    struct Row {
        // The size shows only in the array types and the pointer name only in type 5, so {11, 3}
        // gives "fract16[3]". Type 1 is covered by the IDC_TYPE check above.
        int type, size;
        const char* ptr;
        const char* text;
    } rows[] = {{0, 0, "", "int"}, {2, 8, "", "int[8]"}, {3, 4, "", "float[4]"}, {5, 0, "QMX_Delay", "*QMX_Delay"},
                {7, 0, "", "floatRead"}, {8, 0, "", "intRead"}, {9, 0, "", "fract16"}, {10, 0, "", "fract32"},
                {11, 3, "", "fract16[3]"}, {12, 2, "", "fract32[2]"}, {13, 0, "", "int16"}, {14, 5, "", "int16[5]"}};
    for (const Row& r : rows) {
        CModuleVariable v(r.type);
        v.m_arraySize = r.size;
        v.m_ptrType = r.ptr;
        EXPECT_EQ(CControlProperties::mTypeText(v), r.text);
    }
}

TEST_F(ControlPropsTest, CommitsLimitsAndValueToTheOwner)
{
    auto d = Open();
    // A minimum equal to the maximum is put back and the owner hears nothing.
    Type(Edit(d.get(), CControlProperties::IDC_MIN), QStringLiteral("10"));
    // The typed 10 is not below the maximum of 10, so the edit returns to the variable's 0.
    EXPECT_EQ(Edit(d.get(), CControlProperties::IDC_MIN)->text(), QStringLiteral("0"));
    EXPECT_TRUE(owner.Changes().empty());

    // A value above the maximum shows the maximum and goes to the owner.
    Type(Edit(d.get(), CControlProperties::IDC_VALUE), QStringLiteral("20"));
    EXPECT_EQ(Edit(d.get(), CControlProperties::IDC_VALUE)->text(), QStringLiteral("10"));
    EXPECT_EQ(owner.Text(kOwnerValueEditId), QStringLiteral("10"));
    // Exactly one notice since opening, which also confirms that the refused minimum sent nothing.
    EXPECT_EQ(owner.Changes(), std::vector<unsigned>{ZTM_PROPS_VALUE_CHANGED});
    EXPECT_EQ(owner.valueText, "10");
    EXPECT_TRUE(d->isVisible()) << "Enter in an edit does not close the dialog";
    EXPECT_TRUE(Edit(d.get(), CControlProperties::IDC_MIN)->hasFocus()) << "Enter moves the focus on";

    // A new maximum goes into the owner's maximum edit.
    owner.messages.clear();
    Type(Edit(d.get(), CControlProperties::IDC_MAX), QStringLiteral("12.5"));
    EXPECT_EQ(owner.Text(kOwnerMaxEditId), QStringLiteral("12.5"));
    EXPECT_EQ(owner.Changes(), std::vector<unsigned>{ZTM_PROPS_MAX_CHANGED});

    // An integer variable: values as "%d".
    var.m_type = 0;
    var.m_intMin = -5;
    var.m_intMax = 5;
    var.m_intValue = 1;
    owner.messages.clear();
    // A second dialog on the same variable while the first is still open; it reads the integer
    // members because the type is now 0.
    auto i = Open();
    // -9 lies below the minimum of -5, so -5 is what the owner receives. The new minimum of -7 is
    // accepted afterwards, as it stays below the maximum of 5.
    Type(Edit(i.get(), CControlProperties::IDC_VALUE), QStringLiteral("-9"));
    EXPECT_EQ(owner.valueText, "-5");
    Type(Edit(i.get(), CControlProperties::IDC_MIN), QStringLiteral("-7"));
    EXPECT_EQ(owner.Text(kOwnerMinEditId), QStringLiteral("-7"));
    EXPECT_EQ(owner.Changes(), (std::vector<unsigned>{ZTM_PROPS_VALUE_CHANGED, ZTM_PROPS_MIN_CHANGED}));
}

TEST_F(ControlPropsTest, EditsTheOwnerRefusesAreDisabledAndAWholeArrayHidesTheValue)
{
    // Set before Open, because the dialog asks its questions while it opens.
    owner.editable = 0;
    auto d = Open();
    EXPECT_FALSE(Edit(d.get(), CControlProperties::IDC_VALUE)->isEnabled());
    EXPECT_FALSE(Edit(d.get(), CControlProperties::IDC_MIN)->isEnabled());
    owner.editable = 1;
    // The owner now agrees to everything, so a disabled maximum can only come from the variable.
    // An edit is enabled only if both allow it.
    var.m_maxModify = false;
    auto e = Open();
    EXPECT_FALSE(Edit(e.get(), CControlProperties::IDC_MAX)->isEnabled()) << "the variable's maximum may not change";
    EXPECT_TRUE(Edit(e.get(), CControlProperties::IDC_MIN)->isEnabled());

    var.m_type = 3;
    var.m_arraySize = 4;
    var.m_floatArray = {1, 2, 3, 4};
    // Index -1 with the array flag set means the array as a whole. There is no single value to
    // edit then, and the name shows the index as it is.
    auto whole = Open(-1, true);
    EXPECT_FALSE(Edit(whole.get(), CControlProperties::IDC_VALUE)->isVisible());
    EXPECT_EQ(ZtGetDlgItemText(whole.get(), CControlProperties::IDC_NAME), QStringLiteral("gain[-1]"));
    auto one = Open(2, true);
    EXPECT_TRUE(Edit(one.get(), CControlProperties::IDC_VALUE)->isVisible());
    // The index counts from zero, so element 2 of {1, 2, 3, 4} is 3.
    EXPECT_EQ(Edit(one.get(), CControlProperties::IDC_VALUE)->text(), QStringLiteral("3"));
    EXPECT_EQ(ZtGetDlgItemText(one.get(), CControlProperties::IDC_NAME), QStringLiteral("gain[2]"));
}

TEST_F(ControlPropsTest, HelpPageOfTheModule)
{
    // The page lies in the html directory beside XML, and everything after the module's base name
    // is dropped, here ".rev2.xml" and not just the last extension.
    EXPECT_EQ(ZtModuleHelpPagePath("/lib/Modules/XML/Gain.rev2.xml"), "/lib/Modules/html/Gain.html");
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::create_directories(root + "/XML");
    std::filesystem::create_directories(root + "/html");
    CZtBaseSymbol module;
    module.mGetXMLFilePath() = root + "/XML/QMX_Gain.xml";
    // Static, so that the hook, a lambda that captures nothing, can still reach it.
    static std::vector<std::string> opened;
    // Takes the place of the real shell call, so no browser starts. Returning true reports that
    // the page was opened.
    ZtSetShellOpenHook([](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    {
        // This dialog opens before the page exists and is gone before the file is written. The
        // button's visibility is settled on opening, so the second case needs a new dialog.
        CControlProperties d(&owner);
        d.m_pVariable = &var;
        d.m_pModule = &module;
        d.mInitDialog();
        d.show();
        EXPECT_FALSE(ZtGetDlgItem(&d, CControlProperties::IDC_HELP)->isVisible()) << "page missing";
    }
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // next dialog looks for it.
    std::ofstream(root + "/html/QMX_Gain.html") << "<html></html>";
    CControlProperties d(&owner);
    d.m_pVariable = &var;
    d.m_pModule = &module;
    d.mInitDialog();
    d.show();
    auto* help = qobject_cast<QPushButton*>(ZtGetDlgItem(&d, CControlProperties::IDC_HELP));
    ASSERT_TRUE(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{root + "/html/QMX_Gain.html"});

    // No program to show the page: the output window says which page.
    CRWStatusWnd output;
    // The global will point at a local window, so the old pointer is saved and put back before
    // that window goes away. Both it and the hook are restored ahead of the ASSERT below, which
    // would leave the test early on failure.
    CRWStatusWnd* const before = g_pOutputWnd;
    g_pOutputWnd = &output;
    ZtSetShellOpenHook([](const std::string&) { return false; });
    QTest::mouseClick(help, Qt::LeftButton);
    g_pOutputWnd = before;
    ZtSetShellOpenHook(nullptr);
    ASSERT_EQ(output.Lines().size(), 1u);
    // Looks only for the path inside the line, which leaves the wording of the message free to
    // change.
    EXPECT_NE(output.Lines()[0].text.find(root + "/html/QMX_Gain.html"), std::string::npos) << output.Text();
    EXPECT_EQ(output.Lines()[0].kind, CRWStatusWnd::kError);
}

TEST_F(ControlPropsTest, ArrayStringEditor)
{
    CEditArrayString d(&owner);
    d.m_value = QStringLiteral("old");
    d.m_title = QStringLiteral("Edit 'coeffs' as string");
    d.m_maxLength = 10;
    // exec() blocks in its own event loop, so the user's actions are queued beforehand and run
    // once that loop starts. Control 892 is the edit and 893 is OK.
    QTimer::singleShot(0, &d, [&] {
        auto* ok = qobject_cast<QPushButton*>(ZtGetDlgItem(&d, 893));
        EXPECT_FALSE(ok->isEnabled()) << "OK waits for a change";
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit 'coeffs' as string"));
        QTest::keyClicks(ZtGetDlgItem(&d, 892), QStringLiteral("x"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(qobject_cast<QPushButton*>(ZtGetDlgItem(&d, IDCANCEL)), Qt::LeftButton);
    });
    EXPECT_EQ(d.exec(), IDCANCEL);
    // The edit's text had changed by then, so m_value is written on OK and not while typing.
    EXPECT_EQ(d.m_value, QStringLiteral("old")) << "Cancel leaves the element untouched";

    CEditArrayString e(&owner);
    e.m_value = QStringLiteral("1 2");
    QTimer::singleShot(0, &e, [&] {
        auto* edit = qobject_cast<QLineEdit*>(ZtGetDlgItem(&e, 892));
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("3 4"));
        QTest::keyClick(edit, Qt::Key_Return);   // Enter alone does not end it
        EXPECT_TRUE(e.isVisible());
        // Only the click on OK ends exec(); if it were left out, the test would hang in the
        // dialog's loop.
        QTest::mouseClick(qobject_cast<QPushButton*>(ZtGetDlgItem(&e, 893)), Qt::LeftButton);
    });
    EXPECT_EQ(e.exec(), IDOK);
    EXPECT_EQ(e.m_value, QStringLiteral("3 4"));
}

TEST_F(ControlPropsTest, EditPopupReportsOnEnterEscAndFocusLoss)
{
    owner.show();
    auto* popup = new CEditPopup(&owner);
    // The text has to be in place before mInitDialog, which puts it into the edit; m_initialText
    // keeps it for the later comparison.
    popup->m_text = QStringLiteral("0.5");
    popup->mInitDialog();
    popup->move(4, 4);
    popup->show();
    EXPECT_EQ(popup->size(), QSize(popup->mGetEdit()->width() + 2, 15));
    popup->mGetEdit()->setFocus();
    // Escape is reported just like Enter. The owner tells them apart by comparing m_text with
    // m_initialText, which are equal here.
    QTest::keyClick(popup->mGetEdit(), Qt::Key_Escape);
    EXPECT_EQ(owner.popupReports, 1);
    EXPECT_EQ(popup->m_text, popup->m_initialText) << "unchanged text: the owner changes nothing";
    // This owner only counts reports and leaves the popup alive, so the same popup can go on to a
    // second one. The 7 is added at the end of 0.5, giving 0.57, while m_initialText stays at 0.5.
    QTest::keyClicks(popup->mGetEdit(), QStringLiteral("7"));
    QTest::keyClick(popup->mGetEdit(), Qt::Key_Return);
    EXPECT_EQ(owner.popupReports, 2);
    EXPECT_EQ(popup->m_text, QStringLiteral("0.57"));
    EXPECT_EQ(popup->m_initialText, QStringLiteral("0.5"));
    delete popup;   // what the owner does when told; the edit's focus loss must not report again
    // The count would be 3 if destroying the focused edit were taken for another focus loss.
    EXPECT_EQ(owner.popupReports, 2);
}
