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

extern "C" ZT_TUNING_EXPORT int ZtTuningLinkLost(CZTTuningInterface* p)
{
    auto* tuning = dynamic_cast<CZTTuningSPI*>(p);
    return tuning && static_cast<CSPIComm*>(tuning->mGetComm())->IsLost() ? 1 : 0;
}

extern "C" ZT_TUNING_EXPORT int ZtTuningProbeLink()
{
    return CZTTuningSPI::mProbeBridge() ? 1 : 0;
}

// The clock the reply deadline is measured on, for tests that load the library as the program does
// and must not depend on how fast the machine answers; null restores the steady clock.
extern "C" ZT_TUNING_EXPORT void ZtTuningSetClock(std::uint64_t (*clock)())
{
    CSPIComm::SetDefaultClock(clock);
}
