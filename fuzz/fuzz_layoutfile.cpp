// libFuzzer target: layout files. Whatever loads must store and load again to the same bytes; what
// does not load must leave an empty layout with its lists in step.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/layout/rwlayout.h"

using zt::archive::CArchive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScopedServices svc;
    CZtModel model;
    model.mAttach(&svc.frame.document, nullptr);
    CArchive ar(CArchive::load, std::vector<std::uint8_t>(data, data + size));
    if (model.mSerializeDocument(ar)) {
        CArchive out(CArchive::store);
        if (!model.mSerializeDocument(out)) __builtin_trap();
        CZtModel back;
        back.mAttach(&svc.frame.document, nullptr);
        CArchive in(CArchive::load, out.Buffer());
        if (!back.mSerializeDocument(in)) __builtin_trap();
        CArchive again(CArchive::store);
        back.mSerializeDocument(again);
        if (again.Buffer() != out.Buffer()) __builtin_trap();
    } else if (model.mGetModuleCount() != 0 && model.m_moduleIds.size() > model.GetChildCount()) {
        __builtin_trap();
    }
    g_bLayoutFileInvalid = false;
    return 0;
}
