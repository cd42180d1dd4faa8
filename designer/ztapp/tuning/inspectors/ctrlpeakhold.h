// CCtrlPeakHold: the meter for a variable that holds two values on the DSP, the current level and a
// peak the DSP holds itself. One read fetches both; a click on the peak text resets the DSP's peak.
// The variable must hold at least two elements; with fewer the control refuses it and stays idle.
#pragma once

#include "ztapp/tuning/inspectors/ctrlmeter.h"

class CCtrlPeakHold : public CCtrlMeterBase {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 30724;
    static constexpr int kPollTimerId = 8;

    explicit CCtrlPeakHold(QWidget* owner = nullptr);
    const char* mGetControlClass() const override { return "CCtrlPeakHold"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    void mPoll() override;
    // The click on the peak text.
    void OnResetPeak();
    bool mIsRefused() const { return m_refused; }
    double mGetCurrent() const { return m_level; }

protected:
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    void OnToolMode(int mode) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool _mBarFollowsEnable() const override { return false; }

private:
    void _mShow(double current, double peak);
    bool m_refused = false;
};
