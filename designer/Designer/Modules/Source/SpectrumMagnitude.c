/* Spectrum Magnitude: Magnitudes of a full complex spectrum. */
#include "SpectrumMagnitude.h"

/* Copies tickSize floats from pin 0 to pin 1; the function cast lets a caller holding only a void
   pointer start the render. */
const QMX_ModuleClass QMX_SpectrumMagnitudeClass = { (QMX_RenderFunction)QMX_SpectrumMagnitude_Render, sizeof(QMX_SpectrumMagnitude) };

void QMX_SpectrumMagnitude_Render(QMX_SpectrumMagnitude *S)
{
    int i;
    const float *in = (const float *)S->instance.pins[0];
    float *out = (float *)S->instance.pins[1];
    for (i = 0; i < S->instance.tickSize; i++)
        out[i] = in[i];
}
