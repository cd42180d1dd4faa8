// Entry points of libzt_tuning_spi.so.
#include "com/tuning/spi/spicomm.h"

#include <new>

extern "C" ZT_TUNING_EXPORT CZTTuningInterface* CreateTuningInterface()
{
    return new (std::nothrow) CZTTuningSPI;
}

extern "C" ZT_TUNING_EXPORT void DestroyTuningInterface(CZTTuningInterface* p)
{
    delete p;
}
