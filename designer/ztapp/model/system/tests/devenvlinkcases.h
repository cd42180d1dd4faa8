// The environment link's state table, run against the in-process environment and against the
// simulator program on the bus. Each case prepares the environment, then the three operations are
// asked in the order the symbol lookup asks them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/devenv/devenv.h"
#include "systemtestutil.h"

struct LinkStateCase {
    const char* state;           // a state preset of the environment, or "not-running" / "unknown-symbol"
    const char* expression;
    int sessionResult;           // GetSessionAndProcessor
    int fastStatus;              // FastEvaluateExpressionToLong
    long evaluateResultIfFailed; // mEvaluateExpressionToLong's value when it fails
    int evaluateStatus;
    const char* errorLine;       // the output window's line, "" for none
};

inline const LinkStateCase kLinkStateCases[] = {
    {"not-running", "&Layout1", 1, -1, -1, -1, ""},
    {"no-session", "&Layout1", 1, -1, 0, -1, ""},
    {"no-processor", "&Layout1", 1, -1, 0, -1, ""},
    {"unknown-symbol", "&Missing.iGain", 0, -1, 0, -1, "Symbol Lookup Error: identifier \"Missing\" is undefined"},
    {"good", "&Layout1.iSampleRate", 0, 0, 0, 0, ""},
};

// expected: the environment's own value of the expression in the good case.
inline void CheckLinkCase(const LinkStateCase& c, std::shared_ptr<zt::devenv::IEnvironment> env, std::int32_t expected)
{
    SCOPED_TRACE(c.state);
    ScopedServices svc;
    CSystemMgr sys;
    sys.mSetEnvironment(env);

    EXPECT_EQ(sys.GetSessionAndProcessor(), c.sessionResult);
    int status = 99;
    long fast = sys.FastEvaluateExpressionToLong(c.expression, &status);
    EXPECT_EQ(status, c.fastStatus);
    EXPECT_EQ(fast, c.fastStatus == 0 ? static_cast<long>(expected) : 0L);
    sys.mReleaseSessionAndProcessor();

    status = 99;
    long value = sys.mEvaluateExpressionToLong(c.expression, &status);
    EXPECT_EQ(status, c.evaluateStatus);
    EXPECT_EQ(value, c.evaluateStatus == 0 ? static_cast<long>(expected) : c.evaluateResultIfFailed);

    // The unknown symbol fails twice (the fast and the single lookup), each with one line.
    const size_t lines = *c.errorLine ? 2u : 0u;
    ASSERT_EQ(svc.output.Lines().size(), lines) << svc.output.Text();
    for (const auto& line : svc.output.Lines()) {
        EXPECT_EQ(line.text, c.errorLine);
        EXPECT_EQ(line.kind, CRWStatusWnd::kError);
    }
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_EQ(sys.mIsEnvironmentConnected(), std::string(c.state) != "not-running");
}
