// Texts that come from stored files and module definitions: quoted lists, control types, colours,
// captions and the display formats of edit controls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/util/dlgfunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    char quote = static_cast<char>(data[0]);
    char sep = static_cast<char>(data[1]);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* c = text.c_str();

    // A list read back from its own line is read the same way every time after.
    ArgcArgv first, second, third;
    first.split(c, quote, sep, false);
    std::string line = first.join(0, quote, sep);
    second.split(line.c_str(), quote, sep, false);
    std::string again = second.join(0, quote, sep);
    third.split(again.c_str(), quote, sep, false);
    if (quote != '\0' && sep != '\0' && quote != sep && quote != '\r' && sep != '\r' && sep != '\n') {
        if (third.argc() != second.argc())
            std::abort();
        for (int i = 0; i < second.argc(); ++i)
            if (std::string(third.argv(i)) != second.argv(i))
                std::abort();
    }

    std::map<std::string, std::string> attributes;
    ParseCtrlType(c, attributes);
    ParseRGB(c);
    DDX_DoubleLoad(1.5, 3, c);
    DDX_IntOrHexLoad(31, c);
    DDX_IntOrHexSave(text, c);
    FitLabelText(c, size % 2 ? "dB" : nullptr, data[0] % 40,
                 [](const std::string& l) { return static_cast<int>(l.size()); });
    return 0;
}
