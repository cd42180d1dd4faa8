// CCtrlMinMaxInt: the parameter control of integer variables and of the elements of integer arrays.
// Besides the slider and the knob it offers a spin button; values are snapped, rounded half away from
// zero and clamped; its edits read decimal or hexadecimal text.
#pragma once

#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"

class CCtrlMinMaxInt : public CCtrlMinMax {
    Q_OBJECT
public:
    explicit CCtrlMinMaxInt(QWidget* owner = nullptr) : CCtrlMinMax(owner, true) {}
    const char* mGetControlClass() const override { return "CCtrlMinMaxInt"; }
    bool mSetIntValue(int v) override { return mSetValue(v); }
    bool mSetValue(int v) { return mShowValue(v); }
    void mSetValueAndWrite(int v) { mWriteValue(v); }
};
