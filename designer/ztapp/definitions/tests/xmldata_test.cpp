/*
 * Checks the number readers XmlAtoi and XmlAtof, then the rule by which a child element yields a
 * number or an expression. TextData turns a literal document into a loaded reader by way of a
 * temporary file, which its destructor removes. Both tests run tables of cases and print the text
 * or name of a failing row.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xmldata.h"

namespace fs = std::filesystem;

namespace {

// A reader over a document given as text (written to a temporary file and loaded).
class TextData : public CXMLData {
public:
    explicit TextData(const std::string& xml)
    {
        m_file = fs::temp_directory_path() / ("zt_xmldata_" + std::to_string(::getpid()) + ".xml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before mLoad opens it.
        std::ofstream(m_file) << xml;
        loaded = mLoad(m_file.string());
    }
    ~TextData() override { fs::remove(m_file); }
    XmlNode Node(const char* xpath) const { return mSelectNode(xpath); }
    bool loaded = false;

private:
    fs::path m_file;
};

}  // namespace

TEST(XmlData, AtoiAndAtofFollowTheCLibrary)
{
    // The integer reader stops where the double reader goes on: "1e3" gives 1 and 1000. Integers
    // out of range are expected to clamp, so 99999999999 gives 2147483647.
    struct {
        const char* text;
        int i;
        double d;
    } cases[] = {
        {"42", 42, 42},       {"  -7", -7, -7},      {"+3x", 3, 3},  {"1.9", 1, 1.9},   {"abc", 0, 0},
        {"", 0, 0},           {"\t12 5", 12, 12},    {"1e3", 1, 1000}, {"-0.25", 0, -0.25},
        {"99999999999", 2147483647, 99999999999.0}, {"-99999999999", -2147483647 - 1, -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlAtoi(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(XmlAtof(c.text), c.d) << c.text;
    }
}

TEST(XmlData, NumberOrExpressionRule)
{
    TextData d("<root><g><count>3</count><countx>n+1</countx><sizex>env.tickSize*2</sizex>"
               "<gain>-1.5</gain><bad>x</bad></g></root>");
    ASSERT_TRUE(d.loaded);
    XmlNode g = d.Node("root/g");
    struct {
        const char* name;
        bool found, isExpr;
        int value;
        const char* expr;
    } cases[] = {
        {"count", true, false, 3, ""},                      // plain number wins over countx
        {"size", true, true, 0, "env.tickSize*2"},
        {"gain", true, false, -1, ""},
        {"bad", true, false, 0, ""},
        {"missing", false, true, 99, "untouched"},
    };
    for (const auto& c : cases) {
        // The outputs start at values that show whether they were written: for "missing", 99 and
        // "untouched" must survive while isExpr must still turn false.
        bool isExpr = true;
        int value = 99;
        std::string expr = "untouched";
        EXPECT_EQ(d.mGetChildInt(g, c.name, &isExpr, &value, &expr), c.found) << c.name;
        EXPECT_EQ(isExpr, c.isExpr) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(expr, c.expr) << c.name;
    }
    double v = 0;
    EXPECT_TRUE(d.mGetChildDouble(g, "gain", nullptr, &v, nullptr));   // outputs may be omitted
    EXPECT_DOUBLE_EQ(v, -1.5);
    EXPECT_FALSE(d.mGetChildInt(XmlNode(), "count", nullptr, nullptr, nullptr));
}
