/* Types every sample module shares with the audio framework. */
#ifndef QMX_FRAMEWORK_H
#define QMX_FRAMEWORK_H

typedef short fract16;
typedef int fract32;
typedef void (*QMX_RenderFunction)(void *instance);

typedef struct {
    QMX_RenderFunction render;
    unsigned int size;
} QMX_ModuleClass;

typedef struct {
    const QMX_ModuleClass *moduleClass;
    void **pins;
    int tickSize;
    int status;
} QMX_ModuleInstance;

#endif /* QMX_FRAMEWORK_H */
