// libFuzzer target: module variable records from a layout file, then the code pieces written from
// whatever loaded; a record that loads must store and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz/modulevar_roundtrip.h"
#include "ztapp/model/variables/modulevariable.h"

using zt::archive::CArchive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CArchive ar(CArchive::load, std::vector<std::uint8_t>(data, data + size));
    std::unique_ptr<CModuleVariable> v(ar.ReadObjectAs<CModuleVariable>());
    if (!v || ar.IsFailed())
        return 0;
    CheckRecordRoundTrip(v.get());

    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink)
        return 0;
    v->m_modified = true;
    v->mWriteInitializer(sink);
    v->mWriteAuxDefinition(sink);
    v->mWriteExternDeclaration(sink);
    int words = 0;
    v->mWritePointerSettings(sink, &words);
    CModuleVariableList list = {v.get()};
    for (CModuleVariable* m : v->m_members)
        list.push_back(m);
    WriteStructuredSettingRuns(sink, list, "S", 0, &words);
    std::fclose(sink);
    return 0;
}
