/* Mono to Stereo: Pans a mono signal into a stereo pair. */
#ifndef QMX_MONOTOSTEREO_H
#define QMX_MONOTOSTEREO_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    float pan;
} QMX_MonoToStereo;

extern const QMX_ModuleClass QMX_MonoToStereoClass;
void QMX_MonoToStereo_Render(QMX_MonoToStereo *S);

#endif /* QMX_MONOTOSTEREO_H */
