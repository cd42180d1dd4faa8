// Compiles and runs arbitrary text as a module expression against a small host, and feeds the same
// bytes to the number readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/expr/mxe.h"

namespace {

struct Array {
    int type;
    std::vector<double> values;
};

Array g_ints{MXE_INT_ARRAY, {4, 1, 9}};
Array g_reals{MXE_REAL_ARRAY, {0.5, -3.5}};
Array g_strings{MXE_STRING_ARRAY, {0, 1}};
Array g_empty{MXE_REAL_ARRAY, {}};

int Lookup(const char* name, MxeValue* out, void*)
{
    switch (name[0]) {
    case 'i': out->type = MXE_INT; out->v.i = -2147483647 - 1; return 0;
    case 'r': out->type = MXE_REAL; out->v.r = 2.5; return 0;
    case 's': out->type = MXE_STRING; out->v.s = "text"; return 0;
    case 'a': out->type = MXE_INT_ARRAY; out->v.handle = &g_ints; return 0;
    case 'b': out->type = MXE_REAL_ARRAY; out->v.handle = &g_reals; return 0;
    case 'c': out->type = MXE_STRING_ARRAY; out->v.handle = &g_strings; return 0;
    case 'e': out->type = MXE_REAL_ARRAY; out->v.handle = &g_empty; return 0;
    case 'z': out->type = 99; return 0;   // a host answer of no known type
    default: return -1;
    }
}

int Element(void* handle, int index, MxeValue* out, void*)
{
    auto* a = static_cast<Array*>(handle);
    if (index < 0 || static_cast<size_t>(index) >= a->values.size())
        return -298;
    if (a->type == MXE_STRING_ARRAY) {
        out->type = MXE_STRING;
        out->v.s = index == 0 ? "x" : "";
    } else if (a->type == MXE_INT_ARRAY) {
        out->type = MXE_INT;
        out->v.i = static_cast<int>(a->values[index]);
    } else {
        out->type = MXE_REAL;
        out->v.r = a->values[index];
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static CRWStatusWnd output;
    g_pOutputWnd = &output;
    std::string text(reinterpret_cast<const char*>(data), size);

    mxeParseInt(text.c_str());
    mxeParseHex(text.c_str());
    mxeParseReal(text.c_str());

    MxeProgram* prog = nullptr;
    int rc = mxeCompile("fuzz", text.c_str(), &prog, size % 2, 0);
    if (rc == 0) {
        MxeExpression expr{nullptr, text.c_str()};
        if (mxeBind(&expr, prog, nullptr) == 0) {
            for (int n = 0; mxeReferencedName(&expr, n) != nullptr; ++n) {
            }
            MxeValue out{};
            for (int run = 0; run < 2; ++run)
                mxeRun(&expr, "fuzz", &out, Lookup, Element);
            expr.machine->maxDepth = -1;   // once more through the step-by-step checked loop
            mxeRun(&expr, "fuzz", &out, Lookup, Element);
            mxeFreeMachine(&expr);
        }
    }
    mxeFreeProgram(prog);
    output.mClearMessages();
    return 0;
}
