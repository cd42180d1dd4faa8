/* Stereo to Mono: Folds a stereo pair into one mono signal. */
#ifndef QMX_STEREOTOMONO_H
#define QMX_STEREOTOMONO_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    int mode;
} QMX_StereoToMono;

extern const QMX_ModuleClass QMX_StereoToMonoClass;
void QMX_StereoToMono_Render(QMX_StereoToMono *S);

#endif /* QMX_STEREOTOMONO_H */
