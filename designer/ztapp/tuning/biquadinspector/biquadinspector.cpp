// The Biquad module's custom inspector: a plug-in that shows the filter's centre frequency, its Q and
// its five coefficients, and draws the magnitude response the coefficients give. Changing the
// frequency or the Q designs a band-pass section and writes its coefficients as design values, as
// every other control does (while tuning they reach the DSP as well); changes from anywhere else
// (presets, the standard editors, automation) are read back and drawn.
//
// It links only Qt and the response functions: the program's libraries stay in the program.
#include <QApplication>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "ztapp/model/layout/custominspector.h"
#include "ztapp/tuning/biquadinspector/biquadresponse.h"

namespace {

constexpr const char* kFreq = "top.freq";
constexpr const char* kCoeffs = "top.coeffs";
constexpr const char* kQ = "meta.designQ";
constexpr std::uint16_t kEnvSamplingRate = 1;
constexpr int kDesignMode = 1;    // tool mode and variable access of the design values
constexpr int kTuningMode = 3;
constexpr std::uint8_t kTargetAccess = 0;
constexpr std::uint8_t kDesignAccess = 1;
constexpr double kLowHz = 10.0;

// The response plot: log frequency across, dB up, the centre frequency marked.
class ResponsePlot final : public QWidget {
public:
    explicit ResponsePlot(QWidget* parent) : QWidget(parent)
    {
        setMinimumSize(380, 210);
        setObjectName(QStringLiteral("BiquadResponse"));
    }
    void mSet(const ZtBiquadCoeffs& c, double sampleRate, double centre)
    {
        m_coeffs = c;
        m_rate = sampleRate;
        m_centre = centre;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(252, 252, 250));
        const QFontMetrics fm(font());
        const QRectF plot = QRectF(rect()).adjusted(fm.horizontalAdvance(QStringLiteral("-100")) + 8, 8, -10,
                                                    -(fm.height() + 8));
        const double top = 12.0, bottom = -48.0;
        const double high = m_rate > 0 ? m_rate / 2 : 24000.0;
        auto xOf = [&](double f) { return plot.left() + ZtLogAxisX(f, kLowHz, high, plot.width()); };
        auto yOf = [&](double db) {
            return plot.top() + (top - std::clamp(db, bottom - 6, top + 6)) / (top - bottom) * plot.height();
        };
        p.setClipRect(rect());
        // Grid: every decade step 1, 2, 5; every 12 dB.
        p.setPen(QPen(QColor(220, 220, 215), 1));
        p.setFont(font());
        for (double decade = 10; decade <= high; decade *= 10) {
            for (double m : {1.0, 2.0, 5.0}) {
                const double f = decade * m;
                if (f < kLowHz || f > high)
                    continue;
                const double x = xOf(f);
                p.setPen(QPen(QColor(220, 220, 215), 1));
                p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
                if (m != 5.0) {
                    const QString label = f >= 1000 ? QStringLiteral("%1k").arg(f / 1000) : QString::number(f);
                    p.setPen(QColor(90, 90, 90));
                    p.drawText(QPointF(x - fm.horizontalAdvance(label) / 2.0, plot.bottom() + fm.ascent() + 4), label);
                }
            }
        }
        for (double db = top; db >= bottom; db -= 12) {
            const double y = yOf(db);
            p.setPen(QPen(db == 0 ? QColor(170, 170, 165) : QColor(220, 220, 215), 1));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            const QString label = QString::number(db);
            p.setPen(QColor(90, 90, 90));
            p.drawText(QPointF(plot.left() - 4 - fm.horizontalAdvance(label), y + fm.ascent() / 2.0 - 1), label);
        }
        p.setPen(QPen(QColor(160, 160, 155), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        if (m_rate <= 0) {
            p.setPen(QColor(90, 90, 90));
            p.drawText(plot, Qt::AlignCenter, QStringLiteral("No sample rate"));
            return;
        }
        // The centre frequency.
        if (m_centre > 0) {
            p.setPen(QPen(QColor(200, 120, 40), 1, Qt::DashLine));
            const double x = xOf(m_centre);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        // The response.
        const auto points = ZtBiquadResponse(m_coeffs, m_rate, kLowHz, high, std::max(2, int(plot.width())));
        QPainterPath path;
        bool first = true;
        for (const ZtResponsePoint& r : points) {
            if (std::isnan(r.db))
                continue;
            const QPointF pt(xOf(r.freq), yOf(r.db));
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
        p.setClipRect(plot);
        p.setPen(QPen(QColor(30, 90, 170), 2));
        p.drawPath(path);
    }

private:
    ZtBiquadCoeffs m_coeffs;
    double m_rate = 0;
    double m_centre = 0;
};

class Inspector;

// The inspector's window: a tool window of the main window.
class Panel final : public QWidget {
public:
    Panel(Inspector* owner, QWidget* mainWindow);
    void mReload();
    void mSetEnabledFor(int toolMode);
    // The tool mode changed: tuning starts from the design Q; back in design the Q the tuned
    // coefficients were designed with becomes the design Q.
    void mToolModeChanged(int toolMode);
    // Puts the window's frame at (x, y).
    void mMoveFrameTo(int x, int y);

protected:
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void mDesign();

    Inspector* m_owner;
    QDoubleSpinBox* m_freq;
    QDoubleSpinBox* m_q;
    QLabel* m_coeffText;
    QLabel* m_note;
    ResponsePlot* m_plot;
    int m_reloading = 0;
    // While tuning, the Q of the coefficients written: the design Q is not tunable, so it keeps its
    // value until design mode and must not be read back into the box meanwhile.
    std::optional<double> m_tunedQ;
};

class Point final : public IInspectorConnectionPoint {
public:
    HRESULT Advise(ICustomInspectorEvents* sink, std::uint32_t* cookie) override
    {
        if (!sink || !cookie || m_sink)
            return E_FAIL;
        m_sink = sink;
        *cookie = 1;
        return S_OK;
    }
    HRESULT Unadvise(std::uint32_t cookie) override
    {
        if (cookie != 1 || !m_sink)
            return E_FAIL;
        m_sink = nullptr;
        return S_OK;
    }
    void Release() override {}
    ICustomInspectorEvents* m_sink = nullptr;
};

class Container final : public IInspectorConnectionPointContainer {
public:
    HRESULT FindConnectionPoint(const char* iid, IInspectorConnectionPoint** point) override
    {
        if (!point)
            return E_FAIL;
        *point = nullptr;
        if (!iid || std::string(iid) != kCustomInspectorEventsIID)
            return E_FAIL;
        *point = &m_point;
        return S_OK;
    }
    void Release() override {}
    Point m_point;
};

class Inspector final : public ICustomInspector {
public:
    void Release() override
    {
        delete m_panel.data();
        delete this;
    }
    HRESULT QueryConnectionPointContainer(IInspectorConnectionPointContainer** c) override
    {
        if (!c)
            return E_FAIL;
        *c = &m_container;
        return S_OK;
    }
    HRESULT OnInitialize(const char* instanceName, long mainWindow) override
    {
        if (!instanceName || !qApp)
            return E_FAIL;
        m_name = instanceName;
        QWidget* main = mainWindow ? QWidget::find(static_cast<WId>(mainWindow)) : nullptr;
        if (!m_panel)
            m_panel = new Panel(this, main ? main->window() : nullptr);
        mRetitle();
        return S_OK;
    }
    HRESULT OnUninitialize() override
    {
        delete m_panel.data();
        return S_OK;
    }
    HRESULT ShowInspector(long x, long y, long, long, long showCommand, bool front) override
    {
        if (!m_panel)
            return E_FAIL;
        if (showCommand == kInspectorSwHide) {
            m_panel->hide();
            return S_OK;
        }
        m_toolMode = mReadToolMode();
        m_panel->mSetEnabledFor(m_toolMode);
        m_panel->mReload();
        m_showing = true;
        m_panel->mMoveFrameTo(int(x), int(y));
        m_panel->show();
        // Only the inspector asked for comes to the front: the others are shown again whenever a panel
        // opens, and raised they would cover the new panel's title bar.
        if (front)
            m_panel->raise();
        m_showing = false;
        return S_OK;
    }
    HRESULT Synchronize(long) override { return S_OK; }
    HRESULT EnvVariableDidChange(int id, double) override
    {
        if (id == kEnvSamplingRate)
            mReloadSoon();
        return S_OK;
    }
    HRESULT ToolModeDidChange(std::int16_t toolMode) override
    {
        m_toolMode = toolMode;
        if (m_panel)
            m_panel->mSetEnabledFor(toolMode);
        // After the change is through: the program tells every inspector while it switches.
        if (m_panel)
            QMetaObject::invokeMethod(
                m_panel.data(),
                [this, toolMode] {
                    if (m_panel && m_toolMode == toolMode)
                        m_panel->mToolModeChanged(toolMode);
                },
                Qt::QueuedConnection);
        mReloadSoon();
        return S_OK;
    }
    HRESULT ModuleStatusDidChange(std::int16_t) override { return S_OK; }
    HRESULT VariableValueDidChange(const char*, long, long, long) override
    {
        mReloadSoon();
        return S_OK;
    }
    HRESULT VariableRangeDidChange(const char*, double, double) override
    {
        mReloadSoon();
        return S_OK;
    }
    HRESULT SetApplyingPreset(long applying) override
    {
        m_applyingPreset = applying != 0;
        if (!m_applyingPreset)
            mReloadSoon();
        return S_OK;
    }

    ICustomInspectorEvents* mSink() const { return m_container.m_point.m_sink; }
    const std::string& mName() const { return m_name; }
    int mToolMode() const { return m_toolMode; }
    // What the panel shows: the DSP's values while tuning, the design values otherwise.
    std::uint8_t mReadAccess() const { return m_toolMode == kTuningMode ? kTargetAccess : kDesignAccess; }
    bool mShowing() const { return m_showing; }
    void mRetitle()
    {
        if (m_panel)
            m_panel->setWindowTitle(QString::fromStdString(m_name) + QStringLiteral(": Biquad"));
    }

private:
    // The tool mode the system is in (kept as it was when the program cannot say).
    int mReadToolMode() const
    {
        ICustomInspectorEvents* sink = mSink();
        if (!sink)
            return m_toolMode;
        BSTR name = nullptr, folder = nullptr;
        std::uint16_t mode = 0;
        const HRESULT hr = sink->GetSystemInfo(&name, &folder, &mode);
        SysFreeString(name);
        SysFreeString(folder);
        return hr == S_OK ? int(mode) : m_toolMode;
    }
    // Changes come in bursts (a preset writes every value): one read once they settle.
    void mReloadSoon()
    {
        if (!m_panel || m_applyingPreset || m_reloadQueued)
            return;
        m_reloadQueued = true;
        QMetaObject::invokeMethod(
            m_panel.data(),
            [this] {
                m_reloadQueued = false;
                if (m_panel && !m_applyingPreset)
                    m_panel->mReload();
            },
            Qt::QueuedConnection);
    }
    ~Inspector() = default;

    Container m_container;
    QPointer<Panel> m_panel;
    std::string m_name;
    int m_toolMode = kDesignMode;
    bool m_applyingPreset = false;
    bool m_reloadQueued = false;
    bool m_showing = false;
};

Panel::Panel(Inspector* owner, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_owner(owner)
{
    setObjectName(QStringLiteral("BiquadInspector"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_freq = new QDoubleSpinBox(this);
    m_freq->setObjectName(QStringLiteral("freq"));
    m_freq->setDecimals(1);
    m_freq->setSuffix(QStringLiteral(" Hz"));
    m_freq->setKeyboardTracking(false);
    m_q = new QDoubleSpinBox(this);
    m_q->setObjectName(QStringLiteral("designQ"));
    m_q->setDecimals(3);
    m_q->setSingleStep(0.1);
    m_q->setKeyboardTracking(false);
    m_coeffText = new QLabel(this);
    m_coeffText->setObjectName(QStringLiteral("coeffs"));
    m_coeffText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_coeffText->setFont(mono);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_plot = new ResponsePlot(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Centre frequency:"), m_freq);
    form->addRow(QStringLiteral("Q:"), m_q);
    form->addRow(QStringLiteral("Coefficients:"), m_coeffText);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_plot, 1);
    top->addWidget(m_note);

    auto edited = [this] {
        if (!m_reloading)
            mDesign();
    };
    connect(m_freq, &QDoubleSpinBox::valueChanged, this, edited);
    connect(m_q, &QDoubleSpinBox::valueChanged, this, edited);
    mSetEnabledFor(kDesignMode);
}

void Panel::mSetEnabledFor(int toolMode)
{
    // The design Q exists only in the design; the frequency and the coefficients may be tuned.
    m_freq->setEnabled(toolMode == kDesignMode || toolMode == kTuningMode);
    m_q->setEnabled(toolMode == kDesignMode || toolMode == kTuningMode);
}

void Panel::mToolModeChanged(int toolMode)
{
    ICustomInspectorEvents* sink = m_owner->mSink();
    const std::optional<double> tuned = std::exchange(m_tunedQ, std::nullopt);
    if (!sink || !tuned || toolMode != kDesignMode)
        return;
    const char* module = m_owner->mName().c_str();
    double design = 0;
    if (sink->GetVariableValue(module, kQ, &design, kDesignAccess) == S_OK && design != *tuned)
        sink->SetVariableValue(module, kQ, *tuned, kDesignAccess);
}

void Panel::mReload()
{
    ICustomInspectorEvents* sink = m_owner->mSink();
    if (!sink)
        return;
    ++m_reloading;
    const char* module = m_owner->mName().c_str();
    const std::uint8_t access = m_owner->mReadAccess();
    double rate = 0;
    if (sink->GetEnvVariable(kEnvSamplingRate, &rate) != S_OK)
        rate = 0;
    std::int32_t type = 0;
    double min = 0, max = 0, value = 0;
    if (sink->GetVariableInfoByName(module, kFreq, &type, &min, &max) == S_OK && max > min)
        m_freq->setRange(min, max);
    if (sink->GetVariableValue(module, kFreq, &value, access) == S_OK)
        m_freq->setValue(value);
    if (sink->GetVariableInfoByName(module, kQ, &type, &min, &max) == S_OK && max > min)
        m_q->setRange(min, max);
    if (m_tunedQ && m_owner->mToolMode() == kTuningMode)
        m_q->setValue(*m_tunedQ);
    else if (sink->GetVariableValue(module, kQ, &value, kDesignAccess) == S_OK)
        m_q->setValue(value);
    std::vector<double> stored;
    const bool haveCoeffs = sink->GetVariableArray(module, kCoeffs, 0, 5, &stored, access, 1) == S_OK;
    const ZtBiquadCoeffs c = ZtBiquadFromStored(haveCoeffs ? stored : std::vector<double>{});
    m_coeffText->setText(QStringLiteral("b0 %1  b1 %2  b2 %3\na1 %4  a2 %5")
                             .arg(c.b0, 8, 'f', 5)
                             .arg(c.b1, 8, 'f', 5)
                             .arg(c.b2, 8, 'f', 5)
                             .arg(c.a1, 8, 'f', 5)
                             .arg(c.a2, 8, 'f', 5));
    m_note->setText(haveCoeffs ? QString()
                               : QStringLiteral("The coefficients could not be read; a pass-through section is drawn."));
    m_note->setVisible(!haveCoeffs);
    m_plot->mSet(c, rate, m_freq->value());
    --m_reloading;
}

void Panel::mDesign()
{
    ICustomInspectorEvents* sink = m_owner->mSink();
    if (!sink)
        return;
    const char* module = m_owner->mName().c_str();
    double rate = 0;
    if (sink->GetEnvVariable(kEnvSamplingRate, &rate) != S_OK || !(rate > 0)) {
        mReload();
        return;
    }
    // Written as design values: kept in the system (what Save and Generate Code use) and, while
    // tuning, sent on to the DSP.
    sink->SetVariableValue(module, kFreq, m_freq->value(), kDesignAccess);
    if (m_owner->mToolMode() == kDesignMode)
        sink->SetVariableValue(module, kQ, m_q->value(), kDesignAccess);
    else
        m_tunedQ = m_q->value();
    const std::vector<double> stored = ZtBiquadToStored(ZtDesignBandPass(m_freq->value(), m_q->value(), rate));
    // The five coefficients reach the target in one message, so the filter never runs half-changed.
    sink->BeginMessage(0);
    sink->SetVariableArray(module, kCoeffs, 0, 5, stored, kDesignAccess);
    sink->EndMessage();
    mReload();
}

namespace {

QMargins FrameOf(const QWidget* w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The frame the window manager gives the program's tool windows: as it framed one on show, else as it
// framed the main window.
QMargins ExpectedFrame(const QWidget* main, const QWidget* self)
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != self && w != main && w->isVisible() && w->windowType() == Qt::Tool && !FrameOf(w).isNull())
            return FrameOf(w);
    return main ? FrameOf(main) : QMargins();
}

}  // namespace

void Panel::mMoveFrameTo(int x, int y)
{
    // Framed, or on show where nothing frames windows (the main window has no frame either): moved.
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!FrameOf(this).isNull() || (isVisible() && (!main || FrameOf(main).isNull()))) {
        move(x, y);
        return;
    }
    // On show but not framed yet: it stays where it was put as it was shown (the program places the window
    // then). A move now could be taken as its client area's and land a title bar too high.
    if (isVisible())
        return;
    // Not on show: placed by its client area, framed as the program's other tool windows are (before it
    // is framed, a move is taken as its frame's only where the window manager has told its frame).
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    const QMargins m = ExpectedFrame(main, this);
    setGeometry(QRect(QPoint(x + m.left(), y + m.top()), size()));
}

void Panel::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // The instance keeps where the user put the window (placing it on show is not a move of the user's).
    if (ICustomInspectorEvents* sink = m_owner->mSink(); sink && isVisible() && !m_owner->mShowing()) {
        const QRect g = frameGeometry();
        sink->InspectorPosChanged(m_owner->mName().c_str(), g.x(), g.y(), g.width(), g.height(), 1);
    }
}

void Panel::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    // Closed by the user: the instance's inspector counts as hidden (an inspector preset keeps that).
    if (ICustomInspectorEvents* sink = m_owner->mSink()) {
        const QRect g = frameGeometry();
        sink->InspectorPosChanged(m_owner->mName().c_str(), g.x(), g.y(), g.width(), g.height(), 0);
    }
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int ZtCustomInspectorAbiVersion() { return kCustomInspectorAbiVersion; }
__attribute__((visibility("default"))) ICustomInspector* ZtCreateCustomInspector(const char*, const char* iid)
{
    if (!iid || std::string(iid) != kCustomInspectorIID)
        return nullptr;
    return new Inspector;
}
}
