// The I/O-mode controls: the header's options, the check-box list under real clicks, the pin-count panel.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QLineEdit>

#include "ztapp/tuning/inspectors/ctrliomodeheader.h"
#include "ztapp/tuning/inspectors/ctrliomodemulticheck.h"
#include "ztapp/tuning/inspectors/ctrlmoduleio.h"
#include "ztapp/tuning/inspectors/dlginspector.h"

namespace zt::inspectortest {
namespace {

// A parent that records the messages its children send it.
class RecordingParent : public QWidget {
public:
    // Messages in order of arrival, each as message number, wParam, lParam. The list test reads
    // them back as message, row, column.
    std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> got;

protected:
    // Returning true ends the handling of a ZtMessageEvent here. All other events must still reach
    // QWidget, or the parent would not show and lay out as a normal window.
    bool event(QEvent* e) override
    {
        if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
            got.emplace_back(m->msg(), m->wParam(), m->lParam());
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(IOModeHeader, Options)
{
    ZtTestApp();
    CCtrlIOModeHeader h;
    EXPECT_EQ(h.mSetOption(1, 9), TRUE);
    EXPECT_EQ(h.mGetSpace(), 9);
    EXPECT_EQ(h.mSetOption(4, 7), TRUE);
    EXPECT_EQ(h.mGetOption4(), 7);
    EXPECT_EQ(h.mSetOption(5, 1), FALSE);
    // Taken after options 1 and 4 are set, so the growth checked below comes from option 3 alone.
    const int plain = h.sizeHint().height();
    h.mSetOption(3, 1);
    EXPECT_GT(h.sizeHint().height(), plain);
    // The pixels are left unset because only the size of the image is read.
    QImage img(12, 10, QImage::Format_RGB32);
    h.mSetImageList({img});
    EXPECT_EQ(h.mGetImageSize(), QSize(12, 10));
}

TEST(IOModeMultiCheck, ClicksToggleBoxesOfEnabledRowsOnly)
{
    ZtTestApp();
    RecordingParent parent;
    parent.resize(320, 200);
    // The parent owns the list and also receives its messages.
    auto* list = new CCtrlIOModeMultiCheck(&parent);
    list->setGeometry(0, 0, 320, 200);
    list->mSetColumns({QStringLiteral("Pin"), QStringLiteral("Mono"), QStringLiteral("Stereo")});
    for (int r = 0; r < 3; ++r) {
        list->mInsertItem(r, QStringLiteral("in%1").arg(r));
        // Column 1 gets an unchecked box in every row. Column 2 gets none, which mGetCheckbox
        // later reports as -1 rather than 0.
        list->mSetCheckbox(r, 1, 0);
    }
    list->mSetEnabled(1, FALSE);
    list->mSetBold(0, 0, TRUE);
    parent.show();
    // The cell positions below come from the laid-out rows and header, so the window has to be on
    // screen before the first click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Takes the height of the row from the item and the horizontal span from the header section.
    // setLeft keeps the right edge and so changes the width, which is why setWidth must come after
    // it. The result fits the viewport as long as the list is not scrolled sideways.
    auto cell = [list](int row, int column) {
        QRect r = list->visualItemRect(list->topLevelItem(row));
        r.setLeft(list->header()->sectionPosition(column));
        r.setWidth(list->header()->sectionSize(column));
        return r.center();
    };
    Click(list->viewport(), cell(0, 1));
    EXPECT_EQ(list->mGetCheckbox(0, 1), 1);
    // One click gives one message, with row 0 in wParam and column 1 in lParam. The size is
    // asserted because got[0] is read next.
    ASSERT_EQ(parent.got.size(), 1u);
    EXPECT_EQ(std::get<0>(parent.got[0]), CCtrlIOModeMultiCheck::mCheckboxClickedMessage());
    EXPECT_EQ(std::get<1>(parent.got[0]), 0u);
    EXPECT_EQ(std::get<2>(parent.got[0]), 1);
    // A disabled row: nothing changes, and the click goes no further (the selection stays).
    Click(list->viewport(), cell(1, 1));
    EXPECT_EQ(list->mGetCheckbox(1, 1), 0);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    // A cell without a box: nothing changes, but the click goes on and selects the row.
    Click(list->viewport(), cell(2, 2));
    EXPECT_EQ(list->mGetCheckbox(2, 2), -1);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
    // Still the one message from row 0: neither the disabled row nor the cell without a box told
    // the parent anything.
    EXPECT_EQ(parent.got.size(), 1u);
    EXPECT_EQ(list->mCountChecked(1), 1);
    EXPECT_EQ(list->mSetCheckbox(9, 1, 1), 1);   // beyond the last row: row 0
    EXPECT_TRUE(ZtRender(&parent, QStringLiteral("iomode_multicheck")));
    list->mDeleteAllItems();
    // With no rows left there is no row 0 to fall back on, so the call returns 0 where it returned
    // 1 above.
    EXPECT_EQ(list->mSetCheckbox(0, 1, 1), 0);
    EXPECT_TRUE(ZtRender(&parent, QStringLiteral("iomode_multicheck_empty")));
    // Registering the same name again must yield the number the list sends, so a receiver can find
    // the message by name.
    EXPECT_EQ(ZtRegisterWindowMessage("WM_XLISTCTRL_CHECKBOX_CLICKED"), CCtrlIOModeMultiCheck::mCheckboxClickedMessage());
}

class ModuleIO : public LayoutTest {
protected:
    void SetUp() override
    {
        // The application object comes first, because Qt widgets can't be created without one.
        ZtTestApp();
        LayoutTest::SetUp();
    }
};

TEST_F(ModuleIO, PinCountClampedAndGivenToTheModule)
{
    CZtBaseSymbol* mixer = AddModule("Mixer", "mix");
    // A reference into the module, not a copy, so the checks below see what the panel writes to
    // the group.
    IOgroup& group = mixer->m_inputGroups[0];
    HostWindow window;
    auto* panel = new CDlgInspector(&window);
    panel->Create();
    auto* io = new CCtrlModuleIO(panel);
    io->mInit(mixer, &group, 0, true);
    // Mode 1 is design mode, the one in which the pin count can be edited.
    ZtSendMessage(io, ZTM_TOOL_MODE, 1);
    EXPECT_EQ(io->pos(), QPoint(10, 10));
    EXPECT_TRUE(io->mGetEdit()->isEnabled());
    panel->show();
    Pump();
    // Above the maximum: the maximum, written back and given to the instance.
    TypeInto(io->mGetEdit(), QStringLiteral("99"));
    EXPECT_EQ(io->mGetPinCount(), group.m_maxCount);
    EXPECT_EQ(io->mGetEdit()->text(), QString::number(group.m_maxCount));
    EXPECT_EQ(group.m_count, group.m_maxCount);
    EXPECT_EQ(mixer->mGetNumberOfInputs(), group.m_maxCount);
    // A spin step shows first as the pending count, one below the maximum just set. The group is
    // checked for it after mApplyPending.
    io->mSpin(-1);
    EXPECT_EQ(io->mGetPendingCount(), group.m_maxCount - 1);
    io->mApplyPending();
    EXPECT_EQ(group.m_count, group.m_maxCount - 1);
    // Outside design mode the edit is off.
    ZtSendMessage(io, ZTM_TOOL_MODE, 3);
    EXPECT_FALSE(io->mGetEdit()->isEnabled());
}

}  // namespace
}  // namespace zt::inspectortest
