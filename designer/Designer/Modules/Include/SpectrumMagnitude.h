/* Spectrum Magnitude: Magnitudes of a full complex spectrum. */
#ifndef QMX_SPECTRUMMAGNITUDE_H
#define QMX_SPECTRUMMAGNITUDE_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    int numBands;
} QMX_SpectrumMagnitude;

extern const QMX_ModuleClass QMX_SpectrumMagnitudeClass;
void QMX_SpectrumMagnitude_Render(QMX_SpectrumMagnitude *S);

#endif /* QMX_SPECTRUMMAGNITUDE_H */
