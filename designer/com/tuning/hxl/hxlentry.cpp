// Entry points of libzt_tuning_hxl.so.
#include "com/tuning/hxl/hxlcomm.h"

#include <new>

extern "C" ZT_TUNING_EXPORT CZTTuningInterface* CreateTuningInterface()
{
    return new (std::nothrow) CZTTuningHXL;
}

extern "C" ZT_TUNING_EXPORT void DestroyTuningInterface(CZTTuningInterface* p)
{
    delete p;
}
