/* Gain: Scales a mono signal by a gain. */
#include "Gain.h"

const QMX_ModuleClass QMX_GainClass = { (QMX_RenderFunction)QMX_Gain_Render, sizeof(QMX_Gain) };

void QMX_Gain_Render(QMX_Gain *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
