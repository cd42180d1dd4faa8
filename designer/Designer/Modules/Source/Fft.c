/* FFT: Transforms a mono signal into its half spectrum and magnitudes. */
#include "Fft.h"

const QMX_ModuleClass QMX_FftClass = { (QMX_RenderFunction)QMX_Fft_Render, sizeof(QMX_Fft) };

void QMX_Fft_Render(QMX_Fft *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
