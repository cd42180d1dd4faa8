// The parameter controls: one module variable (or one element of a short array) on a label button, a
// value edit and a value widget (slider, knob, or for integers a spin button), with hidden minimum and
// maximum edits that the control properties dialog fills. Moving the widget maps its position to a value
// (linear or logarithmic), snaps it to the step, clamps it and writes it through the variable.
// CCtrlMinMax holds the design both share; CCtrlMinMaxFloat is the real-valued control and
// CCtrlMinMaxInt (ctrlminmaxint.h) the integer one.
#pragma once

#include "ztapp/tuning/inspectors/logic/parammapping.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"

class CCustomKnobCtrl;
class CCustomSliderCtrl;
class CEditPopup;
class CZtSpinButton;

class CCtrlMinMax : public CTuningCtrl {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 1600;
    enum { IDC_LABEL = 1101, IDC_VALUE = 1609, IDC_CLICK_AREA = 895, IDC_MIN = 1603, IDC_MAX = 1605,
           IDC_KNOB = 844, IDC_SLIDER = 1601, IDC_SPIN = 898 };

    CCtrlMinMax(QWidget* owner, bool integer);
    ~CCtrlMinMax() override;

    // A scalar variable; kind: the control-type word (may be empty); attributes: its key=value pairs.
    void mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes);
    // One element of an array; the array panel is the variable's control.
    void mInitArrayElement(CModuleVariable* v, int index, const char* kind, const ZtAttributes* attributes);

    // A value set elsewhere: shown (snapped, not clamped), nothing written.
    bool mShowValue(double v);
    // A value to write: clamped, snapped, written, shown.
    void mWriteValue(double v);
    void mEnable(bool enable) override;
    void mGetValues(double* value, double* minimum, double* maximum);
    void mSetElementIndex(const char* name, int index);
    void DestroyWindow() override;

    // ---- state for the panels and tests
    double mGetValue() const { return m_value; }
    double mGetMin() const { return m_min; }
    double mGetMax() const { return m_max; }
    const ZtParamSettings& mGetSettings() const { return m_s; }
    bool mIsArrayElement() const { return m_arrayElement; }
    int mGetElementIndex() const { return m_index; }
    bool mIsInteger() const { return m_integer; }
    int mGetWidgetKind() const { return m_s.widgetKind; }
    bool mIsEditing() const { return m_editing != 0; }
    CCustomKnobCtrl* mGetKnob() const { return m_knob; }
    CCustomSliderCtrl* mGetSlider() const { return m_slider; }
    CZtSpinButton* mGetSpin() const { return m_spin; }
    QLineEdit* mGetValueEdit() const { return m_valueEdit; }
    QLineEdit* mGetMinEdit() const { return m_minEdit; }
    QLineEdit* mGetMaxEdit() const { return m_maxEdit; }
    QLabel* mGetClickArea() const { return m_clickArea; }
    CEditPopup* mGetPopup() const { return m_popup; }
    // The automatic, fixed or explicit tick values the control draws (knob: positions 0..2700).
    std::vector<double> mTickValues() const;

    // Value edit, minimum and maximum: the steps the keyboard, the focus and the properties dialog run.
    bool mApplyEditValue();
    bool _mCommitMin();
    bool _mCommitMax();

protected:
    bool OnInitDialog() override;
    std::intptr_t DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l) override;
    bool PreTranslateMessage(QWidget* target, QEvent* e) override;
    void OnContextMenu(const QPoint& globalPos) override;
    QString mValueTipText(unsigned controlId) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void _mReadAttributes(const char* kind, const ZtAttributes* attributes);
    void _mApplyHeight();
    void _mApplyCompactLayout();
    void _mShowWidget();
    void OnScroll(std::uintptr_t w, std::intptr_t l);
    // Position (as reported) to value: writing or only showing.
    void _mFromPosition(int reported, bool write);
    void _mMoveWidgets();
    void _mLoadEdits();   // data exchange, loading
    bool _mSaveEdits();   // data exchange, saving; false when it failed (its message shown)
    void _mWriteCurrent();
    double _mVariableValue() const;
    double _mSnap(double v) const;
    double _mClampValue(double v) const;
    std::string _mFormatValue(double v, int precision) const;
    std::string _mFormatLimit(double v) const;
    void _mOpenPopup();
    bool _mLogarithmic() const { return m_s.mapping == 1; }

    bool m_integer;
    ZtParamSettings m_s;
    int m_editing = 0;
    CEditPopup* m_popup = nullptr;
    double m_value = 0.0, m_min = -100.0, m_max = 100.0;
    int m_index = -1;
    bool m_arrayElement = false;

    QLineEdit* m_valueEdit = nullptr;
    QLabel* m_clickArea = nullptr;
    QLineEdit* m_minEdit = nullptr;
    QLineEdit* m_maxEdit = nullptr;
    CCustomKnobCtrl* m_knob = nullptr;
    CCustomSliderCtrl* m_slider = nullptr;
    CZtSpinButton* m_spin = nullptr;
    QFont m_tickFont;
};

class CCtrlMinMaxFloat : public CCtrlMinMax {
    Q_OBJECT
public:
    explicit CCtrlMinMaxFloat(QWidget* owner = nullptr) : CCtrlMinMax(owner, false) {}
    const char* mGetControlClass() const override { return "CCtrlMinMaxFloat"; }
    bool mSetFloatValue(double v) override { return mSetValue(v); }
    bool mSetValue(double v) { return mShowValue(v); }
    void mSetValueAndWrite(double v) { mWriteValue(v); }
};
