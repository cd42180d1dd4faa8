// The automation object's introspection as a running program or test server gives it, compared with
// the introspection file installed beside the program: the same methods with the same arguments in
// both interfaces, and nothing else served but the bus's standard interfaces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xml/xmldoc.h"
#include "ztapp/automation/automationreg.h"

namespace zt::bustest {

// The methods of an interface as "name(direction type name, ...)", in name order (the bus lists them
// so; the file keeps the dispatch order).
inline std::vector<std::string> Methods(const zt::xml::Document& doc, const std::string& interface)
{
    std::vector<std::string> out;
    std::vector<zt::xml::Node> methods, args;
    doc.SelectAll("/node/interface[@name='" + interface + "']/method", methods);
    for (const zt::xml::Node& m : methods) {
        std::string text = m.Attribute("name").value_or("") + "(";
        args.clear();
        doc.SelectAll("arg", args, m);
        for (const zt::xml::Node& a : args)
            text += a.Attribute("direction").value_or("in") + " " + a.Attribute("type").value_or("") + " " +
                    a.Attribute("name").value_or("") + ",";
        out.push_back(text + ")");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The running object's introspection text against the installed file.
inline void ExpectSameInterfaces(const std::string& running)
{
    zt::xml::ParseError error;
    auto live = zt::xml::Document::Parse(running, &error);
    ASSERT_TRUE(live) << error.reason;
    const char* bin = std::getenv("ZT_BIN_DIR");
    ASSERT_TRUE(bin);
    auto file = zt::xml::Document::Load(std::string(bin) + "/Designer/org.zenthra.IZenthraDesigner_26.xml", &error);
    ASSERT_TRUE(file) << error.reason;
    for (const char* interface : {kZtAutomationInterface, "org.freedesktop.Application"}) {
        const std::vector<std::string> expected = Methods(*file, interface);
        EXPECT_EQ(Methods(*live, interface), expected) << interface;
        EXPECT_FALSE(expected.empty());
    }
    EXPECT_EQ(Methods(*file, kZtAutomationInterface).size(), 55u);
    std::vector<zt::xml::Node> interfaces;
    live->SelectAll("/node/interface", interfaces);
    for (const zt::xml::Node& i : interfaces) {
        const std::string name = i.Attribute("name").value_or("");
        EXPECT_TRUE(name == kZtAutomationInterface || name == "org.freedesktop.Application" ||
                    name.rfind("org.freedesktop.DBus.", 0) == 0)
            << name;
    }
}

}  // namespace zt::bustest
