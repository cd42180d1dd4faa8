// What the widget tests of the inspector panels and tuning controls share: the offscreen application, the
// recording services (a tuning host that records every write and answers reads from a script), variables
// made in the test, a shown window to hold a control, and mouse and key helpers that deliver real events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

namespace zt::inspectortest {

inline float FloatOf(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline std::uint32_t BitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A recording host whose reads answer from a script: each reading takes the next entry (a status and
// the values); an empty script answers the memory as the recording host does.
class ScriptedReadHost : public RecordingTuningHost {
public:
    struct Reading {
        int status = 0;
        std::vector<double> values;
    };
    std::deque<Reading> script;
    int reads = 0;

    bool mReadFloat(std::uint32_t addr, float* out, int* status, bool atomic) override
    {
        ++reads;
        if (script.empty())
            return RecordingTuningHost::mReadFloat(addr, out, status, atomic);
        return Next(out, status);
    }
    bool mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool atomic) override
    {
        ++reads;
        if (script.empty())
            return RecordingTuningHost::mReadInt(addr, out, status, atomic);
        float f = 0;
        const bool ok = Next(&f, status);
        *out = static_cast<std::int32_t>(f);
        return ok;
    }
    bool mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool atomic) override
    {
        ++reads;
        if (script.empty())
            return RecordingTuningHost::mReadArray(addr, count, values, status, atomic);
        Reading r = script.front();
        script.pop_front();
        if (status)
            *status = r.status;
        for (int i = 0; i < count; ++i)
            values[i] = static_cast<std::int32_t>(BitsOf(static_cast<float>(i < int(r.values.size()) ? r.values[i] : 0)));
        return r.status == 0;
    }
    bool mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool atomic) override
    {
        ++reads;
        if (script.empty())
            return RecordingTuningHost::mReadArrayAsDouble(addr, count, values, status, atomic);
        Reading r = script.front();
        script.pop_front();
        if (status)
            *status = r.status;
        for (int i = 0; i < count; ++i)
            values[i] = i < int(r.values.size()) ? r.values[i] : 0;
        return r.status == 0;
    }

private:
    bool Next(float* out, int* status)
    {
        Reading r = script.front();
        script.pop_front();
        if (status)
            *status = r.status;
        if (r.status == 0 && !r.values.empty())
            *out = static_cast<float>(r.values[0]);
        return r.status == 0;
    }
};

// The services of a test with the scripted host installed as the tuning host.
class InspectorServices {
public:
    InspectorServices()
    {
        ZtTestApp();
        ZtSetInspectorLook(ZtInspectorLook());
        m_prevHost = g_pTuningHost;
        g_pTuningHost = &host;
        svc.frame.toolMode = 3;
        ZtSetMenuChooser(nullptr);
    }
    ~InspectorServices()
    {
        g_pTuningHost = m_prevHost;
        ZtSetMenuChooser(nullptr);
    }
    ScopedServices svc;
    ScriptedReadHost host;

    // The writes that reached the host, without the message groups around them.
    std::vector<RecordingTuningHost::Call> Writes() const
    {
        std::vector<RecordingTuningHost::Call> out;
        for (const auto& c : host.calls)
            if (c.op.rfind("write", 0) == 0)
                out.push_back(c);
        return out;
    }
    void ClearCalls() { host.calls.clear(); }

private:
    ITuningHost* m_prevHost;
};

// Variables as a module definition gives them, with a DSP address.
inline std::unique_ptr<CModuleVariable> MakeVar(int type, const std::string& name, const std::string& ctrl,
                                                double min, double max, double value, int n = 0,
                                                std::uint32_t address = 0x1000)
{
    auto v = std::make_unique<CModuleVariable>(type);
    v->mSetAttributes(name, "The " + name + " of the test", "parameter", true, true, ctrl.c_str());
    if (IsIntScalarType(type) || type == intReadType)
        v->mSetIntRange(static_cast<int>(min), false, "", true, static_cast<int>(max), false, "", true,
                        static_cast<int>(value), false, "");
    else if (IsFloatScalarType(type) || type == floatReadType)
        v->mSetFloatRange(min, false, "", true, max, false, "", true, value, false, "");
    else if (IsIntArrayType(type)) {
        std::vector<int> d(static_cast<std::size_t>(n), static_cast<int>(value));
        v->mSetIntArrayRange(n, false, "", static_cast<int>(min), false, "", static_cast<int>(max), false, "", &d,
                             false, "");
    } else if (IsFloatArrayType(type)) {
        std::vector<double> d(static_cast<std::size_t>(n), value);
        v->mSetFloatArrayRange(n, false, "", min, false, "", max, false, "", &d, false, "");
    }
    v->m_dspAddress = static_cast<int>(address);
    return v;
}

// The variables of a test, kept until the windows that show them are gone (declared before them).
struct VariableStore {
    std::vector<std::unique_ptr<CModuleVariable>> owned;
    CModuleVariable* Add(std::unique_ptr<CModuleVariable> v)
    {
        owned.push_back(std::move(v));
        return owned.back().get();
    }
};

// A shown top-level window that holds the controls under test.
class HostWindow : public QWidget {
public:
    HostWindow()
    {
        resize(800, 500);
        show();
        [[maybe_unused]] bool exposed = QTest::qWaitForWindowExposed(this);
    }
};

// A control of a panel's kind made as the panels make it, for a variable and its control-type text, shown
// at a place and given a tool mode.
template <typename T>
T* PlaceControl(QWidget* parent, CModuleVariable* v, const std::string& ctrl, int mode, QPoint at = QPoint(10, 10))
{
    auto* c = new T(parent);
    c->Create();
    ZtAttributes a;
    const std::string word = ZtSplitCtrlType(ctrl, a);
    c->mInit(v, word.c_str(), &a);
    c->move(at);
    c->show();
    ZtSendMessage(c, ZTM_TOOL_MODE, static_cast<std::uintptr_t>(mode));
    return c;
}

inline void Pump()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline void Click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mouseClick(w, b, Qt::NoModifier, p);
    Pump();
}

inline void TypeInto(QWidget* edit, const QString& text, bool enter = true)
{
    edit->setFocus(Qt::MouseFocusReason);
    Pump();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (enter)
        QTest::keyClick(edit, Qt::Key_Return);
    Pump();
}

}  // namespace zt::inspectortest
