// CCtrlTrigger: holds a value in an edit and writes it to its variable each time its button is pressed,
// whether or not the variable already holds it. Typing into the edit writes nothing.
#pragma once

#include "ztapp/tuning/inspectors/tuningctrl.h"

class CCtrlTrigger : public CTuningCtrl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1605;
    enum { IDC_VALUE = 1609, IDC_TRIGGER = 842 };

    explicit CCtrlTrigger(QWidget* owner = nullptr);
    const char* mGetControlClass() const override { return "CCtrlTrigger"; }

    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    bool mSetFloatValue(double v) override;
    bool mSetIntValue(int v) override;
    void mEnable(bool enable) override;
    void mGetValues(double* value) const;

    void OnTrigger();
    // Takes the typed value (without writing it); true when it changed.
    bool _mReadValueEdit();

    QLineEdit* mGetValueEdit() const { return m_valueEdit; }
    CBmpButton* mGetTriggerButton() const { return m_button; }
    double mGetStoredValue() const { return _mInteger() ? m_intValue : m_floatValue; }

protected:
    bool OnInitDialog() override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool _mInteger() const { return m_type == intType || m_type == int16Type; }
    void _mLoad();
    bool _mSave();

    int m_type = intType;
    bool m_editFocus = false;
    int m_intValue = 1;
    double m_floatValue = 1.0;
    QLineEdit* m_valueEdit = nullptr;
    CBmpButton* m_button = nullptr;
};
