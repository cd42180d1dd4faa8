/* Mono to Stereo: Pans a mono signal into a stereo pair. */
#include "MonoToStereo.h"

const QMX_ModuleClass QMX_MonoToStereoClass = { (QMX_RenderFunction)QMX_MonoToStereo_Render, sizeof(QMX_MonoToStereo) };

void QMX_MonoToStereo_Render(QMX_MonoToStereo *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
