// The array controls with real events: files with too few and too many values, the clipboard, the
// in-place editor's keys, string arrays, the checks of listed values, and switching presentations.
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/dlgarraytext.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"

namespace zt::inspectortest {
namespace {

namespace fs = std::filesystem;

class ArrayControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("zt_arrays_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        ZtSetArrayFileChooser(nullptr);
        fs::remove_all(folder);
    }
    CDlgArrayText* Text(CModuleVariable* v)
    {
        auto* c = PlaceControl<CDlgArrayText>(&window, v, v->m_ctrlType, 3);
        Pump();
        s.ClearCalls();
        return c;
    }
    std::string File(const std::string& name, const std::string& text)
    {
        const std::string p = (folder / name).string();
        std::ofstream(p) << text;
        return p;
    }
    void ChooseFile(const std::string& path)
    {
        ZtSetArrayFileChooser([path](bool) { return path; });
    }
    std::vector<int> WrittenIndexes() const
    {
        std::vector<int> out;
        for (const auto& c : s.Writes())
            out.push_back(c.index);
        return out;
    }
    QPoint RowPoint(CDlgArrayText* t, int row)
    {
        return t->mGetList()->visualRect(t->mGetList()->model()->index(row, 1)).center();
    }

    InspectorServices s;
    VariableStore vars;
    HostWindow window;
    fs::path folder;
};

TEST_F(ArrayControls, LoadedFileNeverWritesPastTheArray)
{
    CModuleVariable* v = vars.Add(MakeVar(intArrayType, "taps", "text", 0, 1000, 0, 8));
    auto* t = Text(v);
    // Seven values for eight elements: the entry-count message, nothing written.
    ChooseFile(File("seven.txt", "1 2 3 4 5 6 7"));
    t->mRouteCommand(ID_ARRAY_LOAD);
    EXPECT_EQ(s.svc.boxes.shown.back().text,
              "An error was found in the array data.\n\nNumber of entries: 7, Array size: 8");
    EXPECT_TRUE(s.Writes().empty());
    // Eleven values: the first eight, in one group; the rest reported and ignored.
    ChooseFile(File("eleven.txt", "10,20;30\n40\t50 60 70 80 90 100 110\r\n"));
    t->mRouteCommand(ID_ARRAY_LOAD);
    EXPECT_EQ(WrittenIndexes(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(v->m_intArray, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_NE(s.svc.output.Text().find("taps: 11 values given, the array holds 8; the other 3 were ignored"),
              std::string::npos);
    EXPECT_EQ(t->mGetValueTexts()[7], "80");
    // A file that cannot be read, and an empty one.
    ChooseFile((folder / "missing.txt").string());
    t->mRouteCommand(ID_ARRAY_LOAD);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Error opening file: \n\n" + (folder / "missing.txt").string());
    ChooseFile(File("empty.txt", ""));
    t->mRouteCommand(ID_ARRAY_LOAD);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Invalid file: \n\n" + (folder / "empty.txt").string());
    // Dropped files: one .txt is applied; others are refused with their message.
    t->mDropFiles({File("a.csv", "1"), File("b.txt", "1")});
    EXPECT_EQ(s.svc.boxes.shown.back().text, "This control supports single file drag and drop operations only");
    t->mDropFiles({(folder / "a.csv").string()});
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Unsupported file type:\n\n" + (folder / "a.csv").string());
}

TEST_F(ArrayControls, SaveWritesEachShownValue)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "coeffs", "text", -1, 1, 0.25, 3));
    auto* t = Text(v);
    const std::string path = (folder / "out.txt").string();
    ChooseFile(path);
    t->mRouteCommand(ID_ARRAY_SAVE);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0.25\r\n0.25\r\n0.25\r\n");
}

TEST_F(ArrayControls, PasteFillsRowsFromTheSelectionAndStopsAtTheEnd)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "gains", "text", 0, 2, 0, 4));
    auto* t = Text(v);
    t->mSelectRow(2);
    QApplication::clipboard()->setText(QStringLiteral("0.5\t1.5\n9 0.25"));
    t->mRouteCommand(ID_EDIT_PASTE);
    EXPECT_EQ(WrittenIndexes(), (std::vector<int>{2, 3}));
    EXPECT_EQ(v->m_floatArray, (std::vector<double>{0, 0, 0.5, 1.5}));
    EXPECT_NE(s.svc.output.Text().find("gains: 4 values given, the array holds 2; the other 2 were ignored"),
              std::string::npos);
}

TEST_F(ArrayControls, InlineEditorKeys)
{
    CModuleVariable* v = vars.Add(MakeVar(intArrayType, "taps", "text: stepsize=5", 0, 100, 0, 3));
    auto* t = Text(v);
    QWidget* viewport = t->mGetList()->viewport();
    Click(viewport, RowPoint(t, 0));
    CInlineEdit2* e = t->mGetInlineEdit();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), QStringLiteral("0"));
    // A letter is refused; the number is snapped and clamped; Enter moves on to the next row.
    QTest::keyClicks(e, QStringLiteral("x12"));
    EXPECT_EQ(e->text(), QStringLiteral("12"));
    QTest::keyClick(e, Qt::Key_Return);
    Pump();
    EXPECT_EQ(v->m_intArray[0], 10);
    EXPECT_EQ(t->mGetSelectedRow(), 1);
    EXPECT_EQ(t->mGetValueTexts()[0], "10");
    EXPECT_EQ(t->mGetList()->topLevelItem(0)->text(1), QStringLiteral("10"));
    // Escape drops an edit without writing.
    s.ClearCalls();
    Click(viewport, RowPoint(t, 2));
    ASSERT_NE(t->mGetInlineEdit(), nullptr);
    QTest::keyClicks(t->mGetInlineEdit(), QStringLiteral("77"));
    QTest::keyClick(t->mGetInlineEdit(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(t->mGetInlineEdit(), nullptr);
    EXPECT_TRUE(s.Writes().empty());
    // Above the maximum: clamped.
    Click(viewport, RowPoint(t, 2));
    QTest::keyClicks(t->mGetInlineEdit(), QStringLiteral("999"));
    QTest::keyClick(t->mGetInlineEdit(), Qt::Key_Up);
    Pump();
    EXPECT_EQ(v->m_intArray[2], 100);
    EXPECT_EQ(t->mGetSelectedRow(), 1);
}

// Opening the editor on a long value and leaving it changes nothing.
TEST_F(ArrayControls, LeavingTheEditorKeepsALongValue)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "c", "text", -10, 10, -1.2345678, 2));
    auto* t = Text(v);
    Click(t->mGetList()->viewport(), RowPoint(t, 0));
    ASSERT_NE(t->mGetInlineEdit(), nullptr);
    EXPECT_EQ(t->mGetInlineEdit()->text(), QStringLiteral("-1.234568"));
    ZtSendMessage(t, ZTM_END_EDITING, 1);
    Pump();
    EXPECT_TRUE(s.Writes().empty());
}

// A float element takes nothing a float cannot hold (it would be infinite on the DSP), by every road of
// the control, each refusing as it refuses a text that is not a number. The bounds here are wider than
// a float's, so no clamp pulls the value in.
TEST_F(ArrayControls, FloatElementsRefuseWhatWouldBeInfiniteOnTheDsp)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "gains", "text", -1e300, 1e300, 0, 3));
    auto* t = Text(v);
    const std::vector<double> before = v->m_floatArray;
    auto lastBox = [&] { return s.svc.boxes.shown.empty() ? std::string() : s.svc.boxes.shown.back().text; };
    // A file: the entry-count message; nothing written.
    ChooseFile(File("huge.txt", "0.5 1e300 0.25"));
    t->mRouteCommand(ID_ARRAY_LOAD);
    EXPECT_EQ(lastBox(), "An error was found in the array data.\n\nNumber of entries: 1, Array size: 3");
    // The control properties' value for the selected row.
    t->mSelectRow(1);
    for (const char* text : {"1e300", "-3.5e38", "inf", "nan"})
        ZtSendMessage(t, ZTM_PROPS_VALUE_CHANGED, reinterpret_cast<std::uintptr_t>(text));
    // The in-place editor: the number box.
    s.svc.boxes.shown.clear();
    Click(t->mGetList()->viewport(), RowPoint(t, 2));
    ASSERT_NE(t->mGetInlineEdit(), nullptr);
    t->mGetInlineEdit()->setText(QStringLiteral("4e38"));
    ZtSendMessage(t, ZTM_END_EDITING, 1);
    Pump();
    EXPECT_EQ(lastBox(), "Please enter a number.");
    EXPECT_TRUE(s.Writes().empty());
    EXPECT_EQ(v->m_floatArray, before);
    // A paste ends at it; the largest float is taken.
    t->mSelectRow(0);
    QApplication::clipboard()->setText(QStringLiteral("3.4028235e38 -1e300 0.75"));
    t->mRouteCommand(ID_EDIT_PASTE);
    ASSERT_EQ(WrittenIndexes(), (std::vector<int>{0}));
    EXPECT_EQ(v->m_floatArray, (std::vector<double>{3.4028235e38, 0, 0}));
    EXPECT_EQ(FloatOf(static_cast<std::uint32_t>(s.Writes()[0].value)), std::numeric_limits<float>::max());
}

TEST_F(ArrayControls, StringArraysPackedAndUnpacked)
{
    CModuleVariable* packed = vars.Add(MakeVar(intArrayType, "title", "string: packed=1", 0, 1000, 0, 3));
    auto* p = Text(packed);
    EXPECT_EQ(p->mGetMaxTextLength(), 12);
    QLineEdit* e = p->mGetStringEdit();
    ASSERT_TRUE(e->isVisible());
    EXPECT_EQ(e->text(), QStringLiteral("<Enter text>"));
    TypeInto(e, QStringLiteral("ABCDE"));
    EXPECT_EQ(packed->m_intArray, (std::vector<int>{0x44434241, 'E', 0}));
    EXPECT_EQ(p->mArrayToText(), "ABCDE");
    // The edit takes one character less than the array holds.
    e->setFocus();
    Pump();
    EXPECT_EQ(e->maxLength(), 11);

    CModuleVariable* plain = vars.Add(MakeVar(intArrayType, "name", "string", 0, 1000, 0, 5));
    auto* u = Text(plain);
    TypeInto(u->mGetStringEdit(), QStringLiteral("hi"));
    EXPECT_EQ(plain->m_intArray, (std::vector<int>{104, 105, 0, 0, 0}));
    // Out of string mode a list element is clamped; in it the characters keep their codes.
    EXPECT_EQ(u->mGetValueTexts()[0], "h");
}

TEST_F(ArrayControls, ListedValuesAreCheckedAndWritten)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "g", "text: stepsize=0.5", 0, 1.25, 0, 2));
    v->m_floatArray = {2.0, 1.2};
    Text(v);
    EXPECT_EQ(v->m_floatArray, (std::vector<double>{1.5, 1.0}));
}

TEST_F(ArrayControls, ElementControlsFollowTheVariable)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "gains", "sliderUp", 0, 1, 0.5, 3));
    auto* a = new CDlgMinMaxArray(&window);
    a->Create();
    ZtAttributes attrs;
    a->mInit(v, "sliderUp", &attrs);
    a->show();
    ZtSendMessage(a, ZTM_TOOL_MODE, 3);
    ASSERT_EQ(a->mGetElementCount(), 3);
    EXPECT_EQ(a->width(), 3 * 69 - 2);
    v->m_floatArray[1] = 0.75;
    v->mUpdateArrayControl(1);
    EXPECT_EQ(a->mGetElement(1)->mGetValue(), 0.75);
    EXPECT_FALSE(a->mRefreshElement(3));
    // An element's slider writes its own element only.
    s.ClearCalls();
    CCtrlMinMax* e = a->mGetElement(2);
    ZtSendMessage(e, ZTM_VSCROLL, ZtScrollParam(kSbThumbPosition, 0), reinterpret_cast<std::intptr_t>(e->mGetSlider()));
    ASSERT_EQ(s.Writes().size(), 1u);
    EXPECT_EQ(s.Writes()[0].index, 2);
    EXPECT_EQ(v->m_floatArray[2], 1.0);
}

// Compact elements stand shoulder to shoulder: after the first only "[i]" and a click area whose popup
// edits the value; an element's menu offers View As Text (2015).
TEST_F(ArrayControls, CompactElementsEditThroughTheirPopup)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "eq", "slider: compact=1", -12, 12, 1.5, 4));
    auto* a = new CDlgMinMaxArray(&window);
    a->Create();
    ZtAttributes attrs{{"compact", "1"}};
    a->mInit(v, "slider", &attrs);
    a->show();
    ZtSendMessage(a, ZTM_TOOL_MODE, 3);
    Pump();
    CCtrlMinMax* e3 = a->mGetElement(3);
    EXPECT_EQ(e3->mGetLabelButton()->text(), QStringLiteral("[3]"));
    EXPECT_FALSE(e3->mGetValueEdit()->isVisible());
    EXPECT_TRUE(a->mGetElement(0)->mGetValueEdit()->isVisible());
    EXPECT_LT(e3->width(), a->mGetElement(0)->width());
    Click(e3, e3->mGetClickArea()->geometry().center());
    ASSERT_NE(e3->mGetPopup(), nullptr);
    EXPECT_EQ(e3->mGetPopup()->mGetEdit()->text(), QStringLiteral("1.5"));
    s.ClearCalls();
    QTest::keyClick(e3->mGetPopup()->mGetEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e3->mGetPopup()->mGetEdit(), QStringLiteral("-3"));
    QTest::keyClick(e3->mGetPopup()->mGetEdit(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(e3->mGetPopup(), nullptr);
    EXPECT_EQ(v->m_floatArray[3], -3.0);
    ASSERT_EQ(s.Writes().size(), 1u);
    EXPECT_EQ(s.Writes()[0].index, 3);

    std::vector<int> ids;
    ZtSetMenuChooser([&ids](QMenu* m, unsigned menuId) {
        EXPECT_EQ(menuId, 2015u);
        for (QAction* act : m->actions())
            ids.push_back(ZtGetCommandId(act));
        return ID_VIEW_AS_TEXT;
    });
    Click(e3, QPoint(3, 100), Qt::RightButton);
    ZtSetMenuChooser(nullptr);
    EXPECT_NE(std::find(ids.begin(), ids.end(), ID_VIEW_AS_TEXT), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), ID_INSPECTOR_HELP), ids.end());   // no panel, no help page
    Pump();
    EXPECT_EQ(v->m_ctrlType, "text: compact=1");
}

// "View As Text" and "View As Controls" change the control type; the panel then rebuilds.
TEST_F(ArrayControls, SwitchingPresentationRebuildsThePanel)
{
    CModuleVariable* v = vars.Add(MakeVar(intArrayType, "taps", "slider: units=ms", 0, 100, 0, 4));
    CModuleVariableList list{v};
    auto* panel = new CDlgInspector(&window);
    panel->Create();
    panel->mInit("d", "Delay", nullptr, &list);
    ASSERT_TRUE(qobject_cast<CDlgMinMaxArray*>(panel->mGetControls()[0]));
    auto* array = qobject_cast<CDlgMinMaxArray*>(panel->mGetControls()[0]);
    array->mGetElement(0)->mRouteCommand(ID_VIEW_AS_TEXT);
    Pump();
    EXPECT_EQ(v->m_ctrlType, "text: units=ms");
    auto* text = qobject_cast<CDlgArrayText*>(panel->mGetControls()[0]);
    ASSERT_NE(text, nullptr);
    text->mRouteCommand(ID_VIEW_AS_CONTROLS);
    Pump();
    EXPECT_EQ(v->m_ctrlType, "sliderUp: units=ms");
    EXPECT_TRUE(qobject_cast<CDlgMinMaxArray*>(panel->mGetControls()[0]));
    // 64 elements never become controls.
    CModuleVariable* big = vars.Add(MakeVar(intArrayType, "big", "text", 0, 1, 0, 64));
    auto* t = Text(big);
    t->mViewAsControls();
    EXPECT_EQ(big->m_ctrlType, "text");
    t->DestroyWindow();
    delete panel;
}

}  // namespace
}  // namespace zt::inspectortest
