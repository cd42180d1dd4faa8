// CCtrlToggle: switches a scalar variable between its minimum and its maximum with a check box
// "Enable" and shows the value; the limits can be changed through the control properties dialog.
#pragma once

#include "ztapp/tuning/inspectors/tuningctrl.h"

class QCheckBox;

class CCtrlToggle : public CTuningCtrl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1606;
    enum { IDC_VALUE = 1609, IDC_ENABLE = 842, IDC_MIN = 1603, IDC_MAX = 1605 };

    explicit CCtrlToggle(QWidget* owner = nullptr);
    const char* mGetControlClass() const override { return "CCtrlToggle"; }

    // The kind argument is ignored by this control.
    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    bool mSetFloatValue(double v) override;
    bool mSetIntValue(int v) override;
    void mEnable(bool enable) override;
    void mGetValues(double* value, double* minimum, double* maximum) const;

    bool mIsChecked() const;
    QCheckBox* mGetCheckBox() const { return m_check; }
    QLineEdit* mGetValueEdit() const { return m_valueEdit; }
    QLineEdit* mGetMinEdit() const { return m_minEdit; }
    QLineEdit* mGetMaxEdit() const { return m_maxEdit; }

    void OnEnableClicked();
    // Both return false when the limit was left as it was.
    bool _mCommitMin();
    bool _mCommitMax();

protected:
    bool OnInitDialog() override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Every type other than these two is handled through the floating fields.
    bool _mInteger() const { return m_type == intType || m_type == int16Type; }
    void _mLoad();
    bool _mCommit(bool maximum);

    int m_type = intType;
    // mInit fills only the set that matches m_type; the other set keeps these defaults.
    int m_intMin = 0, m_intMax = 1, m_intValue = 0;
    double m_floatMin = 0.0, m_floatMax = 1.0, m_floatValue = 0.0;
    QLineEdit* m_valueEdit = nullptr;
    // Created with the control as its parent, so Qt deletes it together with the control.
    QCheckBox* m_check = nullptr;
    QLineEdit* m_minEdit = nullptr;
    QLineEdit* m_maxEdit = nullptr;
};
