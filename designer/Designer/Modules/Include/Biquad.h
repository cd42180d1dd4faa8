/* Biquad: Second-order IIR filter section. */
#ifndef QMX_BIQUAD_H
#define QMX_BIQUAD_H

#include "QMX_Framework.h"

/* instance comes first, so a pointer to the whole struct is also a pointer to its
   QMX_ModuleInstance. */
typedef struct {
    QMX_ModuleInstance instance;
    float freq;
    fract32* coeffs;
    int update;
    void* state;
} QMX_Biquad;

extern const QMX_ModuleClass QMX_BiquadClass;
void QMX_Biquad_Render(QMX_Biquad *S);

#endif /* QMX_BIQUAD_H */
