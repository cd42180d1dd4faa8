// Each kind of control and a full panel rendered to PNGs under the build tree (<build>/renders), to be
// looked at; the test checks only that they were written.
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QImage>

#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlminmaxint.h"
#include "ztapp/tuning/inspectors/ctrlmonitor.h"
#include "ztapp/tuning/inspectors/ctrlpeakhold.h"
#include "ztapp/tuning/inspectors/ctrltoggle.h"
#include "ztapp/tuning/inspectors/ctrltrigger.h"
#include "ztapp/tuning/inspectors/dlgarraytext.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"

namespace zt::inspectortest {
namespace {

// Puts a control on the sheet at the given point in tool mode 3, the tuning mode, so that each one
// is drawn as it looks while tuning. The test lines controls up in two rows, feeds the meters
// scripted readings, and then saves the whole sheet as one picture.
template <typename T>
T* Place(QWidget* parent, CModuleVariable* v, const std::string& ctrl, int x, int y)
{
    return PlaceControl<T>(parent, v, ctrl, 3, QPoint(x, y));
}

TEST(Render, EveryControlKind)
{
    // The order of these three matters: locals are destroyed in reverse, so the sheet and its
    // child controls go before the variables and services they use.
    InspectorServices s;
    VariableStore vars;
    QWidget sheet;
    sheet.resize(760, 300);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, ZtColor(ZtGetInspectorLook().face));
    sheet.setPalette(pal);
    // A widget paints its palette's Window colour only with this on; the sheet then has the
    // inspector's face colour behind the controls.
    sheet.setAutoFillBackground(true);
    sheet.show();
    CModuleVariable* gain = vars.Add(MakeVar(floatType, "gainLevel", "slider: units=dB", -24, 12, -6));
    // A log mapping needs a minimum above 0, hence 20 and not 0.
    CModuleVariable* freq = vars.Add(MakeVar(floatType, "freq", "knob: units=Hz mapping=log", 20, 20000, 1000));
    CModuleVariable* taps = vars.Add(MakeVar(intType, "taps", "spin", 1, 16, 4));
    CModuleVariable* mute = vars.Add(MakeVar(intType, "mute", "toggle", 0, 1, 1));
    CModuleVariable* fire = vars.Add(MakeVar(intType, "update", "trigger", 0, 1, 1));
    CModuleVariable* mon = vars.Add(MakeVar(floatType, "rms", "display: units=V", 0, 1, 0));
    CModuleVariable* meter = vars.Add(MakeVar(floatType, "level", "meter100dB", -60, 0, 0));
    // The last argument is the number of elements: two bands here, matched by the two scripted
    // readings below.
    CModuleVariable* peak = vars.Add(MakeVar(floatArrayType, "bands", "peakhold: mapping=db20", -60, 0, 0, 2));
    CModuleVariable* arr = vars.Add(MakeVar(floatArrayType, "gains", "sliderUp", 0, 1, 0.5, 3));
    CModuleVariable* list = vars.Add(MakeVar(fract32ArrayType, "coeffs", "text", -1, 1, 0.25, 5));
    int x = 4;
    // Moves x past the control just placed plus a gap of 2 pixels. A control 60 wide at x = 4
    // would put the next one at 66.
    auto next = [&x](QWidget* w) { x += w->width() + 2; };
    next(Place<CCtrlMinMaxFloat>(&sheet, gain, gain->m_ctrlType, x, 4));
    next(Place<CCtrlMinMaxFloat>(&sheet, freq, freq->m_ctrlType, x, 4));
    next(Place<CCtrlMinMaxInt>(&sheet, taps, taps->m_ctrlType, x, 4));
    next(Place<CCtrlToggle>(&sheet, mute, mute->m_ctrlType, x, 4));
    next(Place<CCtrlTrigger>(&sheet, fire, fire->m_ctrlType, x, 4));
    next(Place<CCtrlMonitor>(&sheet, mon, mon->m_ctrlType, x, 4));
    auto* m = Place<CCtrlMeter>(&sheet, meter, meter->m_ctrlType, x, 4);
    next(m);
    auto* ph = Place<CCtrlPeakHold>(&sheet, peak, peak->m_ctrlType, x, 4);
    next(ph);
    // Each script is set just before the poll meant to read it, since the second assignment
    // replaces the first. Without a poll the meters would be drawn with no reading.
    s.host.script = {{0, {0.25}}};
    m->mPoll();
    s.host.script = {{0, {0.4, 0.8}}};
    ph->mPoll();
    // Back to the left edge for the second row, at y = 140.
    x = 4;
    // The array panel takes its attributes through mInit, so it is set up by hand instead of
    // through Place. The tool mode is sent once the panel has been filled.
    auto* a = new CDlgMinMaxArray(&sheet);
    a->Create();
    ZtAttributes attrs;
    a->mInit(arr, "sliderUp", &attrs);
    a->move(x, 140);
    a->show();
    ZtSendMessage(a, ZTM_TOOL_MODE, 3);
    next(a);
    next(Place<CDlgArrayText>(&sheet, list, list->m_ctrlType, x, 140));
    CModuleVariable* eq = vars.Add(MakeVar(floatArrayType, "eq", "slider: compact=1", -12, 12, 0, 8));
    // Gives -6, -2, 2, 6 and then the same again, all within -12 to 12, so the eight sliders stand
    // at visibly different heights.
    for (int i = 0; i < 8; ++i)
        eq->m_floatArray[static_cast<std::size_t>(i)] = (i % 4 - 1.5) * 4;
    auto* compact = new CDlgMinMaxArray(&sheet);
    compact->Create();
    // The attribute is handed over already split into name and value, while the control string
    // passed to mInit is just the kind.
    ZtAttributes compactAttrs{{"compact", "1"}};
    compact->mInit(eq, "slider", &compactAttrs);
    compact->move(x, 140);
    compact->show();
    ZtSendMessage(compact, ZTM_TOOL_MODE, 3);
    // Lets the pending events run before the picture is taken.
    Pump();
    EXPECT_TRUE(ZtRender(&sheet, QStringLiteral("inspector_controls")));
    // Loading the file again shows that it holds a readable image, not merely that a file was
    // written.
    EXPECT_TRUE(QImage(ZtRenderPath(QStringLiteral("inspector_controls"))).width() > 0);
    // Three times as large, to look at the pixels.
    const QImage shot = sheet.grab().toImage();
    // Qt's default scaling is the fast one, without smoothing, so each pixel becomes a sharp 3 by
    // 3 block.
    shot.scaled(shot.size() * 3).save(ZtRenderPath(QStringLiteral("inspector_controls_x3")));
    // The bitmaps the controls are drawn from, enlarged.
    for (unsigned id : {IDB_KNOB_FACE, IDB_KNOB_DOT, IDB_SLIDER_THUMB, IDB_METER_LIT, IDB_METER_UNLIT}) {
        const QImage img = ZtMakeInspectorBitmap(id);
        EXPECT_FALSE(img.isNull());
        // The numeric id goes into the file name, so each bitmap gets a file of its own.
        img.scaled(img.size() * 4).save(ZtRenderPath(QStringLiteral("bitmap_%1").arg(id)));
    }
}

}  // namespace
}  // namespace zt::inspectortest
