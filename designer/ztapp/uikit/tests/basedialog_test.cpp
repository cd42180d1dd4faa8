// The dialog base on real widgets under the offscreen platform: hover tips through real mouse moves and
// an explicitly driven hover tick, the tip-text and help-id protocols, context-help mode, the private
// messages, colours and the frame line, and the tip window itself.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "ztapp/uikit/basedialog.h"
#include "ztapp/uikit/basetooltip.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

// A control answering the tip and help queries with fixed replies.
class ReplyingControl : public QWidget {
public:
    ReplyingControl(QWidget* parent, int id, std::intptr_t tipReply, std::intptr_t helpReply = 0)
        : QWidget(parent), m_tip(tipReply), m_help(helpReply)
    {
        ZtSetDlgCtrlID(this, id);
    }
    bool event(QEvent* e) override
    {
        // Every ZtMessageEvent is consumed here; one that is neither the tip nor the help query
        // keeps the result it arrived with.
        if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
            if (m->msg() == ZTM_GET_TOOLTIP_TEXT) m->setResult(m_tip);
            else if (m->msg() == ZTM_GET_HELP_ID) m->setResult(m_help);
            return true;
        }
        return QWidget::event(e);
    }

private:
    std::intptr_t m_tip, m_help;
};

// A dialog whose hover ticks come only from the test, with one control of each kind of tip source.
class TestDialog : public CBaseDialog {
public:
    // The ids are nonzero because the hover machine reads control 0 as no control. kEdit and
    // kRefusing also serve as string ids, registered in SetUp.
    enum { kButton = 100, kEdit = 101, kCombo = 102, kRefusing = 103, kStringReply = 104, kOwnText = 105, kSilent = 106 };

    // The children are created with the dialog as parent, so Qt deletes them with it and the raw
    // pointers below stay valid as long as the dialog lives.
    explicit TestDialog(QWidget* parent = nullptr) : CBaseDialog(1, parent)
    {
        resize(320, 220);
        button = new CBmpButton(this);
        button->setText(QStringLiteral("Gain"));
        button->setGeometry(10, 10, 80, 30);
        button->mSetToolTipText(QStringLiteral("Gain of the channel"));
        button->mSetHelpId(4711);
        ZtSetDlgCtrlID(button, kButton);
        edit = new QLineEdit(this);
        edit->setGeometry(10, 50, 100, 24);
        ZtSetDlgCtrlID(edit, kEdit);
        combo = new QComboBox(this);
        // Only an editable combo has a line edit, and the tests use that inner widget as a mouse
        // target.
        combo->setEditable(true);
        combo->setGeometry(120, 50, 100, 24);
        ZtSetDlgCtrlID(combo, kCombo);
        refusing = new ReplyingControl(this, kRefusing, kZtTipNone);
        refusing->setGeometry(10, 90, 40, 20);
        // The reply carries a string id as an offset from the base; SetUp registers the text for
        // 555.
        stringReply = new ReplyingControl(this, kStringReply, kZtTipStringBase + 555);
        stringReply->setGeometry(60, 90, 40, 20);
        ownText = new QLabel(QStringLiteral("own"), this);
        ownText->setGeometry(110, 90, 40, 20);
        ZtSetDlgCtrlID(ownText, kOwnText);
        silent = new QLabel(QStringLiteral("silent"), this);
        silent->setGeometry(160, 90, 40, 20);
        ZtSetDlgCtrlID(silent, kSilent);
        list = new QListWidget(this);
        list->setGeometry(10, 120, 100, 60);
    }
    // Opens the gate in OnTimer for this one call, so the hover timing advances only when a test
    // asks for it.
    void Tick()
    {
        m_manual = true;
        OnTimer(kHoverTimerId);
        m_manual = false;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) Tick();
    }
    // Timer events that arrive while a test processes events end here. If they reached the base
    // class they would add ticks, and the exact tick counts in the tests would no longer hold.
    void OnTimer(int id) override
    {
        if (m_manual) CBaseDialog::OnTimer(id);
    }
    // The null for other ids leaves the silent label without any text, which the tests of a
    // refused tip rely on.
    const char* mGetToolTipText(unsigned id) override { return id == kOwnText ? "from the dialog" : nullptr; }
    void OnHelpID(unsigned long id) override { helpIds.push_back(id); }
    // Counts the climbing message instead of passing it to the base class. A result of 0 means
    // unanswered, which lets the message go on to the parent; 1 ends the climb.
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override
    {
        if (msg == ZTM_CLIMB_TO_PARENT) {
            ++climbs;
            return answerClimb ? 1 : 0;
        }
        return CBaseDialog::DefWindowProc(msg, w, l);
    }
    QString TipText() const { return mGetToolTip() ? mGetToolTip()->mGetText() : QString(); }

    CBmpButton* button;
    QLineEdit* edit;
    QComboBox* combo;
    ReplyingControl* refusing;
    ReplyingControl* stringReply;
    QLabel* ownText;
    QLabel* silent;
    QListWidget* list;
    std::vector<unsigned long> helpIds;
    int climbs = 0;
    bool answerClimb = false;

private:
    bool m_manual = false;
};

// Gives each test a freshly shown and activated dialog. The menu and application flags are global
// and changed by some tests, so they are set again before each one.
class BaseDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This has to come first, because Qt needs its application object before any widget is
        // constructed.
        ZtTestApp();
        g_bMenuLoopActive = 0;
        g_bAppActive = 1;
        ZtRegisterString(TestDialog::kEdit, QStringLiteral("Type a value"));
        ZtRegisterString(TestDialog::kRefusing, QStringLiteral("never shown"));
        ZtRegisterString(555, QStringLiteral("string five-five-five"));
        dlg = std::make_unique<TestDialog>();
        dlg->move(100, 100);
        dlg->show();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a dialog that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        QApplication::processEvents();
        // Five ticks of 100 ms use up the 500 ms pause exactly; with fewer, the first ticks of a
        // test would be lost to it.
        dlg->Ticks(5);   // activation and focus hid the (absent) tip: its pause runs out first
    }
    // A real mouse move to a point of a control, delivered and pre-translated.
    void MoveTo(QWidget* w, QPoint p)
    {
        QTest::mouseMove(w, p);
        QApplication::processEvents();
    }
    std::unique_ptr<TestDialog> dlg;
};

}  // namespace

TEST_F(BaseDialogTest, TipShowsOnFourthTickOfRestAndGoesOnSmallMoves)
{
    MoveTo(dlg->button, {40, 15});
    // The first tick after the move only adopts the button as tip control and restarts the count.
    // The next three bring the rest time to 100, 200 and 300 ms, and 300 does not yet exceed the
    // delay. The fifth tick reaches 400 and shows the tip.
    for (int i = 0; i < 4; ++i) {
        dlg->Tick();
        EXPECT_EQ(dlg->mGetToolTip(), nullptr) << "tick " << i;
    }
    dlg->Tick();
    ASSERT_NE(dlg->mGetToolTip(), nullptr);
    EXPECT_EQ(dlg->TipText(), QStringLiteral("Gain of the channel"));
    // Anchored 20 pixels below the cursor, inside the work area.
    const QPoint cursor = dlg->button->mapToGlobal(QPoint(40, 15));
    EXPECT_EQ(dlg->mGetToolTip()->geometry().topLeft(), cursor + QPoint(0, 20));

    // The distance is taken from the anchor (40, 15), not from the previous move: (42, 17) is 2
    // away on both axes and within the limit, while (43, 15) is 3 away on one axis.
    MoveTo(dlg->button, {41, 16});
    MoveTo(dlg->button, {42, 17});
    EXPECT_NE(dlg->mGetToolTip(), nullptr) << "2 pixels keep the tip";
    MoveTo(dlg->button, {43, 15});
    EXPECT_EQ(dlg->mGetToolTip(), nullptr) << "3 pixels hide it";

    // 500 ms without tips, then none for the same control until the cursor moves on.
    dlg->Ticks(15);
    EXPECT_EQ(dlg->mGetToolTip(), nullptr);
    MoveTo(dlg->button, {50, 15});
    // One tick adopts the button again, four count up to 400 ms, and the sixth finds the tip on
    // show and leaves it there.
    dlg->Ticks(6);
    EXPECT_NE(dlg->mGetToolTip(), nullptr) << "a 7 pixel move allows the tip again";
}

TEST_F(BaseDialogTest, TipLeftAloneExpiresAndBlocksUntilTheCursorMoves)
{
    MoveTo(dlg->button, {40, 15});
    dlg->Ticks(5);
    ASSERT_NE(dlg->mGetToolTip(), nullptr);
    // Calling the tip's timer handler directly stands for 100 ms a call, so 49 calls make 4.9 s
    // without waiting. No events are processed in between, so the tip's real timer cannot add to
    // the count.
    for (int i = 0; i < 49; ++i) dlg->mGetToolTip()->OnTimer();
    EXPECT_FALSE(dlg->mGetToolTip()->mIsExpired()) << "4.9 s";
    dlg->mGetToolTip()->OnTimer();
    EXPECT_TRUE(dlg->mGetToolTip()->mIsExpired()) << "5 s";
    EXPECT_FALSE(dlg->mGetToolTip()->isVisible());
    // Until this tick the expired tip is only hidden and can still be queried. The tick reports
    // the expiry to the hover machine, which drops the tip and blocks further ones.
    dlg->Tick();
    EXPECT_EQ(dlg->mGetToolTip(), nullptr) << "the next tick deletes the expired tip";
    // Ten ticks are twice what a new tip needs. The control is the same and the cursor has not
    // left the rest point, so neither condition for lifting the block is met.
    dlg->Ticks(10);
    EXPECT_EQ(dlg->mGetToolTip(), nullptr) << "blocked while resting";
}

TEST_F(BaseDialogTest, TipTextSources)
{
    struct Row {
        QWidget* control;
        unsigned id;
        const char* text;   // null: no tip
    } rows[] = {
        {dlg->button, TestDialog::kButton, "Gain of the channel"},           // the control's own text
        {dlg->edit, TestDialog::kEdit, "Type a value"},                       // string resource of its id
        {dlg->refusing, TestDialog::kRefusing, nullptr},                      // -1 beats the string resource
        {dlg->stringReply, TestDialog::kStringReply, "string five-five-five"}, // 0xFFFF0000 + 555
        {dlg->ownText, TestDialog::kOwnText, "from the dialog"},              // mGetToolTipText
        {dlg->silent, TestDialog::kSilent, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        // Asks for the tip directly, past all hover timing, so each row tests only where the text
        // comes from.
        const BOOL shown = dlg->_mShowToolTip(r.id, r.control);
        EXPECT_EQ(shown != 0, r.text != nullptr);
        if (r.text) {
            EXPECT_EQ(dlg->TipText(), QString::fromUtf8(r.text));
            // Without this the machine still believes that no tip is on show, and its mDrop would
            // answer that there is nothing to drop.
            dlg->mGetHover().mShowResult(true);   // what the hover tick does with a shown tip
            dlg->mDropToolTip();
        }
    }
    // Through the hover tick: a control without any tip shows none and blocks tips there.
    dlg->mHideToolTip();
    // Lets the pause after the hide run out, so that the missing tip below can only come from the
    // label having no text.
    dlg->Ticks(5);
    MoveTo(dlg->silent, {10, 10});
    // Up to six ticks may pass before the label is asked: one to lift an earlier block, one to
    // adopt the label and four to count. The refusal then blocks, and the remaining ticks must
    // leave it so.
    dlg->Ticks(8);
    EXPECT_EQ(dlg->mGetToolTip(), nullptr);
    EXPECT_TRUE(dlg->mGetHover().mIsBlocked());
}

TEST_F(BaseDialogTest, NoTipWhileAMenuIsOpenTheDialogIsDisabledOrTheApplicationInactive)
{
    struct Row {
        const char* name;
        int* flag;
        int blocking, normal;
    };
    // The enabled state is not a global flag, so a local int holds it and lets all three
    // conditions share one table. In the other two rows it stays 1, and setEnabled changes
    // nothing.
    int enabledFlag = 1;
    for (const Row& r : {Row{"menu open", &g_bMenuLoopActive, 1, 0}, Row{"application inactive", &g_bAppActive, 0, 1},
                         Row{"dialog disabled", &enabledFlag, 0, 1}}) {
        SCOPED_TRACE(r.name);
        *r.flag = r.blocking;
        dlg->setEnabled(enabledFlag != 0);
        MoveTo(dlg->button, {30, 12});
        // Eight ticks would be enough for a tip if the condition did not hold it back. A tick that
        // may not show one also sets the rest time to 0, so nothing is saved up for later.
        dlg->Ticks(8);
        EXPECT_EQ(dlg->mGetToolTip(), nullptr);
        *r.flag = r.normal;
        dlg->setEnabled(enabledFlag != 0);
        MoveTo(dlg->button, {60, 12});
        // One tick takes over the new position and four count from zero; the sixth is spare.
        dlg->Ticks(6);
        EXPECT_NE(dlg->mGetToolTip(), nullptr) << "allowed again";
        dlg->mHideToolTip();
        // Uses up the pause of the hide, so that in the next row the silence comes from its flag
        // and not from this pause.
        dlg->Ticks(5);
    }
}

TEST_F(BaseDialogTest, ComboEditReportsTheComboAndAClickHidesTheTip)
{
    // The line edit was given no id of its own, so the lookup has to go up to the combo to find
    // 102. The dialog's own area maps to 0, which is no control.
    EXPECT_EQ(dlg->MapClientArea(dlg->combo->lineEdit()), unsigned(TestDialog::kCombo));
    EXPECT_EQ(dlg->MapClientArea(dlg.get()), 0u);

    MoveTo(dlg->button, {40, 15});
    dlg->Ticks(5);
    ASSERT_NE(dlg->mGetToolTip(), nullptr);
    QTest::mouseClick(dlg->button, Qt::LeftButton, {}, {40, 15});
    QApplication::processEvents();
    EXPECT_EQ(dlg->mGetToolTip(), nullptr);
    // The whole 500 ms are still left because no manual tick has run since the click, and OnTimer
    // keeps the real ones away.
    EXPECT_EQ(dlg->mGetHover().mGetPause(), 500);
}

TEST_F(BaseDialogTest, ContextHelpModeTakesTheHelpIdOfTheClickedControl)
{
    struct Row {
        std::function<void()> act;
        unsigned long expected;
    };
    // The button has help id 4711 from the constructor. The combo was given none, so its control
    // id 102 is expected, although the click lands on the inner line edit. An expected 0 means the
    // mode ended without a choice, and then OnHelpID must not be called at all.
    const std::vector<Row> rows = {
        {[&] { QTest::mouseClick(dlg->button, Qt::LeftButton, {}, {20, 10}); }, 4711},   // the button's help id
        {[&] { QTest::mouseClick(dlg->combo->lineEdit(), Qt::LeftButton, {}, {5, 5}); }, unsigned(TestDialog::kCombo)},
        {[&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); }, 0},                           // Esc: no choice
        {[&] { QTest::mouseClick(dlg->button, Qt::RightButton, {}, {20, 10}); }, 0},        // right click ends it
    };
    for (const Row& r : rows) {
        // mRunHelpMode returns only when a click or key has ended the mode, so the input has to be
        // queued beforehand. The zero timer fires once the mode processes events.
        QTimer::singleShot(0, dlg.get(), r.act);
        dlg->helpIds.clear();
        const unsigned long id = dlg->mRunHelpMode();
        EXPECT_EQ(id, r.expected);
        EXPECT_FALSE(dlg->mIsHelpMode());
        if (r.expected) {
            EXPECT_EQ(dlg->helpIds, std::vector<unsigned long>{r.expected});
        } else {
            EXPECT_TRUE(dlg->helpIds.empty());
        }
    }
    // The context-help command enters the mode through the system command.
    QTimer::singleShot(0, dlg.get(), [&] { QTest::mouseClick(dlg->button, Qt::LeftButton, {}, {20, 10}); });
    dlg->helpIds.clear();
    // The call returns after the mode has ended, so the recorded id can be checked straight away.
    dlg->OnContextHelpCommand();
    EXPECT_EQ(dlg->helpIds, std::vector<unsigned long>{4711});
}

TEST_F(BaseDialogTest, PrivateMessages)
{
    dlg->mSetUserValue(42);
    dlg->mSetAltFaceColor(0x112233);
    dlg->mSetFaceColor(0x445566);
    int user = 0;
    COLORREF alt = 0, face = 0;
    // The queries write their value through the pointer in the first parameter, and the result 1
    // only says that the dialog answered.
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_GET_USER_VALUE, reinterpret_cast<std::uintptr_t>(&user)), 1);
    EXPECT_EQ(user, 42);
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_GET_ALT_FACE_COLOR, reinterpret_cast<std::uintptr_t>(&alt)), 1);
    EXPECT_EQ(alt, 0x112233u);
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_GET_FACE_COLOR, reinterpret_cast<std::uintptr_t>(&face)), 1);
    EXPECT_EQ(face, 0x445566u);
    // This pair works without a pointer: the value goes in as the first parameter and comes back
    // as the result of the query.
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_SET_ACTIVE, 7), 1);
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_GET_ACTIVE), 7);
    // The dialog names itself as themed parent only while themes are available, so both states of
    // the flag are checked.
    g_bThemesAvailable = 0;
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_QUERY_THEMED_PARENT), 0);
    g_bThemesAvailable = 1;
    EXPECT_EQ(ZtSendMessage(dlg.get(), ZTM_QUERY_THEMED_PARENT), reinterpret_cast<std::intptr_t>(dlg.get()));
    // The flag is global and SetUp does not reset it, so it is put back here for the tests that
    // follow.
    g_bThemesAvailable = 0;

    // 32743 goes on to the parent; the reply says whether the parent answered.
    TestDialog outer;
    // The outer dialog on the stack owns the inner one and deletes it at the end of the test.
    TestDialog* inner = new TestDialog(&outer);
    EXPECT_EQ(ZtSendMessage(inner, ZTM_FORWARD_TO_PARENT, 1, 2), 0) << "a parent without parent answers 0";
}

TEST_F(BaseDialogTest, UnansweredMessageClimbsToTheParentDialogs)
{
    struct Row {
        const char* name;
        bool middleAnswers, middleTopLevel, outerEnabled;
        // Expected number of times each dialog sees the message. The inner one sees it once in
        // every row, because it is sent there directly and never answered there.
        int innerClimbs, middleClimbs, outerClimbs;
    } rows[] = {
        {"answered by the middle dialog", true, false, true, 1, 1, 0},
        {"climbs to the top", false, false, true, 1, 1, 1},
        {"stops at a top-level dialog", false, true, true, 1, 1, 0},
        {"stops below a disabled parent (which disables the middle one too)", false, false, false, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestDialog outer;
        auto* middle = new TestDialog(&outer);
        // A QDialog is a window even when it has a parent, and disabling a widget does not reach
        // child windows. As plain child widgets the dialogs take over the disabled state of the
        // outer one, which the last row depends on.
        middle->setWindowFlags(Qt::Widget);
        auto* inner = new TestDialog(middle);
        inner->setWindowFlags(Qt::Widget);
        middle->answerClimb = r.middleAnswers;
        middle->mSetTopLevel(r.middleTopLevel);
        outer.setEnabled(r.outerEnabled);
        // Under a disabled parent this has no effect, since Qt keeps a child disabled as long as
        // its parent is. In the last row the middle dialog therefore stays disabled.
        middle->setEnabled(true);
        ZtSendMessage(inner, ZTM_CLIMB_TO_PARENT);
        // Several rounds give steps of the climb that travel as posted events time to arrive; the
        // inner dialog has two dialogs above it.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        EXPECT_EQ(inner->climbs, r.innerClimbs);
        EXPECT_EQ(middle->climbs, r.middleClimbs);
        EXPECT_EQ(outer.climbs, r.outerClimbs);
    }
}

TEST_F(BaseDialogTest, ColoursAndFrameLine)
{
    dlg->mSetFaceColor(ZtRGB(200, 220, 240));
    dlg->mSetStaticTextColor(ZtRGB(0, 0, 128));
    dlg->mSetFrame(TRUE, ZtRGB(255, 0, 0));
    EXPECT_EQ(dlg->silent->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    // The list gets a background of its own, lighter than the face on each channel: 200 becomes
    // 240, 220 becomes 240 and 240 becomes 255.
    EXPECT_EQ(dlg->list->palette().color(QPalette::Base), QColor(240, 240, 255));
    EXPECT_EQ(dlg->button->palette().color(QPalette::Button), QColor(200, 220, 240));
    EXPECT_NE(dlg->edit->palette().color(QPalette::Base), QColor(200, 220, 240)) << "edits keep their own colours";

    const QImage img = dlg->grab().toImage();
    // Pixel indices end one before the size. The samples below are taken at the middle of each
    // edge, away from the corners where two lines would meet.
    const int r = img.width() - 1, b = img.height() - 1;
    EXPECT_EQ(img.pixelColor(0, b / 2), QColor(255, 0, 0)) << "left edge";
    EXPECT_EQ(img.pixelColor(r / 2, b), QColor(255, 0, 0)) << "bottom edge";
    EXPECT_EQ(img.pixelColor(r, b / 2), QColor(255, 0, 0)) << "right edge";
    // The frame is open at the top, so the face colour reaches the first pixel row there.
    EXPECT_EQ(img.pixelColor(r / 2, 0), QColor(200, 220, 240)) << "no top edge";
    ZtRender(dlg.get(), QStringLiteral("uikit_basedialog"));
}

TEST_F(BaseDialogTest, CaptionBarCloseBoxCancelsTheDialog)
{
    dlg->mShowCaption(18, "Caption", 0, 0, 0, 0, FALSE);
    dlg->mShowCaptionClose(TRUE);
    dlg->mShowCaptionHelp(TRUE);
    CBmpButton* cap = dlg->mGetCaptionButton();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->geometry(), QRect(0, 0, dlg->width(), 18));
    // The click position comes from the button's own box layout for its current style, so the test
    // still hits the close box if the sizes change.
    const auto boxes = CBmpButton::mCaptionBoxes(cap->rect(), cap->mGetStyle(), 0);
    bool rejected = false;
    // The lambda keeps a reference to this local, so the dialog must not be rejected again after
    // the test body has ended.
    QObject::connect(dlg.get(), &QDialog::rejected, [&] { rejected = true; });
    QTest::mouseClick(cap, Qt::LeftButton, {}, boxes.close.center());
    QApplication::processEvents();
    EXPECT_TRUE(rejected);
    ZtRender(cap, QStringLiteral("uikit_caption"));
}

// ---- the tip window on its own --------------------------------------------------------------------------

TEST_F(BaseDialogTest, TooltipPlacementWrappingAndItsOwnMouseRules)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    {   // Near the bottom-right corner: moved to end 3 pixels inside.
        CBaseTooltip tip;
        tip.mCreate(nullptr, dlg.get(), QStringLiteral("edge"), QRect(work.right() - 5, work.bottom() - 5, 0, 0), 0, 80,
                    nullptr);
        // QRect::right() is the last pixel inside, so 1 is added on both sides to compare
        // exclusive edges. In a work area 800 wide starting at 0, right() is 799, the exclusive
        // edge is 800 and the tip ends at 797.
        EXPECT_EQ(tip.geometry().right() + 1, work.right() + 1 - 3);
        EXPECT_EQ(tip.geometry().bottom() + 1, work.bottom() + 1 - 3);
    }
    {   // A line wider than the work area less 40 is wrapped to that width.
        CBaseTooltip tip;
        // Every fifth letter becomes a space, which gives 80 short words in 400 characters.
        // Without the spaces there would be no place between words to break the line.
        tip.mCreate(nullptr, dlg.get(), QString(400, QLatin1Char('w')).replace(QLatin1String("wwwww"), "wwww "),
                    QRect(work.left(), work.top() + 10, 0, 0), 0, 80, nullptr);
        // The text gets the work area's width less 40 and the window adds 6: 800 gives 760 for the
        // text and 766 for the tip.
        EXPECT_EQ(tip.width(), work.width() - 40 + 6);
        // A height above 40 shows that the text really runs over more than one line.
        EXPECT_GT(tip.height(), 40);
    }
    {   // 5 pixels from where it showed keep it, 6 close it.
        // The cursor is placed before the tip is created, because the tip measures from where the
        // mouse was when it appeared. From (20, 20), the point (25, 15) is 5 away on both axes and
        // (26, 20) is 6 away on one. This limit is the tip's own and wider than the 2 pixels of
        // the hover machine.
        QTest::mouseMove(dlg->list, {20, 20});
        CBaseTooltip tip;
        tip.mCreate(nullptr, dlg.get(), QStringLiteral("tip"), QRect(dlg->mapToGlobal(QPoint(10, 200)), QSize()), 0, 80,
                    nullptr);
        QTest::mouseMove(dlg->list, {25, 15});
        EXPECT_FALSE(tip.mIsExpired());
        QTest::mouseMove(dlg->list, {26, 20});
        EXPECT_TRUE(tip.mIsExpired());
    }
    {   // A click closes the tip and reaches the control beneath.
        int clicks = 0;
        // The count is captured by reference and the connection outlives this block, so the button
        // must not be clicked after it.
        QObject::connect(dlg->button, &QPushButton::clicked, [&] { ++clicks; });
        QTest::mouseMove(dlg->button, {20, 15});
        CBaseTooltip tip;
        tip.mCreate(nullptr, dlg.get(), QStringLiteral("over the button"),
                    QRect(dlg->button->mapToGlobal(QPoint(0, 0)), QSize()), 0, 80, nullptr);
        QTest::mouseClick(dlg->button, Qt::LeftButton, {}, {20, 15});
        EXPECT_TRUE(tip.mIsExpired());
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(BaseDialogTest, ATipBelongsToTheWindowUnderTheCursorAndGoesWhenAnotherComesToTheFront)
{
    // A panel lies over the dialog where the cursor rests: the dialog's control gets no tip there.
    const QPoint rest = dlg->button->mapToGlobal(QPoint(40, 15));
    QWidget cover(nullptr, Qt::Tool);
    // The panel starts 20 pixels left of the rest point and 10 above it and is 120 by 60 in size,
    // so it covers the cursor with room on all sides.
    cover.setGeometry(QRect(rest - QPoint(20, 10), QSize(120, 60)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    // The simulated move is addressed to the button itself and arrives although the panel lies
    // above it. Only the check for the window under the cursor can then keep the tip away.
    MoveTo(dlg->button, {40, 15});
    // The global cursor is set as well, so that a lookup of the window at that position finds the
    // panel.
    QCursor::setPos(rest);
    dlg->Ticks(10);
    EXPECT_EQ(dlg->mGetToolTip(), nullptr);

    cover.hide();
    // Ten pixels are more than the unblock distance of 5, so a block left from the covered phase
    // cannot hold the tip back.
    MoveTo(dlg->button, {50, 15});
    QCursor::setPos(dlg->button->mapToGlobal(QPoint(50, 15)));
    dlg->Ticks(10);
    ASSERT_NE(dlg->mGetToolTip(), nullptr);
    EXPECT_FALSE(dlg->mGetToolTip()->mIsExpired());
    // Another window comes to the front (a dialog opened by a key, a panel): the tip goes at once.
    QWidget other;
    other.setGeometry(300, 300, 100, 60);
    other.show();
    // Both outcomes count as gone: the dialog may have deleted the tip already, or the tip has
    // closed itself and waits for the next tick to be removed. The null test has to stand first.
    EXPECT_TRUE(dlg->mGetToolTip() == nullptr || dlg->mGetToolTip()->mIsExpired());
}

TEST(ThemeLibrary, SecondLoadChangesNothing)
{
    ZtTestApp();
    // Frees first, so that the test starts from the unloaded state whatever ran before it.
    FreeThemeLibrary();
    EXPECT_EQ(g_bThemesAvailable, 0);
    LoadThemeLibrary();
    EXPECT_EQ(g_bThemesAvailable, 1);
    LoadThemeLibrary();
    EXPECT_EQ(g_bThemesAvailable, 1);
    FreeThemeLibrary();
}

TEST_F(BaseDialogTest, MenuItemsGetTheirImagesAndLoseThemAgain)
{
    // The local dlg declared with this class hides the fixture's member of the same name, so this
    // test works on a dialog that is never shown.
    class ImageDialog : public CBaseDialog {
    public:
        // Records each question and answers with the bitmap id for command 501; -1 means the item
        // has no image.
        int mGetMenuItemImage(unsigned id, unsigned position, QMenu*) override
        {
            asked.push_back({id, position});
            return id == 501 ? 7001 : -1;
        }
        std::vector<std::pair<unsigned, unsigned>> asked;
    } dlg;
    QImage picture(16, 16, QImage::Format_RGB32);
    // The fill is the transparent key colour, with a single black pixel as the visible picture.
    // The corner checked below must therefore come out with alpha 0.
    picture.fill(qRgb(255, 0, 255));
    picture.setPixel(8, 8, qRgb(0, 0, 0));
    ZtRegisterBitmap(7001, picture);
    QMenu menu;
    QMenu sub(QStringLiteral("More"));
    QAction* withImage = menu.addAction(QStringLiteral("Copy\tCtrl+C"));
    ZtSetCommandId(withImage, 501);
    QAction* recent = menu.addAction(QStringLiteral("1 recent.zts"));
    // The dialog takes this command id for a recent-file entry and does not even ask for its
    // image, so position 1 is missing from the recorded questions.
    ZtSetCommandId(recent, 57620);
    menu.addSeparator();
    QAction* opener = menu.addMenu(&sub);

    dlg.mMakeMenuOwnerDrawn(&menu, TRUE);
    EXPECT_FALSE(withImage->icon().isNull());
    const QImage shown = withImage->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << "magenta is transparent in the image";
    EXPECT_TRUE(recent->icon().isNull()) << "recent-file items are left alone";
    // Positions count every entry: Copy is 0, the recent file 1, the separator 2 and the submenu
    // 3. The separator is asked too, also with command id 0.
    EXPECT_EQ(dlg.asked, (std::vector<std::pair<unsigned, unsigned>>{{501, 0}, {0, 2}, {0, 3}}))
        << "a submenu's item is asked with command id 0";
    (void)opener;
    EXPECT_EQ(std::count(ZtOwnerDrawnMenus().begin(), ZtOwnerDrawnMenus().end(), &menu), 1);
    dlg.mMakeMenuOwnerDrawn(&menu, TRUE);
    EXPECT_EQ(dlg.asked.size(), 3u) << "items already done are not asked again";
    // Switching it off takes the icon away, while the text with its tab and shortcut has to
    // survive unchanged.
    dlg.mMakeMenuOwnerDrawn(&menu, FALSE);
    EXPECT_TRUE(withImage->icon().isNull());
    EXPECT_EQ(withImage->text(), QStringLiteral("Copy\tCtrl+C"));
    auto& menus = ZtOwnerDrawnMenus();
    // The list is global and holds the address of a menu on this stack, so the entry has to go
    // before the menu is destroyed, or a dangling pointer would stay behind.
    menus.erase(std::remove(menus.begin(), menus.end(), &menu), menus.end());
}
