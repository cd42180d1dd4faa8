// libFuzzer target: system files of every version, the old body with its configuration blocks and
// decoders included. A file that loads must store and load again to the same settings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/system/systemmgr.h"

using zt::archive::CArchive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int modelToken;
    // Decoder parameters are module variables: keep their class registered.
    static const zt::archive::CRuntimeClass* variableClass = CModuleVariable::GetThisClass();
    (void)variableClass;
    FakeFrameServices frame;
    frame.activeModel = reinterpret_cast<CZtModel*>(&modelToken);
    IFrameServices* prev = g_pFrameServices;
    g_pFrameServices = &frame;

    CSystemMgr sys;
    CArchive ar(CArchive::load, std::vector<std::uint8_t>(data, data + size));
    if (SUCCEEDED(sys.Serialize(&ar))) {
        CArchive out(CArchive::store);
        if (FAILED(sys.Serialize(&out)))
            __builtin_trap();
        CSystemMgr back;
        back.mSetLayoutName(sys.mGetLayoutName());
        CArchive in(CArchive::load, out.Buffer());
        if (FAILED(back.Serialize(&in)) || back.mGetModulePaths() != sys.mGetModulePaths() ||
            back.mGetCompilerOptions() != sys.mGetCompilerOptions() || back.mGetFFTSize() != sys.mGetFFTSize() ||
            back.mGetTuningBufferSize() != sys.mGetTuningBufferSize())
            __builtin_trap();
    }
    g_pFrameServices = prev;
    return 0;
}
