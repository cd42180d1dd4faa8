// The routed run list, executed over modelled memory, on random layouts with cycles.
#include <gtest/gtest.h>

#include "routertestgraph.h"

TEST(RouterOracle, RandomLayoutsWithCyclesRunCorrectly) {
    int routed = 0, withFeedback = 0, withCopies = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        TestGraph g;
        BuildRandomGraph(g, rng);
        ASSERT_EQ(g.Route(), 0) << "seed " << seed;
        ++routed;
        withFeedback += g_staticBufferCount > 0;
        withCopies += g_copyCount > 0;
        std::string fault = RunRouterOracle(g);
        ASSERT_EQ(fault, "") << "seed " << seed;
        // A graph that hands out its nodes whole is routed the same.
        std::vector<std::vector<int32_t>> pins;
        auto pinMap = [](const RoutingRecord* r) {
            return r ? std::vector<int32_t>(r->pins, r->pins + r->slotCount) : std::vector<int32_t>();
        };
        for (const TestNode& n : g.nodes) pins.push_back(pinMap(n.record));
        std::mt19937 again(seed);
        TestGraph whole;
        whole.views = true;
        BuildRandomGraph(whole, again);
        ASSERT_EQ(whole.Route(), 0) << "seed " << seed;
        for (size_t i = 0; i < whole.nodes.size(); ++i)
            ASSERT_EQ(pinMap(whole.nodes[i].record), pins[i]) << "seed " << seed << " node " << i;
    }
    // The random layouts do exercise cycles and copies.
    EXPECT_GT(withFeedback, 50);
    EXPECT_GT(withCopies, 50);
}

TEST(RouterOracle, RandomSubsystemLayoutsRunCorrectly) {
    // A subsystem's pins are modules of their own, so its layout has no layout pins.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        TestGraph g;
        g.subsystem = 1;
        BuildRandomGraph(g, rng, 0, 25);
        ASSERT_EQ(g.Route(), 0) << "seed " << seed;
        for (int m : g.modules)
            for (size_t s = 0; s < g.nodes[m].scratch.size(); ++s) ASSERT_EQ(g.Scratch(m, static_cast<int>(s)), SLOT_UNASSIGNED);
        ASSERT_EQ(RunRouterOracle(g), "") << "seed " << seed;
    }
}
