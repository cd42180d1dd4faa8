/* Mixer: Mixes a variable number of mono inputs. */
#ifndef QMX_MIXER_H
#define QMX_MIXER_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    int numInputs;
    int loudest;
    float* gains;
} QMX_Mixer;

extern const QMX_ModuleClass QMX_MixerClass;
void QMX_Mixer_Render(QMX_Mixer *S);

#endif /* QMX_MIXER_H */
