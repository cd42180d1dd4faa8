// The data-channel library's own code (not the shared object) handed to the tuning host as if it were
// "Designer/libzt_tuning_hxl.so", for tests that run the tuning road in one process.
#pragma once

#include <string>

#include "com/tuning/hxl/hxlcomm.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace zt::roadtest {

inline CZTTuningInterface* CreateInprocTuning() { return new CZTTuningHXL; }
inline void DestroyInprocTuning(CZTTuningInterface* p) { delete p; }
// An interface of another class makes the cast null and counts as not lost.
inline int InprocLinkLost(CZTTuningInterface* p)
{
    auto* tuning = dynamic_cast<CZTTuningHXL*>(p);
    return tuning && static_cast<CHXLComm*>(tuning->mGetComm())->mIsLost() ? 1 : 0;
}
inline int InprocProbeLink() { return CZTTuningHXL::mProbeEnvironment() ? 1 : 0; }

class InprocLoader : public ITuningLibraryLoader {
public:
    // Matches the end of the path, so the folder above Designer does not matter. The size test
    // comes first because the subtraction would wrap on a shorter path. The loader itself serves
    // as the non-null handle.
    void* mLoad(const std::string& path) override
    {
        const std::string name = "/Designer/libzt_tuning_hxl.so";
        return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 ? this
                                                                                                            : nullptr;
    }
    // The handle is not looked at, and an unknown name gives null. The casts only carry the
    // function pointers through void*; the caller must cast each back to its exact signature.
    void* mSymbol(void*, const char* name) override
    {
        if (std::string(name) == "CreateTuningInterface")
            return reinterpret_cast<void*>(&CreateInprocTuning);
        if (std::string(name) == "DestroyTuningInterface")
            return reinterpret_cast<void*>(&DestroyInprocTuning);
        if (std::string(name) == "ZtTuningLinkLost")
            return reinterpret_cast<void*>(&InprocLinkLost);
        if (std::string(name) == "ZtTuningProbeLink")
            return reinterpret_cast<void*>(&InprocProbeLink);
        return nullptr;
    }
    // Nothing was loaded and the handle is this object, so there is nothing to release.
    void mFree(void*) override {}
};

}  // namespace zt::roadtest
