/*
 * Holds the decisions behind the layout size and module properties dialogs as functions without
 * windows or state, plus the packing of a dragged module's name and path into bytes. Typed text
 * and key presses come in and a verdict or a corrected value goes out, which the caller shows with
 * the message texts defined here. For the count editor, the key is judged first and the character
 * it produces is judged apart, so the two functions must agree on who commits.
 */
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"

#include <algorithm>
#include <cctype>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

using zt::diagram::Rect;

const char* const kZtPagesRangeText = "Please enter an integer between 1 and 20.";
const char* const kZtClipModulesText =
    "The page size selected would clip modules\nin the layout, please select a new size";
const char* const kZtClipPinsText = "The page size selected would clip the IO ports\nin the layout, please select a new size";
const char* const kZtBadNameText = "Not a valid C variable name";
const char* const kZtNameInUseText = "Instance name already in use, please choose another";
const char* const kZtModuleMimeType = "application/x-zenthra-module";
const char* const kZtLayoutMimeType = "application/x-zenthra-layout-components";

// ---- layout size ---------------------------------------------------------------------------------

ZtPages ZtPagesOf(int width, int height)
{
    // A layout 2500 wide gives 2500 / 1100 = 2 pages across, and one narrower than a page still
    // counts as 1.
    return {std::max(1, width / kZtPageWidth), std::max(1, height / kZtPageHeight)};
}

int ZtParsePageCount(const std::string& text)
{
    const std::string t = zt::TrimBlanks(text);
    // The limit of four characters keeps std::stoi far from overflow, which it would report by
    // throwing.
    if (t.empty() || t.size() > 4 || !IsIntegerText(t.c_str()))
        return -1;
    const int n = std::stoi(t);
    return n >= kZtMinPages && n <= kZtMaxPages ? n : -1;
}

ZtLayoutSizeCheck ZtCheckLayoutSize(const CZtModel& model, int across, int down)
{
    const int width = across * kZtPageWidth, height = down * kZtPageHeight;
    Rect modules;
    // Ids that no longer resolve are passed over, so the union covers the modules that are really
    // there.
    for (std::int32_t id : model.m_moduleIds)
        if (const auto* c = model.FindById(id))
            modules = modules.Union(c->GetBounds());
    // Touching the edge is allowed: a module whose right is 1100 still fits one page across.
    // Modules are tested before pins, so clipsModules wins when both would be cut.
    if (!modules.IsEmpty() && (modules.right > width || modules.bottom > height))
        return ZtLayoutSizeCheck::clipsModules;
    Rect pins;
    for (const auto* list : {&model.m_inputPinIds, &model.m_outputPinIds})
        for (std::int32_t id : *list)
            if (const auto* c = model.FindById(id))
                pins = pins.Union(c->GetBounds());
    if (!pins.IsEmpty() && pins.bottom > height)
        return ZtLayoutSizeCheck::clipsPins;
    return ZtLayoutSizeCheck::ok;
}

// ---- module properties -------------------------------------------------------------------------

const char* ZtPinGroupTypeName(int type)
{
    static const char* const names[] = {"mono", "stereo", "control", "real", "complex", "1/2 real", "1/2 complex"};
    return type >= 0 && type < 7 ? names[type] : "";
}

std::vector<ZtPinGroupRow> ZtPinGroupRows(CZtBaseSymbol& instance, int toolMode)
{
    std::vector<ZtPinGroupRow> rows;
    for (bool input : {true, false}) {
        const std::vector<IOgroup>& groups = input ? instance.m_inputGroups : instance.m_outputGroups;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const IOgroup& g = groups[i];
            ZtPinGroupRow r;
            r.input = input;
            // The index starts at 0 again for the outputs, so a row is identified by input and
            // group together.
            r.group = static_cast<int>(i);
            r.name = g.mGetName();
            r.description = g.mGetDescription();
            r.type = ZtPinGroupTypeName(g.m_type);
            r.minCount = g.m_minCount;
            r.maxCount = g.m_maxCount;
            r.count = g.m_count;
            r.editable = g.m_minCount != g.m_maxCount && g.m_isVariable && !g.m_countIsExpression && toolMode == 1;
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

// Reads a leading number and ignores what follows it, so "12abc" counts as 12, then forces it into
// the range. With a range of 2 to 5, "7" gives 5 and an empty text gives 2.
int ZtClampCount(const std::string& text, int minCount, int maxCount)
{
    long long v = 0;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Stopping v at 2^31 after each digit keeps a long row of digits from overflowing it, since
    // ten times that still fits a long long.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), 1LL << 31);
    if (negative)
        v = -v;
    // std::clamp needs its lower bound not above the upper one; for a reversed range minCount
    // serves as both.
    return static_cast<int>(std::clamp<long long>(v, minCount, std::max(minCount, maxCount)));
}

namespace vk {
constexpr int Back = 8, Tab = 9, Clear = 12, Return = 13, Escape = 27, Space = 32, End = 35, Home = 36, Left = 37,
              Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46, Help = 47, F1 = 112, F4 = 115, F12 = 123;
}

// The order of the tests matters: Alt+Tab must leave before the navigation branch, where an
// unmatched combination ends in a beep.
ZtCountKey ZtCountEditorKey(int key, bool shift, bool ctrl, bool alt)
{
    const bool none = !shift && !ctrl && !alt;
    if (key == vk::Tab && alt)
        return ZtCountKey::platform;
    // Return (13) and Space (32) lie outside these ranges on purpose of the tests below: plain
    // Return ends as edit, and ZtCountEditorChar then judges its line break as a commit.
    const bool navigation = (key >= vk::Back && key <= vk::Clear) || (key >= vk::Escape && key <= vk::Help && key != vk::Space) ||
                            (key >= vk::F1 && key <= vk::F12);
    if (navigation) {
        // Alt+F4 or Ctrl+Escape goes to the platform; with both Ctrl and Alt held, the last
        // condition fails and the key beeps.
        if ((ctrl || alt) && !shift && (key == vk::Escape || key == vk::F4) && ctrl != alt)
            return ZtCountKey::platform;
        if (none && (key == vk::Tab || key == vk::Down))
            return ZtCountKey::commitDown;
        if ((shift && !ctrl && !alt && key == vk::Tab) || (none && key == vk::Up))
            return ZtCountKey::commitUp;
        if (none && key == vk::Escape)
            return ZtCountKey::cancel;
        if (key == vk::Insert)
            return ZtCountKey::edit;
        // Correcting the typed count: the editing keys reach the box.
        if (!ctrl && !alt &&
            (key == vk::Back || key == vk::Delete || key == vk::Left || key == vk::Right || key == vk::Home ||
             key == vk::End))
            return ZtCountKey::edit;
        return ZtCountKey::beep;
    }
    // Refuses the letter shortcuts of the edit box, so Ctrl+V cannot bring in text that the
    // character check has not seen.
    if ((ctrl || alt) && ((key >= 'A' && key <= 'Z') || key == vk::Return))
        return ZtCountKey::beep;
    return ZtCountKey::edit;
}

ZtCountChar ZtCountEditorChar(unsigned ch, bool shift)
{
    if ((ch >= '0' && ch <= '9') || ch == '-')
        return ZtCountChar::type;
    // Shift matters for line breaks alone: with it they pass on instead of committing.
    if (ch == '\r' || ch == '\n')
        return shift ? ZtCountChar::pass : ZtCountChar::commit;
    if (ch >= 32 && ch != 127)
        return ZtCountChar::beep;
    // What is left are control characters such as backspace, which the box needs for correcting.
    return ZtCountChar::pass;
}

ZtRename ZtCheckRename(const CZtModel* model, const CZtBaseSymbol* instance, const std::string& nameAtOpening,
                       const std::string& typed, std::string* name)
{
    const std::string t = zt::TrimBlanks(typed);
    // Written before any verdict, so the caller has the trimmed text even when the name is
    // refused.
    if (name)
        *name = t;
    // Tested before the identifier check, so closing the dialog without renaming never complains
    // about a name the instance already had.
    if (t == nameAtOpening)
        return ZtRename::unchanged;
    if (!IsValidCIdentifier(t.c_str()))
        return ZtRename::invalid;
    if (model)
        for (std::int32_t id : model->m_moduleIds) {
            auto* other = dynamic_cast<CZtBaseSymbol*>(model->FindById(id));
            // The instance itself is left out, otherwise going back to its present name after
            // another change would count as in use.
            if (other && other != instance && other->mGetInstanceName() == t)
                return ZtRename::inUse;
        }
    return ZtRename::ok;
}

// ---- drag data -------------------------------------------------------------------------------------

std::vector<std::uint8_t> ZtEncodeModuleDrag(const std::string& moduleName, const std::string& definitionPath)
{
    const std::string text = moduleName + "\n" + definitionPath;
    return {text.begin(), text.end()};
}

bool ZtDecodeModuleDrag(const std::vector<std::uint8_t>& data, std::string* moduleName, std::string* definitionPath)
{
    const std::string text(data.begin(), data.end());
    const std::size_t nl = text.find('\n');
    // A missing '\r' gives npos, which is never below nl, so this refuses a carriage return within
    // the name but allows one in the path.
    if (nl == std::string::npos || nl == 0 || text.find('\r') < nl || text.find('\0') != std::string::npos)
        return false;
    if (moduleName)
        *moduleName = text.substr(0, nl);
    if (definitionPath)
        *definitionPath = text.substr(nl + 1);
    // The outputs are written only once the data has passed, and the path may be empty.
    return true;
}
