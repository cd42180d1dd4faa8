// The bounds grid, and a model's query of its children through it against a walk over every child.
#include "platform/diagram/boundsgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/diagram/diagram.h"

using namespace zt::diagram;

namespace {

std::vector<std::uint32_t> Found(const BoundsGrid& grid, const Rect& r)
{
    std::vector<std::uint32_t> keys;
    grid.Query(r, keys);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(BoundsGridTest, FindsTheRectanglesAQueryMeetsEachOnce)
{
    constexpr int C = BoundsGrid::kCellSize;
    BoundsGrid grid;
    grid.Insert(1, {10, 10, 60, 40});                // inside one cell
    grid.Insert(2, {C - 5, C - 5, C + 5, C + 5});    // across four cells
    grid.Insert(3, {-300, -20, -250, 20});           // left of and above the origin
    grid.Insert(4, {0, 500, 100 * C, 510});          // wider than the cells take: read by every query
    grid.Insert(5, {40, 40, 40, 90});                // no width: as Rect::Intersects sees it
    EXPECT_EQ(grid.Size(), 5u);

    struct Case {
        const char* what;
        Rect query;
        std::vector<std::uint32_t> keys;
    };
    const Case cases[] = {
        {"a point inside one box", {20, 20, 21, 21}, {1}},
        {"the box's right edge is outside", {60, 20, 61, 21}, {}},
        {"the last unit inside", {59, 39, 60, 40}, {1}},
        {"a box in four cells, once", {0, 0, 2 * C, 2 * C}, {1, 2, 5}},
        {"each corner cell of it", {C + 4, C + 4, C + 9, C + 9}, {2}},
        {"negative coordinates", {-260, -1, -240, 1}, {3}},
        {"a wide one far from the origin", {90 * C, 505, 90 * C + 1, 506}, {4}},
        {"beside the wide one", {90 * C, 510, 90 * C + 1, 511}, {}},
        {"strictly across the line without width", {39, 50, 41, 51}, {5}},
        {"along it, not across", {40, 50, 41, 51}, {}},
        {"empty space", {1000, 1000, 1100, 1100}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(grid, c.query), c.keys) << c.what;

    // Moved: out with its old rectangle, in with the new one.
    ASSERT_TRUE(grid.Remove(2, {C - 5, C - 5, C + 5, C + 5}));
    grid.Insert(2, {1000, 1000, 1010, 1010});
    EXPECT_EQ(Found(grid, {C + 4, C + 4, C + 9, C + 9}), std::vector<std::uint32_t>{});
    EXPECT_EQ(Found(grid, {1000, 1000, 1100, 1100}), std::vector<std::uint32_t>{2});
    // Removed: the wide one and the one without width too; a rectangle it does not hold is not removed.
    EXPECT_FALSE(grid.Remove(1, {10, 10, 60, 41}));
    EXPECT_TRUE(grid.Remove(4, {0, 500, 100 * C, 510}));
    EXPECT_TRUE(grid.Remove(5, {40, 40, 40, 90}));
    EXPECT_FALSE(grid.Remove(5, {40, 40, 40, 90}));
    EXPECT_EQ(Found(grid, {0, 0, 2 * C, 2 * C}), std::vector<std::uint32_t>{1});
    EXPECT_EQ(Found(grid, {90 * C, 505, 90 * C + 1, 506}), std::vector<std::uint32_t>{});
    EXPECT_EQ(grid.Size(), 3u);
    grid.Clear();
    EXPECT_EQ(Found(grid, {-1000, -1000, 2000, 2000}), std::vector<std::uint32_t>{});
}

// A box of the kind a layout holds: a body, a label above it and two ports, on a symbol.
SymbolComponent* AddBox(Model& m, Point at)
{
    auto s = std::make_unique<SymbolComponent>();
    auto body = std::make_unique<TextComponent>();
    body->SetRect({0, 0, 72, 48});
    s->Add(std::move(body));
    for (int y : {12, 36}) {
        auto port = std::make_unique<PortComponent>();
        port->MoveTo({0, y});
        s->AddPort(std::move(port));
    }
    SymbolComponent* box = m.Add(std::move(s));
    box->AddLabel("Box", 1, {0, -14});
    box->MoveTo(at);
    return box;
}

std::vector<Component*> Walked(const Model& m, const Rect& r)
{
    std::vector<Component*> out;
    for (const auto& c : m.GetChildren())
        if (c->GetBounds().Intersects(r)) out.push_back(c.get());
    return out;
}

// Every way a child's bounds change, done at random to a model that keeps its grid, each followed by
// queries that must find what a walk over every child finds, in the same order.
TEST(BoundsGridTest, AModelsQueryFindsWhatAWalkFinds)
{
    std::mt19937 rng(65);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Model m;
    std::vector<SymbolComponent*> boxes;
    std::vector<LinkComponent*> links;
    for (int i = 0; i < 60; ++i) boxes.push_back(AddBox(m, {pick(-500, 3000), pick(-500, 3000)}));
    auto text = std::make_unique<TextComponent>();
    text->SetRect({100, 100, 160, 120});
    TextComponent* note = m.Add(std::move(text));
    auto linkBetween = [&](SymbolComponent* a, SymbolComponent* b) {
        auto* l = m.Add(std::make_unique<LinkComponent>());
        l->ConnectEnd(LinkEnd::source, a->GetPorts().back());
        l->ConnectEnd(LinkEnd::target, b->GetPorts().front());
        links.push_back(l);
    };
    for (int i = 0; i + 1 < 60; i += 2) linkBetween(boxes[i], boxes[i + 1]);

    int checked = 0;
    auto check = [&](const char* step) {
        for (int q = 0; q < 25; ++q) {
            const int x = pick(-700, 3300), y = pick(-700, 3300);
            const int w = q % 5 == 0 ? pick(1, 2000) : pick(1, 20), h = q % 5 == 0 ? pick(1, 2000) : pick(1, 20);
            const Rect r{x, y, x + w, y + h};
            ASSERT_EQ(m.ComponentsIn(r), Walked(m, r)) << step << " at " << x << "," << y << " " << w << "x" << h;
            ++checked;
        }
    };
    check("as built");
    for (int step = 0; step < 400; ++step) {
        SymbolComponent* box = boxes[static_cast<std::size_t>(pick(0, static_cast<int>(boxes.size()) - 1))];
        switch (pick(0, 9)) {
        case 0:   // a box moved: its links follow
            box->MoveTo({pick(-500, 3000), pick(-500, 3000)});
            check("a box moved");
            break;
        case 1:   // a port moved inside its box
            box->GetPorts().front()->MoveTo({pick(-40, 120), pick(-40, 90)});
            check("a port moved");
            break;
        case 2: {   // the body resized
            auto* body = static_cast<TextComponent*>(box->GetChild(0));
            body->SetSize({pick(0, 300), pick(0, 200)});
            check("a body resized");
            break;
        }
        case 3:   // a child added to a box, then one taken out
            if (pick(0, 1)) box->AddLabel("More", pick(0, 8), {pick(-30, 30), pick(-30, 30)});
            else if (box->GetLabels().size() > 1) box->RemoveLabel(box->GetLabels().size() - 1);
            check("a label added or removed");
            break;
        case 4: {   // a new box, or one removed with its links
            if (pick(0, 1) || boxes.size() < 10) {
                boxes.push_back(AddBox(m, {pick(-500, 3000), pick(-500, 3000)}));
            } else {
                auto it = std::find(boxes.begin(), boxes.end(), box);
                boxes.erase(it);
                m.RemoveChild(box);
            }
            check("a box added or removed");
            break;
        }
        case 5:   // a wire's bend
            if (!links.empty()) {
                LinkComponent* l = links[static_cast<std::size_t>(pick(0, static_cast<int>(links.size()) - 1))];
                l->AddBendPoint({pick(-500, 3000), pick(-500, 3000)});
            }
            check("a bend added");
            break;
        case 6:   // a free text box moved and resized
            note->SetRect({pick(-500, 3000), pick(-500, 3000), pick(-500, 3000), pick(-500, 3000)});
            check("a text box set");
            break;
        case 7: {   // a shape of a box
            auto shape = std::make_unique<PolygonComponent>();
            shape->SetVertices({{0, 0}, {pick(-200, 200), pick(-200, 200)}, {pick(-200, 200), 0}});
            PolygonComponent* p = box->Add(std::move(shape));
            p->AddVertex({pick(-300, 300), pick(-300, 300)});
            check("a shape added");
            break;
        }
        case 8:   // a new wire
            linkBetween(box, boxes[static_cast<std::size_t>(pick(0, static_cast<int>(boxes.size()) - 1))]);
            check("a wire added");
            break;
        case 9:   // a box taken out of the model and put back (last in tree order now)
            m.Add(m.RemoveChild(box));
            check("a box put back");
            break;
        }
    }
    EXPECT_EQ(checked, 25 * 401);

    // A load replaces every child; the grid is made again from what was read.
    std::vector<std::uint8_t> saved;
    {
        zt::archive::CArchive out(zt::archive::CArchive::store);
        m.Serialize(out);
        ASSERT_FALSE(out.IsFailed()) << out.GetErrorText();
        saved = out.Buffer();
    }
    Model loaded;
    {
        zt::archive::CArchive in(zt::archive::CArchive::load, saved);
        (void)loaded.ComponentsIn({0, 0, 10, 10});   // a grid kept before the load
        loaded.Serialize(in);
        ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
    }
    for (int q = 0; q < 200; ++q) {
        const int x = pick(-700, 3300), y = pick(-700, 3300);
        const Rect r{x, y, x + pick(1, 40), y + pick(1, 40)};
        ASSERT_EQ(loaded.ComponentsIn(r), Walked(loaded, r));
    }
    loaded.RemoveAllChildren();
    EXPECT_TRUE(loaded.ComponentsIn({-1000, -1000, 4000, 4000}).empty());
    AddBox(loaded, {10, 10});
    EXPECT_EQ(loaded.ComponentsIn({20, 20, 21, 21}).size(), 1u);
}

}  // namespace
