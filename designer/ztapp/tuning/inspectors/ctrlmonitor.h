// CCtrlMonitor: the live value of a variable as a number, read on its own timer in tuning mode; it never
// writes to the DSP.
#pragma once

#include <QBasicTimer>

#include "ztapp/tuning/inspectors/tuningctrl.h"

class QCheckBox;

class CCtrlMonitor : public CTuningCtrl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1608;
    enum { IDC_VALUE = 847, IDC_RATE = 841, IDC_ENABLE = 843 };

    explicit CCtrlMonitor(QWidget* owner = nullptr);
    const char* mGetControlClass() const override { return "CCtrlMonitor"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    void mEnable(bool enable) override;
    void DestroyWindow() override;
    void mPoll();
    bool mCommitRate();
    void OnEnableClicked();

    int mGetInterval() const { return m_interval; }
    bool mIsPolling() const { return m_timer.isActive(); }
    bool mIsStopped() const { return m_stopped; }
    // The poll timer's id: the monitor's own window, so that every monitor has its own.
    std::uintptr_t mGetTimerId() const { return reinterpret_cast<std::uintptr_t>(this); }
    QLabel* mGetValueText() const { return m_valueText; }
    QLineEdit* mGetRateEdit() const { return m_rateEdit; }
    QCheckBox* mGetEnableBox() const { return m_enableBox; }

protected:
    bool OnInitDialog() override;
    void OnToolMode(int mode) override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool _mIntegerKind() const;
    void _mStart();
    void _mStop();

    int m_interval = 200;
    int m_kind = 0;
    QBasicTimer m_timer;
    bool m_pollingOn = true;
    bool m_tuning = false;
    bool m_stopped = false;
    QLabel* m_valueText = nullptr;
    QLineEdit* m_rateEdit = nullptr;
    QCheckBox* m_enableBox = nullptr;
};
