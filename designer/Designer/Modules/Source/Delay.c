/* Delay: Delays a mono signal by whole samples. */
#include "Delay.h"

const QMX_ModuleClass QMX_DelayClass = { (QMX_RenderFunction)QMX_Delay_Render, sizeof(QMX_Delay) };

void QMX_Delay_Render(QMX_Delay *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
