// The system's changed mark as the user meets it: every choice made in a window that changes what the
// next save writes marks the system changed (a "*" in the title, and Close and Exit ask), while opening,
// looking and cancelling mark nothing. The toolbar's lists are the program's own, driven through their
// widgets on the sample system.
#include <QAbstractItemView>
#include <QComboBox>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/tests/shelltestutil.h"

using namespace ztcmd;

namespace {

// Lets posted messages (an inspector's 1127) and queued calls (the rate list's apply) arrive.
void Settle() { PumpUntil([] { return false; }, 60); }

class ChangedMarkTest : public ShellTest {
protected:
    // The sample system opened as the user opens it, shown, and past the open's hold on the flag.
    CZTFrameWnd* StartSample()
    {
        CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
        if (!frame || System()->mGetSystemName() != "SampleSystem")
            return nullptr;
        frame->resize(1280, 800);
        frame->show();
        if (!QTest::qWaitForWindowExposed(frame))
            return nullptr;
        frame->OnTimer(kHoverTimer);   // the open holds the flag down until the frame's next tick
        return frame;
    }
    bool Marked() { return System()->mIsModified(); }
    bool TitleStarred() { return app->mGetFrame()->windowTitle().endsWith('*'); }
    // Clean again, as just saved, and past any hold on the flag.
    void Unmark()
    {
        System()->mSetModified(false);
        Model()->SetModifiedFlag(false);
        app->mGetFrame()->OnTimer(kHoverTimer);
        Model()->SetModifiedFlag(false);
    }
    struct MarkCase {
        const char* what;
        std::function<void()> run;
        bool marked;
    };
    // Each case run on a clean system: marked or not after it, and the title's "*" with it.
    void ExpectMarks(const std::vector<MarkCase>& cases)
    {
        for (const MarkCase& c : cases) {
            SCOPED_TRACE(c.what);
            Unmark();
            c.run();
            Settle();
            EXPECT_EQ(Marked(), c.marked);
            EXPECT_EQ(TitleStarred(), c.marked) << app->mGetFrame()->windowTitle().toStdString();
        }
    }
};

}  // namespace

// A tick size or sampling rate chosen in the toolbar is a change the next save writes: the title shows
// "*" and System > Close and Exit ask before the choice is thrown away. The values the boxes were
// filled with at the open, and the value a box already shows chosen again, mark nothing.
TEST_F(ChangedMarkTest, ATickSizeOrRateChosenInTheToolbarMarksTheSystemAndCloseAsks)
{
    CZTFrameWnd* frame = StartSample();
    ASSERT_NE(frame, nullptr);
    CRWToolBar* bar = frame->mGetToolBar();
    QComboBox* tick = bar->mGetTickSizeBox();
    QComboBox* rate = bar->mGetSampleRateBox();
    ASSERT_TRUE(tick->isEnabled() && rate->isEnabled());
    EXPECT_EQ(tick->currentData().toInt(), Model()->mGetTickSize()) << "filled at the open";
    EXPECT_EQ(rate->currentData().toInt(), Model()->mGetSamplingRateProperty()) << "filled at the open";
    EXPECT_FALSE(Marked()) << "filling the boxes at the open marks nothing";
    EXPECT_FALSE(TitleStarred());

    // A choice in the box's list, made with the keyboard as a user makes it.
    const auto choose = [&](QComboBox* box, int value) {
        const int row = box->findData(value);
        ASSERT_GE(row, 0) << value;
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 2000));
        list->setCurrentIndex(list->model()->index(row, 0));
        QTest::keyClick(list, Qt::Key_Return);
        PumpUntil([&] { return !list->isVisible(); }, 2000);
        Settle();
    };
    const int heldTick = Model()->mGetTickSize(), heldRate = Model()->mGetSamplingRateProperty();
    const int otherTick = heldTick == 128 ? 64 : 128, otherRate = heldRate == 96000 ? 44100 : 96000;
    ExpectMarks({
        {"the tick size it holds chosen again", [&] { choose(tick, heldTick); }, false},
        {"the rate it holds chosen again", [&] { choose(rate, heldRate); }, false},
        {"the rate list opened and dismissed", [&] {
             rate->showPopup();
             PumpUntil([&] { return rate->view()->isVisible(); }, 2000);
             QTest::keyClick(rate->view(), Qt::Key_Escape);
             Settle();
         }, false},
        {"another tick size", [&] { choose(tick, otherTick); }, true},
        {"another rate", [&] { choose(rate, otherRate); }, true},
    });
    EXPECT_EQ(Model()->mGetTickSize(), otherTick);
    double held = 0;
    ASSERT_EQ(Model()->mGetEnvVariable(1, &held), S_OK);
    EXPECT_EQ(held, otherRate);

    // Exit and System > Close ask before the choice goes; cancelled, the system stays open and changed.
    boxes.shown.clear();
    boxes.answers = {IDCANCEL, IDCANCEL};
    EXPECT_FALSE(frame->close());
    Trigger(Close);
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const auto& shown : boxes.shown)
        EXPECT_EQ(shown.text, "Do you want to save the changes you made to \"SampleSystem\"?");
    EXPECT_EQ(System()->mGetSystemName(), "SampleSystem");
    EXPECT_TRUE(Marked());

    // Saved and opened again: the boxes show the choice, and filling them marks nothing.
    boxes.answers = {IDYES};
    Trigger(Close);
    EXPECT_TRUE(System()->mGetSystemName().empty());
    ASSERT_EQ(frame->mOpenSystem(tmp + "/Designer/Systems/SampleSystem/SampleSystem.zts"), S_OK);
    frame->OnTimer(kHoverTimer);
    EXPECT_EQ(tick->currentData().toInt(), otherTick);
    EXPECT_EQ(rate->currentData().toInt(), otherRate);
    EXPECT_FALSE(Marked());
    EXPECT_FALSE(TitleStarred());
}
