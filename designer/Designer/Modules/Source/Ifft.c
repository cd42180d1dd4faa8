/* Inverse FFT: Transforms a half spectrum back into a mono signal. */
#include "Ifft.h"

const QMX_ModuleClass QMX_IfftClass = { (QMX_RenderFunction)QMX_Ifft_Render, sizeof(QMX_Ifft) };

void QMX_Ifft_Render(QMX_Ifft *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
