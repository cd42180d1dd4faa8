/* Gain: Scales a mono signal by a gain. */
#ifndef QMX_GAIN_H
#define QMX_GAIN_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    float gain;
    int mute;
    float trim;
} QMX_Gain;

extern const QMX_ModuleClass QMX_GainClass;
void QMX_Gain_Render(QMX_Gain *S);

#endif /* QMX_GAIN_H */
