// Building instances from definition files or texts, kept apart from the pin classes' header.
#include <memory>

#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

// Builds a new symbol from a definition read from the text if one is given, otherwise from the
// path; ReinitInstance applies a text to an existing symbol instead. Only a failed load fills
// error: when mCreateFromXML returns anything but 1, the result is null and error stays untouched.
std::unique_ptr<CZtBaseSymbol> BuildInstance(const std::string& path, const std::string* text, std::string* error)
{
    CXMLModule def(false);
    bool loaded = text ? def.mLoadText(*text, path) : def.mLoad(path);
    if (!loaded) {
        if (error)
            *error = "cannot load " + path;
        return nullptr;
    }
    auto s = std::make_unique<CZtBaseSymbol>();
    if (s->mCreateFromXML(def, path) != 1)
        return nullptr;
    return s;
}

int ReinitInstance(CZtBaseSymbol& s, const std::string& path, const std::string& text)
{
    CXMLModule def(false);
    if (!def.mLoadText(text, path))
        return -1;
    return s.mReinitFromXML(def, path);
}
