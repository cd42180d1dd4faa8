/*
 * Declares an audio module that embeds its submodules by value, so a single instance holds all
 * their state.
 */
#ifndef _QMX_All_Pins_
#define _QMX_All_Pins_

#include "AudioProcessing.h"

#include "Gain.h"
#include "Mixer.h"
#include "StereoToMono.h"
#include "MonoToStereo.h"

typedef struct {
    QMX_Module b;
    QMX_Gain g1;
    QMX_Mixer mx;
    QMX_StereoToMono s2m;
    QMX_MonoToStereo m2s;
    QMX_Gain g2;
    QMX_Signal *pZeroBuffer;
} QMX_All_Pins;

extern const QMX_ModuleClass QMXClassAll_Pins;

/* Because of restrict, signals written here must not overlap the instance. */
void QMX_All_Pins_Render(QMX_All_Pins * restrict p, QMX_Signal * restrict * buffers, int tickSize);
#endif
