/* Mixer: Mixes a variable number of mono inputs. */
#include "Mixer.h"

const QMX_ModuleClass QMX_MixerClass = { (QMX_RenderFunction)QMX_Mixer_Render, sizeof(QMX_Mixer) };

void QMX_Mixer_Render(QMX_Mixer *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
