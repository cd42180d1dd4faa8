// libFuzzer target: arbitrary bytes as a preset file; whatever was read is written and read again,
// which must give a complete parse of the same entries (an entry that sets nothing, neither a status
// nor a value, has no statement to be written in).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/services/outputwnd.h"
#include "ztapp/model/presets/presetmgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CRWStatusWnd output;
    g_pOutputWnd = &output;
    output.mClearMessages();
    CPresetMgr preset("fuzz", nullptr);
    preset.mLoadText(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = preset.mFormat();
    CPresetMgr back("fuzz", nullptr);
    int result = back.mLoadText(text);
    int entries = 0;
    for (int i = 0; i < preset.mGetModuleCount(); ++i) {
        const CPresetModule* m = preset.mGetModule(i);
        entries += m->m_status != kPresetNoStatus || !m->m_values.empty();
    }
    if (result == -2 || result == -3 || back.mGetModuleCount() != entries) std::abort();
    return 0;
}
