/* Biquad: Second-order IIR filter section. */
#include "Biquad.h"

/* Copies tickSize floats from pin 0 to pin 1; the descriptor records the size of the whole
   QMX_Biquad. */
const QMX_ModuleClass QMX_BiquadClass = { (QMX_RenderFunction)QMX_Biquad_Render, sizeof(QMX_Biquad) };

void QMX_Biquad_Render(QMX_Biquad *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
