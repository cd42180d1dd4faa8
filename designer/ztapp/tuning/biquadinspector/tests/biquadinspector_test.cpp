// The shipped Biquad inspector, loaded as the program loads it and driven through its interfaces by a
// program side that keeps the instance's values and records what the inspector writes.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>

#include "ztapp/model/layout/tests/inspectoreventsstub.h"
#include "ztapp/tuning/biquadinspector/biquadresponse.h"
#include "ztapp/uikit/tests/qtestapp.h"

namespace {

// What the program does with the inspector's reads and writes: mode 1 is the design value, which a
// write keeps and, while tuning, also sends to the DSP (refused while tuning for the design Q, which
// is not tunable); mode 0 is the DSP's value alone.
class Program final : public InspectorEventsStub {
public:
    std::map<std::string, double> values{{"top.freq", 1000.0}, {"meta.designQ", 0.707}};
    std::map<std::string, double> dsp{{"top.freq", 1000.0}};
    std::vector<double> coeffs{0.5, 0, 0, 0, 0};
    std::vector<double> dspCoeffs{0.5, 0, 0, 0, 0};
    double rate = 48000.0;
    std::uint16_t toolMode = 1;
    std::vector<std::string> writes;
    int openMessages = 0;
    bool linkLost = false;   // the DSP's values cannot be read

    HRESULT GetSystemInfo(BSTR* name, BSTR* folder, std::uint16_t* mode) override
    {
        *name = SysAllocString("Test");
        *folder = SysAllocString("/tmp");
        *mode = toolMode;
        return S_OK;
    }
    HRESULT GetEnvVariable(std::uint16_t id, double* value) override
    {
        if (id != 1)
            return E_FAIL;
        *value = rate;
        return S_OK;
    }
    HRESULT GetVariableInfoByName(const char* module, const char* variable, std::int32_t* type, double* min,
                                  double* max) override
    {
        if (std::string(module) != "BQ1")
            return E_FAIL;
        *type = 1;
        const bool freq = std::string(variable) == "top.freq";
        *min = freq ? 20.0 : 0.1;
        *max = freq ? rate / 2 : 10.0;
        return S_OK;
    }
    HRESULT GetVariableValue(const char* module, const char* variable, double* value, std::uint8_t mode) override
    {
        const auto& from = mode == 0 ? dsp : values;
        auto it = from.find(variable);
        if (std::string(module) != "BQ1" || it == from.end() || (mode == 0 && linkLost))
            return E_FAIL;
        *value = it->second;
        return S_OK;
    }
    HRESULT SetVariableValue(const char* module, const char* variable, double value, std::uint8_t mode) override
    {
        writes.push_back(std::string(module) + " " + variable + " " + std::to_string(int(value)) + " mode " +
                         std::to_string(mode));
        const bool meta = std::string(variable).rfind("meta.", 0) == 0;
        if (mode == 1 && meta && toolMode == 3)
            return 0x80049C4A;   // not tunable
        if (mode == 1)
            values[variable] = value;
        if (!meta && (mode == 0 || toolMode == 3))
            dsp[variable] = value;
        return S_OK;
    }
    HRESULT GetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                             std::vector<double>* out, std::uint8_t mode, std::uint8_t) override
    {
        if (std::string(module) != "BQ1" || std::string(variable) != "top.coeffs" || start != 0 || count != 5 ||
            (mode == 0 && linkLost))
            return E_FAIL;
        *out = mode == 0 ? dspCoeffs : coeffs;
        return S_OK;
    }
    HRESULT SetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                             const std::vector<double>& in, std::uint8_t mode) override
    {
        writes.push_back(std::string(module) + " " + variable + " array mode " + std::to_string(mode) +
                         (openMessages == 1 ? " in one message" : " outside a message"));
        if (start == 0 && count == 5 && in.size() == 5) {
            if (mode == 1)
                coeffs = in;
            if (mode == 0 || toolMode == 3)
                dspCoeffs = in;
        }
        return S_OK;
    }
    HRESULT BeginMessage(std::uint8_t) override
    {
        ++openMessages;
        return S_OK;
    }
    HRESULT EndMessage() override
    {
        --openMessages;
        return S_OK;
    }
    HRESULT InspectorPosChanged(const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::uint32_t flags) override
    {
        positions.push_back(flags);
        return S_OK;
    }
    std::vector<std::uint32_t> positions;
};

// What the inspector does once control is back in the event loop (QtTest's QTRY macros only return
// from the test when they fail outside a QtTest run: the failure would go unseen).
template <class F>
bool Eventually(F done)
{
    return QTest::qWaitFor(done, 10000);
}

QWidget* PanelWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BiquadInspector"))
            return w;
    return nullptr;
}

TEST(BiquadInspector, ShowsDesignsAndFollowsTheFilter)
{
    ZtTestApp();
    void* lib = dlopen(ZT_BIQUAD_INSPECTOR, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto version = reinterpret_cast<ZtCustomInspectorAbiVersionFn>(dlsym(lib, "ZtCustomInspectorAbiVersion"));
    auto create = reinterpret_cast<ZtCreateCustomInspectorFn>(dlsym(lib, "ZtCreateCustomInspector"));
    ASSERT_TRUE(version && create);
    EXPECT_EQ(version(), kCustomInspectorAbiVersion);
    EXPECT_EQ(create("Zenthra.BiquadInspector", kCustomInspectorEventsIID), nullptr);

    ICustomInspector* inspector = create("Zenthra.BiquadInspector", kCustomInspectorIID);
    ASSERT_NE(inspector, nullptr);
    IInspectorConnectionPointContainer* container = nullptr;
    ASSERT_EQ(inspector->QueryConnectionPointContainer(&container), S_OK);
    IInspectorConnectionPoint* point = nullptr;
    EXPECT_NE(container->FindConnectionPoint(kCustomInspectorIID, &point), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(kCustomInspectorEventsIID, &point), S_OK);
    container->Release();
    Program program;
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(&program, &cookie), S_OK);

    QWidget main;
    main.show();
    ASSERT_EQ(inspector->OnInitialize("BQ1", static_cast<long>(main.winId())), S_OK);
    ASSERT_EQ(inspector->ShowInspector(300, 200, 100, 100, kInspectorSwShow, true), S_OK);
    QWidget* panel = PanelWindow();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), &main);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("BQ1: Biquad"));
    auto* freq = panel->findChild<QDoubleSpinBox*>(QStringLiteral("freq"));
    auto* coeffText = panel->findChild<QLabel*>(QStringLiteral("coeffs"));
    ASSERT_TRUE(freq && coeffText);
    EXPECT_DOUBLE_EQ(freq->value(), 1000.0);
    EXPECT_DOUBLE_EQ(freq->maximum(), 24000.0);
    // The stored default is the pass-through section at full scale.
    EXPECT_TRUE(coeffText->text().startsWith(QStringLiteral("b0  1.00000"))) << coeffText->text().toStdString();
    EXPECT_TRUE(program.writes.empty()) << "showing wrote " << program.writes.front();

    // The user moves the frequency: the frequency and a band-pass centred on it are written, the
    // coefficients together.
    freq->setValue(2000.0);
    ASSERT_EQ(program.writes.size(), 3u);
    EXPECT_EQ(program.writes[0], "BQ1 top.freq 2000 mode 1");
    EXPECT_EQ(program.writes[1], "BQ1 meta.designQ 0 mode 1");
    EXPECT_EQ(program.writes[2], "BQ1 top.coeffs array mode 1 in one message");
    const ZtBiquadCoeffs written = ZtBiquadFromStored(program.coeffs);
    EXPECT_NEAR(ZtBiquadMagnitudeDb(written, 2000.0, program.rate), 0.0, 1e-3);
    EXPECT_LT(ZtBiquadMagnitudeDb(written, 200.0, program.rate), -12.0);
    ZtRender(panel, QStringLiteral("biquad_inspector"));

    // A change made elsewhere is read back and drawn, and reading writes nothing.
    program.writes.clear();
    program.coeffs = {0.25, 0, 0, 0, 0};
    program.values["top.freq"] = 500.0;
    EXPECT_EQ(inspector->VariableValueDidChange("top.coeffs", 0, 1, 5), S_OK);
    EXPECT_EQ(inspector->VariableValueDidChange("top.freq", 0, 0, 0), S_OK);
    EXPECT_TRUE(Eventually([&] { return freq->value() == 500.0; })) << freq->value();
    EXPECT_TRUE(coeffText->text().startsWith(QStringLiteral("b0  0.50000"))) << coeffText->text().toStdString();
    EXPECT_TRUE(program.writes.empty()) << "reading back wrote " << program.writes.front();

    // While a preset is applied nothing is read; its end reads once.
    EXPECT_EQ(inspector->SetApplyingPreset(1), S_OK);
    program.values["top.freq"] = 700.0;
    EXPECT_EQ(inspector->VariableValueDidChange("top.freq", 0, 0, 0), S_OK);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(freq->value(), 500.0);
    EXPECT_EQ(inspector->SetApplyingPreset(0), S_OK);
    EXPECT_TRUE(Eventually([&] { return freq->value() == 700.0; })) << freq->value();

    // Tuning: the frequency and the coefficients are written as design values, as every other control
    // writes, so that what the DSP holds is what Save and Generate Code keep.
    program.toolMode = 3;
    EXPECT_EQ(inspector->ToolModeDidChange(3), S_OK);
    QCoreApplication::processEvents();
    program.writes.clear();
    freq->setValue(1318.0);
    ASSERT_EQ(program.writes.size(), 2u);
    EXPECT_EQ(program.writes[0], "BQ1 top.freq 1318 mode 1");
    EXPECT_EQ(program.writes[1], "BQ1 top.coeffs array mode 1 in one message");
    EXPECT_EQ(program.values["top.freq"], 1318.0);
    EXPECT_EQ(program.dsp["top.freq"], 1318.0);
    EXPECT_EQ(program.coeffs, program.dspCoeffs);
    // A Q typed while tuning designs the coefficients the DSP gets and the box keeps it, also when the
    // filter is read back; the design Q (not tunable) keeps its value until design mode.
    auto* q = panel->findChild<QDoubleSpinBox*>(QStringLiteral("designQ"));
    ASSERT_NE(q, nullptr);
    q->setValue(2.0);
    const std::vector<double> q2 = ZtBiquadToStored(ZtDesignBandPass(1318.0, 2.0, program.rate));
    EXPECT_EQ(program.dspCoeffs, q2);
    EXPECT_EQ(program.coeffs, q2);
    EXPECT_EQ(inspector->VariableValueDidChange("top.freq", 0, 0, 0), S_OK);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(q->value(), 2.0);
    EXPECT_DOUBLE_EQ(program.values["meta.designQ"], 0.707);
    // A read while the link to the DSP is lost draws a pass-through section and says so; once the link
    // heals, the program tells of the values it gave the DSP back and the inspector reads them again.
    auto* note = panel->findChild<QLabel*>(QStringLiteral("note"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    program.linkLost = true;
    EXPECT_EQ(inspector->VariableValueDidChange("top.freq", 0, 0, 0), S_OK);
    EXPECT_TRUE(Eventually([&] { return note->isVisible(); }));
    EXPECT_EQ(note->text(), QStringLiteral("The coefficients could not be read; a pass-through section is drawn."));
    QCoreApplication::processEvents();
    ZtRender(panel, QStringLiteral("biquad_inspector_link_lost"));
    program.linkLost = false;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(inspector->VariableValueDidChange("top.coeffs", k, 1, 5), S_OK);
    EXPECT_TRUE(Eventually([&] { return !note->isVisible(); }));
    EXPECT_TRUE(coeffText->text().startsWith(QStringLiteral("b0 %1").arg(ZtBiquadFromStored(q2).b0, 8, 'f', 5)))
        << coeffText->text().toStdString();
    EXPECT_DOUBLE_EQ(q->value(), 2.0);
    // Back in design mode the design Q is the Q of the coefficients kept.
    program.toolMode = 1;
    EXPECT_EQ(inspector->ToolModeDidChange(1), S_OK);
    EXPECT_TRUE(Eventually([&] { return program.values["meta.designQ"] == 2.0; })) << program.values["meta.designQ"];
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(q->value(), 2.0);
    EXPECT_EQ(program.coeffs, q2);

    EXPECT_EQ(inspector->ShowInspector(0, 0, 100, 100, kInspectorSwHide, false), S_OK);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(inspector->OnUninitialize(), S_OK);
    EXPECT_EQ(PanelWindow(), nullptr);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    point->Release();
    inspector->Release();
}

TEST(BiquadInspector, WithoutTheProgramItShowsNothingWrong)
{
    ZtTestApp();
    void* lib = dlopen(ZT_BIQUAD_INSPECTOR, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<ZtCreateCustomInspectorFn>(dlsym(lib, "ZtCreateCustomInspector"));
    ICustomInspector* inspector = create("Zenthra.BiquadInspector", kCustomInspectorIID);
    ASSERT_NE(inspector, nullptr);
    // Shown before initialisation: refused. Initialised without a sink: shown with nothing read.
    EXPECT_NE(inspector->ShowInspector(10, 10, 100, 100, kInspectorSwShow, false), S_OK);
    EXPECT_EQ(inspector->OnInitialize("BQ2", 0), S_OK);
    EXPECT_EQ(inspector->ShowInspector(10, 10, 100, 100, kInspectorSwShow, false), S_OK);
    EXPECT_EQ(inspector->VariableValueDidChange("top.freq", 0, 0, 0), S_OK);
    QCoreApplication::processEvents();
    ASSERT_NE(PanelWindow(), nullptr);
    // Released without OnUninitialize (a host that fails half-way): the window goes with it.
    inspector->Release();
    EXPECT_EQ(PanelWindow(), nullptr);
}

}  // namespace
