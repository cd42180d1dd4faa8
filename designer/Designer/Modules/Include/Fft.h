/* FFT: Transforms a mono signal into its half spectrum and magnitudes. */
#ifndef QMX_FFT_H
#define QMX_FFT_H

#include "QMX_Framework.h"

typedef struct {
    int hop;
    short scale;
    fract32 mix;
    fract16* bandGains;
    short* offsets;
} QMX_FftState;

typedef struct {
    QMX_ModuleInstance instance;
    float* window;
    void* state;
    void* twiddles;
    void* bins;
} QMX_Fft;

extern const QMX_ModuleClass QMX_FftClass;
void QMX_Fft_Render(QMX_Fft *S);

#endif /* QMX_FFT_H */
