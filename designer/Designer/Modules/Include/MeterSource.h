/* Meter Source: Measures level and peaks of a mono signal. */
#ifndef QMX_METERSOURCE_H
#define QMX_METERSOURCE_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    float level;
    fract16 peak;
    short* bands;
    int clipCount;
    void* history;
} QMX_MeterSource;

extern const QMX_ModuleClass QMX_MeterSourceClass;
void QMX_MeterSource_Render(QMX_MeterSource *S);

#endif /* QMX_METERSOURCE_H */
