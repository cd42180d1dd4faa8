// What the editor's dialogs decide: layout sizes that would clip, pin-group rows and which counts may
// change, the count editor's keys, renames, and the palette's drag data.
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/shell/editor/logic/tests/editlogictest.h"

TEST_F(EditLogicTest, LayoutSizesThatWouldClipAreRefused)
{
    // Only whole pages count: 2199 still gives 1 across because the second page is one unit short,
    // while 1700 is exactly 2 down.
    EXPECT_EQ(ZtPagesOf(model.GetWidth(), model.GetHeight()).across, 1);
    EXPECT_EQ(ZtPagesOf(2199, 1700).across, 1);
    EXPECT_EQ(ZtPagesOf(2199, 1700).down, 2);
    // The layout grows first so that a module at x 1500 lies on the second page across; shrinking
    // to one page across would then cut it off.
    ASSERT_TRUE(model.mSetLayoutSize(2, 2, false));
    CZtBaseSymbol* far = AddModule("Gain", "Gain1", 1500, 100);
    EXPECT_EQ(ZtCheckLayoutSize(model, 1, 1), ZtLayoutSizeCheck::clipsModules);
    // One page down is enough here, as the module sits at y 100; the width alone made the previous
    // size clip.
    EXPECT_EQ(ZtCheckLayoutSize(model, 2, 1), ZtLayoutSizeCheck::ok);
    EXPECT_EQ(ZtCheckLayoutSize(model, 20, 20), ZtLayoutSizeCheck::ok);
    // With the module back on the first page, the checks that follow depend on the pins alone.
    far->MoveTo({300, 100});
    // A layout input pin below the first page's bottom; output pins beyond the right edge never block.
    model.mGetInputPin(3)->MoveTo({72, 900});
    model.mGetOutputPin(0)->MoveTo({2100, 72});
    EXPECT_EQ(ZtCheckLayoutSize(model, 1, 1), ZtLayoutSizeCheck::clipsPins);
    // The output pin is still at x 2100 here, so the ok below also shows that it does not count
    // against one page.
    model.mGetInputPin(3)->MoveTo({72, 288});
    EXPECT_EQ(ZtCheckLayoutSize(model, 1, 1), ZtLayoutSizeCheck::ok);

    // Counts run from 1 to 20 and blanks around the number are accepted; the rest gives -1, and
    // 2.5 is refused rather than cut to 2.
    struct Count {
        const char* text;
        int want;
    } counts[] = {{"1", 1}, {"20", 20}, {" 7 ", 7}, {"21", -1}, {"0", -1}, {"-3", -1}, {"x", -1}, {"", -1}, {"2.5", -1}};
    for (const Count& c : counts)
        EXPECT_EQ(ZtParsePageCount(c.text), c.want) << c.text;
}

TEST_F(EditLogicTest, PinGroupRowsSayWhichCountsMayChange)
{
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 300, 100);
    // The second argument is the tool mode, 1 for design and 3 for tuning. Rows come with the
    // inputs first, and a group whose count is fixed still gets its row.
    const auto design = ZtPinGroupRows(*mix, 1);
    ASSERT_EQ(design.size(), 2u);
    EXPECT_TRUE(design[0].input);
    EXPECT_EQ(design[0].name, "in");
    EXPECT_EQ(design[0].type, "mono");
    EXPECT_EQ(design[0].minCount, 2);
    EXPECT_EQ(design[0].maxCount, 8);
    EXPECT_TRUE(design[0].editable);
    EXPECT_FALSE(design[1].input);
    EXPECT_FALSE(design[1].editable) << "a fixed count";
    EXPECT_FALSE(ZtPinGroupRows(*mix, 3)[0].editable) << "tuning mode";
    // The mode is design again below, so the expression is what makes the otherwise editable row
    // read-only.
    mix->m_inputGroups[0].m_countIsExpression = true;
    EXPECT_FALSE(ZtPinGroupRows(*mix, 1)[0].editable) << "an expression gives the count";

    EXPECT_STREQ(ZtPinGroupTypeName(5), "1/2 real");
    EXPECT_STREQ(ZtPinGroupTypeName(7), "");
    // Unlike the page count, a pin count out of range is pulled to the nearer limit instead of
    // being refused: with limits 2 and 8, 12 becomes 8 and -4 becomes 2. The eleven-digit text
    // does not fit a 32-bit int and must still end at 8, not wrap round to a small or negative
    // number.
    struct Clamp {
        const char* text;
        int want;
    } clamps[] = {{"12", 8}, {"1", 2}, {"5", 5}, {"", 2}, {"-4", 2}, {"99999999999", 8}};
    for (const Clamp& c : clamps)
        EXPECT_EQ(ZtClampCount(c.text, 2, 8), c.want) << c.text;
}

TEST(LayoutDlgRules, CountEditorKeys)
{
    using K = ZtCountKey;
    constexpr int Tab = 9, Back = 8, Esc = 27, PgUp = 33, Up = 38, Down = 40, Ins = 45, Del = 46, F1 = 112, F4 = 115;
    // Modifiers change the meaning of a key: Tab commits downwards, Shift+Tab upwards, and Alt+Tab
    // is left to the platform. Enter (13) is merely an edit key at this stage; its commit comes
    // from the character check below.
    struct Case {
        int key;
        bool shift, ctrl, alt;
        K want;
    } cases[] = {
        {Tab, false, false, true, K::platform},   {Esc, false, true, false, K::platform},
        {F4, false, false, true, K::platform},    {Tab, false, false, false, K::commitDown},
        {Down, false, false, false, K::commitDown}, {Tab, true, false, false, K::commitUp},
        {Up, false, false, false, K::commitUp},   {Esc, false, false, false, K::cancel},
        {Ins, true, true, false, K::edit},        {PgUp, false, false, false, K::beep},
        {F1, false, false, false, K::beep},       {Down, true, false, false, K::beep},
        {Back, false, false, false, K::edit},     {Del, false, false, false, K::edit},
        {'A', false, true, false, K::beep},       {13, false, false, true, K::beep},
        {'7', false, false, false, K::edit},      {'A', false, false, false, K::edit},
        {13, false, false, false, K::edit},       {' ', false, false, false, K::edit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtCountEditorKey(c.key, c.shift, c.ctrl, c.alt), c.want)
            << c.key << " " << c.shift << c.ctrl << c.alt;
    // A letter passes the key check as an edit and is stopped here, as a character. A minus may be
    // typed, since ZtClampCount later lifts a negative count to the minimum. Backspace (8) passes
    // through, having been let in as an edit key already.
    EXPECT_EQ(ZtCountEditorChar('4', false), ZtCountChar::type);
    EXPECT_EQ(ZtCountEditorChar('-', false), ZtCountChar::type);
    EXPECT_EQ(ZtCountEditorChar('\r', false), ZtCountChar::commit);
    EXPECT_EQ(ZtCountEditorChar('x', false), ZtCountChar::beep);
    EXPECT_EQ(ZtCountEditorChar(8, false), ZtCountChar::pass);
}

TEST_F(EditLogicTest, RenamesMustBeFreeCIdentifiers)
{
    CZtBaseSymbol* a = AddModule("Gain", "Gain1", 200, 100);
    AddModule("Gain", "Gain2", 400, 100);
    // The typed text is trimmed before it is judged, and the trimmed text is handed back even when
    // the name is refused. The current name must be recognised before the search for names in use,
    // or the module would collide with itself.
    struct Case {
        const char* typed;
        ZtRename want;
        const char* name;
    } cases[] = {
        {"  Gain1 ", ZtRename::unchanged, "Gain1"}, {"3dB", ZtRename::invalid, "3dB"},
        {"Gain2", ZtRename::inUse, "Gain2"},        {"Trim", ZtRename::ok, "Trim"},
        {"", ZtRename::invalid, ""},                {"a b", ZtRename::invalid, "a b"},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(ZtCheckRename(&model, a, "Gain1", c.typed, &name), c.want) << c.typed;
        EXPECT_EQ(name, c.name);
    }
}

TEST(LayoutDlgRules, ModuleDragData)
{
    std::string name, path;
    EXPECT_TRUE(ZtDecodeModuleDrag(ZtEncodeModuleDrag("Gain", "/lib/XML/QMX_Gain.xml"), &name, &path));
    EXPECT_EQ(name, "Gain");
    EXPECT_EQ(path, "/lib/XML/QMX_Gain.xml");
    // A refused form lacks the line break, has no name before it, or carries a control character.
    // The explicit length 9 keeps the zero byte and the x after it in the string; without it the
    // string would end at the path and the case would test nothing.
    for (std::string bad : {std::string(""), std::string("Gain"), std::string("\n/p"), std::string("Ga\rin\n/p"),
                            std::string("Gain\n/p\0x", 9)})
        EXPECT_FALSE(ZtDecodeModuleDrag({bad.begin(), bad.end()}, &name, &path)) << bad;
}
