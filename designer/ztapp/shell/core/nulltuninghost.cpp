/*
 * Answers tuning requests with no tuning library behind them: loading shows a message and fails,
 * and the polls and module selection fail with one shared code, written only when the caller
 * passes an error pointer.
 */
#include "ztapp/shell/core/nulltuninghost.h"

#include "ztapp/definitions/ztutility.h"

namespace {
// The library's "link not open" code: polling stops at the first tick.
constexpr ULONG kNotOpen = 260;
}  // namespace

bool CNullTuningHost::mLoadTuningDLL()
{
    AppMessageBox("Unable to load the tuning DLL. Tuning feature will not be available.", MB_OK);
    return false;
}

bool CNullTuningHost::mPollMasterFlags(int*, ULONG* error)
{
    if (error)
        *error = kNotOpen;
    return false;
}

bool CNullTuningHost::mPollLayout(ZtLayoutPoll*, ULONG* error)
{
    if (error)
        *error = kNotOpen;
    return false;
}

bool CNullTuningHost::mSelectProfiledModule(ULONG, ULONG* error)
{
    if (error)
        *error = kNotOpen;
    return false;
}
