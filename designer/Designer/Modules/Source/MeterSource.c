/* Meter Source: Measures level and peaks of a mono signal. */
#include "MeterSource.h"

const QMX_ModuleClass QMX_MeterSourceClass = { (QMX_RenderFunction)QMX_MeterSource_Render, sizeof(QMX_MeterSource) };

void QMX_MeterSource_Render(QMX_MeterSource *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
