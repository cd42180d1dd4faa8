// CCtrlMeter: a level the DSP computes, polled on a timer in tuning mode, converted (linear, to
// decibels, from decibels), offset and snapped, shown as a vertical bar with tick marks and as a
// number. CCtrlMeterBase holds what the meter and its twin for two values, the peak-hold control, share:
// the bar drawn from the lit and unlit bitmaps, the tick marks, the rate edit and the poll timer.
#pragma once


#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztticker.h"
#include "ztapp/tuning/inspectors/logic/meterlogic.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

class CCtrlMeterBase;

// The bar: a bitmap button that draws nothing of its own; its control paints the bar into it.
class CMeterItem : public CBmpButton {
    Q_OBJECT
public:
    explicit CMeterItem(CCtrlMeterBase* owner);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CCtrlMeterBase* m_owner;
};

class CCtrlMeterBase : public CTuningCtrl {
    Q_OBJECT
public:
    enum { IDC_VALUE = 847, IDC_PEAK = 846, IDC_RATE = 841, IDC_MIN = 1603, IDC_MAX = 1605, IDC_BAR = 840 };

    CCtrlMeterBase(unsigned templateId, QWidget* owner, bool peakHold);

    void mEnable(bool enable) override;
    void DestroyWindow() override;

    // One reading, as the poll timer makes it (tests call it to step the timer).
    virtual void mPoll() = 0;
    // The rate edit's text taken as readings per second.
    void mCommitRate();

    int mGetInterval() const { return m_interval; }
    bool mIsPolling() const { return m_timer.isActive(); }
    bool mIsStopped() const { return m_stopped; }
    double mGetLevel() const { return m_level; }
    double mGetPeak() const { return m_peak; }
    const ZtMeterSettings& mGetSettings() const { return m_s; }
    QLabel* mGetValueText() const { return m_valueText; }
    QLabel* mGetPeakText() const { return m_peakText; }
    QLineEdit* mGetRateEdit() const { return m_rateEdit; }
    QWidget* mGetBar() const { return m_bar; }
    std::vector<double> mTickValues() const;

    // Draws the bar at the level (the level is kept); the bar's rectangle in its own coordinates.
    void mDrawBar(double level);
    void mPaintBar(QPainter& p, const QRect& r);

protected:
    bool OnInitDialog() override;
    void timerEvent(QTimerEvent* e) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    QString mValueTipText(unsigned controlId) override;

    void _mReadAttributes(const char* kind, const ZtAttributes* attributes);
    void _mStartTimer();
    void _mStopTimer();
    void _mApplyHeight();
    // True when the bar is drawn lit for levels above the minimum only while enabled (the meter).
    virtual bool _mBarFollowsEnable() const { return true; }

    bool m_peakHold;
    ZtMeterSettings m_s;
    int m_interval = 200;
    double m_min = 0.0, m_max = 1.0;
    int m_timerId = 0;   // the poll timer's id as the program knows it (7 meter, 8 peak hold)
    CZtTicker m_timer;   // a test holds it and steps the readings itself
    double m_peak = -100.0;
    double m_level = -120.0;
    bool m_stopped = false;
    QLabel* m_valueText = nullptr;
    QLabel* m_peakText = nullptr;
    QLineEdit* m_rateEdit = nullptr;
    QLineEdit* m_minEdit = nullptr;
    QLineEdit* m_maxEdit = nullptr;
    CMeterItem* m_bar = nullptr;
    QFont m_tickFont;
};

class CCtrlMeter : public CCtrlMeterBase {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 313;
    static constexpr int kPollTimerId = 7;

    explicit CCtrlMeter(QWidget* owner = nullptr);
    const char* mGetControlClass() const override { return "CCtrlMeter"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    void mPoll() override;
    bool _mCommitMin();
    bool _mCommitMax();
    // The text of a shown value: a db20 level of nothing reads "−inf dB", never a number or NaN.
    std::string mValueText(double v) const;

protected:
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    void OnToolMode(int mode) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};
