/* Inverse FFT: Transforms a half spectrum back into a mono signal. */
#ifndef QMX_IFFT_H
#define QMX_IFFT_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    float gain;
} QMX_Ifft;

extern const QMX_ModuleClass QMX_IfftClass;
void QMX_Ifft_Render(QMX_Ifft *S);

#endif /* QMX_IFFT_H */
