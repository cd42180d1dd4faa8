// libFuzzer target: the variable declarations of a module definition (meta, render and array
// variables, structs and arrays behind pointers) read as a new instance reads them, then the code
// pieces of what was read, and each variable's layout record: what a definition makes must store
// and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/modulevar_roundtrip.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

struct Owned {
    CModuleVariableList list;
    ~Owned()
    {
        for (CModuleVariable* v : list)
            delete v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CXMLModule def(false);
    if (!def.mLoadText(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent/XML/fuzz.xml"))
        return 0;
    Owned arrays, variables;
    def.mReadInstanceVariables(arrays.list, variables.list);

    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink)
        return 0;
    for (Owned* owned : {&arrays, &variables}) {
        for (CModuleVariable* v : owned->list) {
            CheckRecordRoundTrip(v);
            v->m_modified = true;
            v->mWriteInitializer(sink);
            v->mWriteAuxDefinition(sink);
            v->mWriteExternDeclaration(sink);
            int words = 0;
            v->mWritePointerSettings(sink, &words);
            if (!v->m_members.empty())
                WriteStructuredSettingRuns(sink, v->m_members, "S", 0, &words);
        }
    }
    std::fclose(sink);
    return 0;
}
