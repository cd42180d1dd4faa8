// A slider's write that fails while the environment is down opens the Retry/Cancel box; while the box's
// loop runs, the panel lets go of the control and its variable goes (as closing the panel or a rebuild
// does). The control must outlive its own call: it is deleted only once the call has unwound. Under
// AddressSanitizer (-DZT_SANITIZE=ON) this road once was a use after free.
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/customknob.h"

namespace zt::inspectortest {
namespace {

// Writes fail with the tuning host's report, as they do with the development environment down.
class FailingWriteHost : public ScriptedReadHost {
public:
    void mWriteFloat(std::uint32_t addr, std::uint32_t bits) override
    {
        RecordingTuningHost::mWriteFloat(addr, bits);
        AppMessageBox("Communication error while tuning : The operation requested could not be performed.",
                      MB_RETRYCANCEL);
    }
};

// A modal box: its own event loop, in which whileOpen runs, then Cancel.
class LoopingBox : public IMessageBoxUi {
public:
    int Show(const std::string&, const std::string&, unsigned) override
    {
        ++shown;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            if (whileOpen)
                whileOpen();
            // A few turns of the box's loop, so that whatever was posted meanwhile is handled in it.
            QTimer::singleShot(0, &loop, [&] { QTimer::singleShot(0, &loop, [&] { loop.quit(); }); });
        });
        loop.exec();
        if (afterLoop)
            afterLoop();
        return IDCANCEL;
    }
    std::function<void()> whileOpen, afterLoop;
    int shown = 0;
};

}  // namespace

TEST(FailedWrite, TheControlOutlivesTheBoxItsWriteOpened)
{
    InspectorServices s;
    FailingWriteHost failing;
    g_pTuningHost = &failing;
    LoopingBox box;
    IMessageBoxUi* previousBox = g_pMessageBoxUi;
    g_pMessageBoxUi = &box;

    VariableStore vars;
    HostWindow window;
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "slider", -12.0, 12.0, 0.0));
    QPointer<CCtrlMinMaxFloat> control = PlaceControl<CCtrlMinMaxFloat>(&window, v, "slider", 3);
    Pump();
    bool aliveWhenBoxReturned = false;
    box.whileOpen = [&] {
        control->DestroyWindow();   // what the panel does with its controls when it closes
        vars.owned.clear();         // and the instance then deletes its variables
    };
    box.afterLoop = [&] { aliveWhenBoxReturned = !control.isNull(); };

    // A click into the slider's track pages the value: the write fails and the box opens.
    CCustomSliderCtrl* slider = control->mGetSlider();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, 2));
    Pump();
    EXPECT_EQ(box.shown, 1);
    EXPECT_TRUE(aliveWhenBoxReturned);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(control.isNull());

    g_pMessageBoxUi = previousBox;
}

}  // namespace zt::inspectortest
