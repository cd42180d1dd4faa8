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

extern "C" ZT_TUNING_EXPORT int ZtTuningLinkLost(CZTTuningInterface* p)
{
    // The cast gives null for a null pointer or an object of another tuning class, and both answer
    // 0. The static_cast holds because CZTTuningHXL's constructor always supplies a CHXLComm.
    auto* tuning = dynamic_cast<CZTTuningHXL*>(p);
    return tuning && static_cast<CHXLComm*>(tuning->mGetComm())->mIsLost() ? 1 : 0;
}

extern "C" ZT_TUNING_EXPORT int ZtTuningProbeLink()
{
    return CZTTuningHXL::mProbeEnvironment() ? 1 : 0;
}
