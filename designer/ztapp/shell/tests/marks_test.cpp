// The system's changed mark as the user meets it: every choice made in a window that changes what the
// next save writes marks the system changed (a "*" in the title, and Close and Exit ask), while opening,
// looking and cancelling mark nothing. The toolbar's lists and the windows are the program's own, driven
// through their widgets on the sample system.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/dialogs/presetdlgs.h"
#include "ztapp/shell/dialogs/propsheet.h"
#include "ztapp/shell/dialogs/syspages.h"
#include "ztapp/shell/editor/logic/rweditorrules.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

using namespace ztcmd;

namespace {

void ClickButton(QAbstractButton* b)
{
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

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
    CZtBaseSymbol* FirstModule(const std::string& moduleName)
    {
        for (int i = 0; i < Model()->mGetModuleCount(); ++i)
            if (Model()->mGetModule(i)->mGetModuleName() == moduleName)
                return Model()->mGetModule(i);
        return nullptr;
    }
    CZtBaseSymbol* Module(int id) { return dynamic_cast<CZtBaseSymbol*>(Model()->FindById(id)); }
    CRWLayoutController& Editor()
    {
        return dynamic_cast<CRWLayoutViewport*>(app->mGetFrame()->mGetView())->mGetController();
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

// Each action taken in a window that changes what the next save writes marks the system changed; a
// window opened and closed, looked at, cancelled, or given the value it holds marks nothing.
TEST_F(ChangedMarkTest, WindowActionsMarkTheSystemOnlyWhenTheyChangeWhatASaveWrites)
{
    CZTFrameWnd* frame = StartSample();
    ASSERT_NE(frame, nullptr);
    ZtInstallShellDialogs(nullptr);   // the program's own sheets and preset dialogs
    CZtBaseSymbol* gain = FirstModule("Gain");
    CZtBaseSymbol* mixer = FirstModule("Mixer");
    ASSERT_TRUE(gain && mixer);
    const int mixerId = mixer->GetId(), gainId = gain->GetId();
    ASSERT_EQ(Model()->mCreatePreset(0, gain->mGetInstanceName(), false, false, "Warm"), S_OK);

    // ---- System Properties, on its first page (Paths)
    const auto systemProperties = [&](const char* ticksPerHop, int button) {
        WhenDialogOpens<CPropSheetWizard>([=](CPropSheetWizard* sheet) {
            ASSERT_NE(sheet->m_pGeneral, nullptr);
            if (ticksPerHop)
                sheet->m_pGeneral->mGetTicksPerHop()->setText(ticksPerHop);
            ClickButton(sheet->mGetButton(button));
        });
        Trigger(SystemProperties);
    };
    // ---- Edit Presets: what is done in the dialog, then the button that ends it
    const auto editPresets = [&](std::function<void(CDlgEditPreset*)> act, int button) {
        WhenDialogOpens<CDlgEditPreset>([=](CDlgEditPreset* d) {
            d->mGetTree()->setCurrentItem(d->mGetTree()->topLevelItem(0));
            act(d);
            ClickButton(d->mGetButton(button));
        });
        Trigger(EditPresets);
    };
    const auto presetButton = [](int id) { return [id](CDlgEditPreset* d) { ClickButton(d->mGetButton(id)); }; };
    const auto renamePreset = [](const char* name) {
        return [name](CDlgEditPreset* d) {
            WhenDialogOpens<CDlgEditText>([name](CDlgEditText* box) {
                box->mGetEdit()->setText(name);
                ClickButton(qobject_cast<QPushButton*>(ZtGetDlgItem(box, IDOK)));
            });
            ClickButton(d->mGetButton(CDlgEditPreset::IDC_RENAME));
        };
    };
    // ---- the module properties of the layout's first Mixer, through the editor
    const auto moduleProperties = [&](std::function<void(CModuleProperties*)> act) {
        WhenDialogOpens<CModuleProperties>([=](CModuleProperties* d) {
            act(d);
            ClickButton(qobject_cast<QPushButton*>(ZtGetDlgItem(d, CModuleProperties::IDC_CLOSE)));
        });
        Editor().mSetSelection({mixerId});
        frame->OnCommand(ztedit::ModuleProperties);
    };
    const int inputs = mixer->mGetNumberOfInputs();
    const auto typeCount = [](int count) {
        return [count](CModuleProperties* d) {
            ASSERT_NE(d->mGetEditor(), nullptr) << "the Mixer's input count is editable";
            d->mGetEditor()->setText(QString::number(count));
            QTest::keyClick(d->mGetEditor(), Qt::Key_Return);
        };
    };
    // ---- the first Gain's inspector panel, in design mode
    const auto panel = [&] { return frame->mGetInspectorPanels()->mGetPanel(Module(gainId)); };
    // A value typed into the gain's box; without one, the text the box shows typed again.
    const auto typeGain = [&](const char* text) {
        ASSERT_NE(panel(), nullptr);
        auto* control = qobject_cast<CCtrlMinMax*>(panel()->mGetControls().at(0));
        ASSERT_NE(control, nullptr);
        QLineEdit* edit = control->mGetValueEdit();
        const QString typed = text ? QString::fromLatin1(text) : edit->text();
        edit->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    const auto chooseStatus = [&](int status) {
        ASSERT_NE(panel(), nullptr);
        ClickButton(panel()->mGetStatusButton(status));
    };
    // ---- a status from the layout's module menu
    const auto layoutStatus = [&](int command) {
        Editor().mSetSelection({gainId});
        frame->OnCommand(command);
    };

    ExpectMarks({
        {"System Properties opened and closed with OK", [&] { systemProperties(nullptr, IDOK); }, false},
        {"System Properties: Ticks per Hop typed, cancelled", [&] { systemProperties("7", IDCANCEL); }, false},
        {"System Properties: Ticks per Hop typed, OK", [&] { systemProperties("7", IDOK); }, true},
        {"System Properties: the Ticks per Hop it holds typed, OK", [&] { systemProperties("7", IDOK); }, false},
        {"Edit Presets opened and closed with OK", [&] { editPresets([](CDlgEditPreset*) {}, IDOK); }, false},
        {"Edit Presets: 'Default' toggled twice, OK",
         [&] {
             editPresets(
                 [&](CDlgEditPreset* d) {
                     presetButton(CDlgEditPreset::IDC_TOGGLE_DEFAULT)(d);
                     presetButton(CDlgEditPreset::IDC_TOGGLE_DEFAULT)(d);
                 },
                 IDOK);
         },
         false},
        {"Edit Presets: 'On DSP' toggled, cancelled",
         [&] { editPresets(presetButton(CDlgEditPreset::IDC_TOGGLE_DSP), IDCANCEL); }, false},
        {"Edit Presets: 'On DSP' toggled, OK",
         [&] { editPresets(presetButton(CDlgEditPreset::IDC_TOGGLE_DSP), IDOK); }, true},
        {"Edit Presets: renamed, OK", [&] { editPresets(renamePreset("Mellow"), IDOK); }, true},
        {"Edit Presets: renamed to its own name, OK", [&] { editPresets(renamePreset("Mellow"), IDOK); }, false},
        {"Edit Presets: applied, then cancelled",
         [&] { editPresets(presetButton(CDlgEditPreset::IDC_APPLY), IDCANCEL); }, true},
        {"Edit Presets: deleted, OK", [&] { editPresets(presetButton(CDlgEditPreset::IDC_DELETE), IDOK); }, true},
        {"Module Properties opened and closed", [&] { moduleProperties([](CModuleProperties*) {}); }, false},
        {"Module Properties: the pin count it has typed", [&] { moduleProperties(typeCount(inputs)); }, false},
        {"Module Properties: another pin count", [&] { moduleProperties(typeCount(inputs + 1)); }, true},
        {"Module Properties: renamed", [&] {
             moduleProperties([](CModuleProperties* d) {
                 d->mGetInstanceEdit()->setText("MixBus");
                 d->mValidateName();
             });
         }, true},
        {"Inspector shown and looked at", [&] { Module(gainId)->OnShowProperties(); }, false},
        {"Inspector: the value it holds typed", [&] { typeGain(nullptr); }, false},
        {"Inspector: a value typed", [&] { typeGain("2"); }, true},
        {"Inspector: a status chosen", [&] { chooseStatus(2); }, true},
        {"Inspector: the status it has chosen again", [&] { chooseStatus(2); }, false},
        {"Module menu: the status it has", [&] { layoutStatus(ztedit::StatusMuted); }, false},
        {"Module menu: another status", [&] { layoutStatus(ztedit::StatusActive); }, true},
    });
    EXPECT_EQ(System()->mGetTicksPerHop(), 7);
    EXPECT_TRUE(Model()->m_presets.empty());
    EXPECT_EQ(Module(mixerId)->mGetNumberOfInputs(), inputs + 1);
    EXPECT_EQ(Module(mixerId)->mGetInstanceName(), "MixBus");
    EXPECT_EQ(Module(gainId)->mGetModuleStatus(), 1);
}
