// The bitmap button: which of its seven bitmaps a state shows, magenta as transparent, the flat overlay,
// its own faces and embossed text, the tip and help answers, right and double clicks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <set>

#include "ztapp/uikit/basedialog.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

using namespace ZtBmpStyle;

// A 20 x 12 bitmap of one colour with a magenta top-left quarter.
QImage Bitmap(QRgb colour)
{
    // RGB32 carries no alpha, so magenta is the only way this image can ask for transparency. The
    // keyed area is x 0 to 9 and y 0 to 5: the tests probe (2, 2) inside it and (15, 9) outside
    // it.
    QImage img(20, 12, QImage::Format_RGB32);
    img.fill(colour);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) img.setPixel(x, y, qRgb(255, 0, 255));
    return img;
}

// Ids the fixture registers its images under. They stay within the range of unsigned short, the
// type in which mChooseBitmap takes its ids.
enum : unsigned { kNormal = 9001, kPressed, kFocused, kDisabled };

// A parent painted black that records the right clicks its buttons hand it.
class Parent : public QWidget {
public:
    // Black occurs in none of the registered bitmaps, so a black pixel inside a button can only be
    // this background showing through.
    Parent()
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        resize(120, 60);
    }
    bool event(QEvent* e) override
    {
        // Takes every ZtMessageEvent as handled but records only right presses. The position
        // arrives packed in lParam, x in the low word and y in the high word. Other events must
        // reach QWidget, or the parent would not paint or show.
        if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
            if (m->msg() == ZTM_RBUTTONDOWN) rightClicks.push_back({ZtLowWord(m->lParam()), ZtHighWord(m->lParam())});
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<QPoint> rightClicks;
};

// Forces the alpha byte to 255 because qRgb() builds its values with full alpha; without that a
// lookup with count() could miss a colour that is present.
std::set<QRgb> Colours(const QImage& img)
{
    std::set<QRgb> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) out.insert(img.pixel(x, y) | 0xFF000000u);
    return out;
}

class BmpButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZtTestApp();
        ZtRegisterBitmap(kNormal, Bitmap(qRgb(200, 0, 0)));
        ZtRegisterBitmap(kPressed, Bitmap(qRgb(0, 0, 200)));
        // Smaller than the other bitmaps and without magenta. Drawn at (2, 2) it covers pixels 2
        // to 5 both ways, which lies wholly inside the transparent quarter of the normal bitmap.
        QImage focus(4, 4, QImage::Format_RGB32);
        focus.fill(qRgb(255, 255, 0));
        ZtRegisterBitmap(kFocused, focus);
        ZtRegisterBitmap(kDisabled, Bitmap(qRgb(0, 160, 0)));
        // The theme flags are globals that outlive a test, so each test starts from the same plain
        // state.
        g_bThemesAvailable = 0;
        g_bThemeChanged = 0;
    }
};

}  // namespace

TEST_F(BmpButtonTest, BitmapChosenByState)
{
    // Each id is its slot number plus one, so the returned id tells directly which slot was
    // chosen. A zero stands for a bitmap that was not supplied.
    const unsigned short all[7] = {1, 2, 3, 4, 5, 6, 7};
    const unsigned short normalOnly[7] = {1, 0, 3, 4, 0, 0, 0};
    // Traces the fallback for a checked, focused button: slots 6 and 7 are empty, so the answer is
    // the pressed bitmap 2, although the checked bitmap 5 exists. Without focus the same ids give
    // 5.
    const unsigned short noCheckedFocused[7] = {1, 2, 3, 4, 5, 0, 0};
    const unsigned short noCheckedPressed[7] = {1, 2, 3, 4, 0, 6, 0};
    const std::uint32_t checked = Check | Checked;
    struct Row {
        const unsigned short* ids;
        std::uint32_t style;
        // The three flags are selected, focused and disabled, in that order; an empty initialiser
        // leaves them all false.
        ZtDrawItem di;
        unsigned expected;
    } rows[] = {
        {all, 0, {}, 1},
        {all, 0, {true, false, false}, 2},          // selected: pressed
        {all, 0, {false, true, false}, 3},          // focused
        {all, 0, {true, true, true}, 4},            // disabled wins
        {normalOnly, 0, {true, true, true}, 1},     // without a pressed id always the normal one
        {all, checked, {}, 5},                      // checked
        {all, checked, {false, true, false}, 6},    // checked and focused
        {all, checked | Pushed, {true, true, false}, 7},
        {noCheckedFocused, checked, {false, true, false}, 2},
        {noCheckedPressed, checked | Pushed, {true, true, false}, 6},
        {noCheckedFocused, checked, {}, 5},
    };
    for (const Row& r : rows) EXPECT_EQ(CBmpButton::mChooseBitmap(r.ids, r.style, r.di), r.expected);
}

TEST_F(BmpButtonTest, MagentaShowsWhatLiesBeneathAndStateBitmapsShow)
{
    Parent parent;
    // The parent owns the button and deletes it, so the tests never do.
    auto* b = new CBmpButton(&parent);
    b->mSetBitmaps(kNormal, kPressed, 0, kDisabled);
    // Takes the size from the bitmaps, so it has to come after mSetBitmaps; the normal bitmap
    // gives 20 x 12.
    b->mSizeToBitmap();
    EXPECT_EQ(b->size(), QSize(20, 12));
    b->move(10, 10);
    parent.show();
    // Grabs the parent rather than the button, since only then is there something beneath the
    // transparent pixels. The 10s turn button coordinates into parent coordinates. Each call
    // paints afresh, so a state change shows without running the event loop.
    auto pixel = [&](int x, int y) { return parent.grab().toImage().pixelColor(10 + x, 10 + y); };
    EXPECT_EQ(pixel(2, 2), QColor(Qt::black)) << "magenta is transparent";
    EXPECT_EQ(pixel(15, 9), QColor(200, 0, 0));
    b->setDown(true);
    EXPECT_EQ(pixel(15, 9), QColor(0, 0, 200)) << "selected: pressed bitmap";
    EXPECT_EQ(pixel(2, 2), QColor(Qt::black));
    b->setDown(false);
    b->setEnabled(false);
    EXPECT_EQ(pixel(15, 9), QColor(0, 160, 0)) << "disabled bitmap";

    // A flat button with a focused bitmap draws it as an overlay at (2, 2) in every state.
    auto* flat = new CBmpButton(&parent);
    flat->mSetFlat(TRUE);
    flat->mSetBitmaps(kNormal, 0, kFocused);
    flat->setGeometry(50, 10, 20, 12);
    // A child added after its parent was shown stays hidden until it is shown itself.
    flat->show();
    const QImage img = parent.grab().toImage();
    // Button pixel (3, 3) is magenta in the normal bitmap, so yellow there can only come from the
    // overlay. Pixel (15, 9) lies outside the overlay and shows that the normal bitmap is still
    // drawn.
    EXPECT_EQ(img.pixelColor(50 + 3, 10 + 3), QColor(255, 255, 0));
    EXPECT_EQ(img.pixelColor(50 + 15, 10 + 9), QColor(200, 0, 0));
    ZtRender(&parent, QStringLiteral("uikit_bmpbutton_bitmaps"));
}

TEST_F(BmpButtonTest, DisabledTextIsEmbossedWithoutStylesAndGreyWithThem)
{
    CBaseDialog dlg;   // a dialog-base parent answers the theme query
    dlg.resize(200, 60);
    auto* b = new CBmpButton(&dlg);
    b->setText(QStringLiteral("Bypass"));
    b->setGeometry(10, 10, 90, 30);
    b->setEnabled(false);
    dlg.show();

    // Searches the whole button for exact colours, because where the glyphs land depends on the
    // font.
    const std::set<QRgb> plain = Colours(b->grab().toImage());
    EXPECT_TRUE(plain.count(qRgb(255, 255, 255))) << "white shadow";
    EXPECT_TRUE(plain.count(qRgb(172, 168, 153))) << "grey text";
    EXPECT_FALSE(b->mHasTheme());

    // The handle is taken while painting, so the grab below has to run before mHasTheme() can
    // answer true.
    LoadThemeLibrary();
    b->update();
    const std::set<QRgb> themed = Colours(b->grab().toImage());
    EXPECT_TRUE(b->mHasTheme());
    EXPECT_TRUE(themed.count(qRgb(161, 161, 146))) << "one grey text";
    // The embossed grey must be gone altogether: the themed text replaces the two-colour drawing
    // and is not laid over it.
    EXPECT_FALSE(themed.count(qRgb(172, 168, 153)));
    ZtRender(&dlg, QStringLiteral("uikit_bmpbutton_themed_disabled"));

    // A style change drops the theme handle; the next paint takes it again.
    QEvent change(QEvent::StyleChange);
    // sendEvent returns only after the button has handled the event, so the handle can be checked
    // before any paint takes it again.
    QApplication::sendEvent(b, &change);
    EXPECT_FALSE(b->mHasTheme());
    (void)b->grab();
    EXPECT_TRUE(b->mHasTheme());
    FreeThemeLibrary();
    // Without visual styles the parent says so: plain face again.
    g_bThemeChanged = 1;
    (void)b->grab();
    EXPECT_FALSE(b->mHasTheme());
    g_bThemeChanged = 0;
}

TEST_F(BmpButtonTest, PlainFaceFrameAndFocusRectangle)
{
    Parent parent;
    auto* b = new CBmpButton(&parent);
    b->setText(QStringLiteral("OK"));
    b->setGeometry(10, 10, 60, 26);
    b->mSetFaceColors(ZtRGB(230, 230, 230), 0);
    parent.show();
    b->setFocus();
    // Delivers the pending focus events, so that the grab shows the focused look.
    QApplication::processEvents();
    const QImage focused = b->grab().toImage();
    EXPECT_EQ(focused.pixelColor(0, 13), QColor(Qt::black)) << "focus frames the whole button";
    // Row 13 is half way down the 26 pixel height. The inner rectangle is dotted, so a different
    // row or button height may hit a gap between dots.
    EXPECT_EQ(focused.pixelColor(4, 13), QColor(Qt::black)) << "dotted focus rectangle 4 pixels in";
    // The button keeps the focus here, so the face colour at the same two pixels comes from these
    // settings and not from a lost focus.
    b->mSetNoFocusRect();
    b->mSetNoBorder();
    b->update();
    const QImage bare = b->grab().toImage();
    EXPECT_EQ(bare.pixelColor(4, 13), QColor(230, 230, 230));
    EXPECT_EQ(bare.pixelColor(0, 13), QColor(230, 230, 230));
}

TEST_F(BmpButtonTest, RightClickReachesParentAndDoubleClickIsASecondPress)
{
    Parent parent;
    auto* b = new CBmpButton(&parent);
    b->setGeometry(30, 20, 40, 20);
    parent.show();
    // The button sits at (30, 20), so a click at its (5, 6) must be recorded as (35, 26).
    QTest::mouseClick(b, Qt::RightButton, {}, {5, 6});
    ASSERT_EQ(parent.rightClicks.size(), 1u);
    EXPECT_EQ(parent.rightClicks[0], QPoint(35, 26)) << "the same place in the parent's coordinates";

    // Counting starts after the right click, so only left button activity is included.
    int presses = 0;
    QObject::connect(b, &QPushButton::pressed, [&] { ++presses; });
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    // A double click: a click, then the second press comes as a double click alone, then the release.
    QTest::mouseClick(b, Qt::LeftButton, {}, {5, 5});
    QTest::mouseDClick(b, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(b, Qt::LeftButton, {}, {5, 5});
    // The plain click gives one press and one click; the double click must count as the second
    // press, or the final release could not complete a second click.
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(clicks, 2);

    // A press outside a disabled button does nothing at all.
    b->setEnabled(false);
    QTest::mousePress(b, Qt::LeftButton, {}, {5, 5});
    // The counter runs on from above, so 2 means the disabled button added nothing.
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(b->mGetStyle() & Pushed);
}

TEST_F(BmpButtonTest, TipAndHelpAnswersIncludingCaptionBoxes)
{
    Parent parent;
    auto* b = new CBmpButton(&parent);
    b->setGeometry(0, 0, 200, 18);
    b->mSetHelpId(77);
    EXPECT_EQ(ZtSendMessage(b, ZTM_GET_TOOLTIP_TEXT), 0) << "no text: the dialog looks further";
    b->mSetToolTipText(QStringLiteral("the tip"));
    // The answer is an integer with several meanings: 0 for no text, kZtTipNone for no tip, a
    // value built on kZtTipStringBase for a string id, or, as here, the address of a C string.
    const auto r = ZtSendMessage(b, ZTM_GET_TOOLTIP_TEXT);
    EXPECT_STREQ(reinterpret_cast<const char*>(r), "the tip");
    EXPECT_EQ(ZtSendMessage(b, ZTM_GET_HELP_ID, 0, ZtPackPoint(5, 5)), 77);

    b->mSetCaptionMode(TRUE).mShowCloseBox(TRUE).mShowHelpBox(TRUE);
    // 3333 comes back below as the label's help id and tip string, and 40 is the label width that
    // mCaptionBoxes is given.
    b->mSetLabel(3333, 40, "Lbl", 0, 0, TRUE);
    const auto boxes = CBmpButton::mCaptionBoxes(b->rect(), b->mGetStyle(), 40);
    // In the 200 x 18 button the close box ends at 198, two pixels from the right edge, and starts
    // at 187. The help box ends before 186, which leaves a one pixel gap. The label is centred
    // over the full width: (200 - 40) / 2 = 80.
    EXPECT_EQ(boxes.close, QRect(198 - 11, 2, 11, 11));
    EXPECT_EQ(boxes.help.right() + 1, boxes.close.left() - 1);
    EXPECT_EQ(boxes.label, QRect(80, 2, 40, 11));
    // One row for each box. Help id and tip number are separate: the close box answers 2 for help
    // but string 101 for its tip, while the other two use one number for both.
    struct Row {
        QPoint at;
        std::intptr_t help;
        std::intptr_t tip;
    } rows[] = {
        {boxes.close.center(), 2, kZtTipStringBase + 101},
        {boxes.help.center(), 9, kZtTipStringBase + 9},
        {boxes.label.center(), 3333, kZtTipStringBase + 3333},
    };
    parent.show();
    for (const Row& row : rows) {
        EXPECT_EQ(ZtSendMessage(b, ZTM_GET_HELP_ID, 0, ZtPackPoint(row.at.x(), row.at.y())), row.help);
        // The help message carries its point in lParam, but the tip message has none, so the mouse
        // must be moved over the box before asking.
        QTest::mouseMove(b, row.at);
        EXPECT_EQ(ZtSendMessage(b, ZTM_GET_TOOLTIP_TEXT), row.tip);
    }
    // The mouse still rests on the label, which had a tip a moment ago, so the inactive state
    // alone makes the difference.
    b->mSetInactive(TRUE);
    EXPECT_EQ(ZtSendMessage(b, ZTM_GET_TOOLTIP_TEXT), kZtTipNone) << "an inactive caption has no tip";
}
