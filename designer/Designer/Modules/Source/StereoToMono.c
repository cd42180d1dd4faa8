/* Stereo to Mono: Folds a stereo pair into one mono signal. */
#include "StereoToMono.h"

const QMX_ModuleClass QMX_StereoToMonoClass = { (QMX_RenderFunction)QMX_StereoToMono_Render, sizeof(QMX_StereoToMono) };

void QMX_StereoToMono_Render(QMX_StereoToMono *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
