// The command table against the automation interface's introspection file: every command calls
// the method of its dispatch id with the parameter types and reply types the program declares.
#include "invokezt/commandtable.h"

#include "platform/xml/xmldoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zt::invokezt {
namespace {

struct Declared {
    std::string name, in, out;
};

std::vector<Declared> DeclaredMethods()
{
    const char* src = std::getenv("ZT_SOURCE_DIR");
    const std::string path = std::string(src ? src : ".") + "/designer/ztapp/automation/org.zenthra.IZenthraDesigner_26.xml";
    xml::ParseError error;
    auto doc = xml::Document::Load(path, &error);
    EXPECT_TRUE(doc) << path << ": " << error.reason;
    std::vector<Declared> result;
    if (!doc) return result;
    std::vector<xml::Node> methods;
    doc->SelectAll("//interface[@name='org.zenthra.IZenthraDesigner_26']/method", methods);
    for (const xml::Node& m : methods) {
        Declared d{m.Attribute("name").value_or(""), "", ""};
        std::vector<xml::Node> args;
        doc->SelectAll("arg", args, m);
        for (const xml::Node& a : args)
            (a.Attribute("direction").value_or("in") == "in" ? d.in : d.out) += a.Attribute("type").value_or("?");
        result.push_back(d);
    }
    return result;
}

TEST(CommandTable, EveryCommandMatchesTheDeclaredMethodOfItsNumber)
{
    const std::vector<Declared> declared = DeclaredMethods();
    ASSERT_EQ(declared.size(), static_cast<std::size_t>(kCommandCount));
    for (int n = 1; n <= kCommandCount; ++n) {
        SCOPED_TRACE("command " + std::to_string(n));
        const Command* c = FindCommand(n);
        ASSERT_NE(c, nullptr);
        const Declared& d = declared[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(c->number, n);
        EXPECT_EQ(c->method, d.name);
        EXPECT_EQ(GetCommandName(n), d.name);
        EXPECT_EQ(c->InSignature(), d.in);
        EXPECT_EQ(c->OutSignature(), d.out);
        // The Octave argument count is the command number and one argument per in-parameter.
        EXPECT_EQ(static_cast<std::size_t>(c->nrhs), c->argCount + 1);
    }
}

TEST(CommandTable, NumbersOutsideTheTableHaveNoCommand)
{
    for (int n : {-3, 0, 56, 1000}) {
        EXPECT_EQ(FindCommand(n), nullptr);
        EXPECT_EQ(GetCommandName(n), "Unsupported function");
    }
}

}  // namespace
}  // namespace zt::invokezt
