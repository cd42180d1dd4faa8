/* Delay: Delays a mono signal by whole samples. */
#ifndef QMX_DELAY_H
#define QMX_DELAY_H

#include "QMX_Framework.h"

typedef struct {
    QMX_ModuleInstance instance;
    int maxDelay;
    int delay;
    int* taps;
    void* line;
    void* readPtr;
    void* user;
} QMX_Delay;

extern const QMX_ModuleClass QMX_DelayClass;
void QMX_Delay_Render(QMX_Delay *S);

#endif /* QMX_DELAY_H */
