// What the main frame asks of the tuning host beyond the model's ITuningHost: opening the link after a
// load, the two status polls and the module profiling select of its 250 ms status step, interrupt-level
// profiling, the peak reset of the status bar, the release of the automation object and the shutdown of
// the link and library at exit. The application object installs one host that implements both
// interfaces; the tuning error codes are those of the tuning library (257 timeout, 264 busy, ...).
#pragma once

#include "platform/services/wintypes.h"

// One reading of the layout's status block.
struct ZtLayoutPoll {
    double load = 0.0;         // processor load, 0..1
    double peak = 0.0;         // peak processor load, 0..1
    int sampleRate = 0;        // measured sample rate in Hz
    double moduleLoad = 0.0;   // load of the module being profiled, 0..1
    double modulePeak = 0.0;
    int words[6] = {};         // the raw status block
};

class ITuningControl {
public:
    virtual ~ITuningControl() = default;

    // Opens the link unless it is open (port 1; address unit 1 on the byte-addressed family, else 4).
    virtual void mOpenTuningLink(ULONG port, ULONG addressUnit) = 0;
    // The framework flag word. False with the tuning error code on failure.
    virtual bool mPollMasterFlags(int* flags, ULONG* error) = 0;
    // Loads, sample rate and the status block. False with the tuning error code on failure.
    virtual bool mPollLayout(ZtLayoutPoll* poll, ULONG* error) = 0;
    // Tells the DSP which module instance to profile (0 ends profiling).
    virtual bool mSelectProfiledModule(ULONG moduleAddress, ULONG* error) = 0;
    virtual bool mProfileInterruptLevel(ULONG cycleBudget, ULONG* result) = 0;
    // Writes 0 to the DSP's peak-cycles variable; false without a link.
    virtual bool mResetProfilePeak() = 0;
    // Detaches and releases the automation object (its demand-render buffers are the host's).
    virtual void mReleaseAutomationObject() = 0;
    // Program exit: closes the link, deletes the buffers and packets, destroys the tuning object and
    // frees the library.
    virtual void mShutdown() = 0;
};

// The tuning error codes the status step retries at its next tick.
constexpr ULONG ZT_TUNING_ERROR_TIMEOUT = 257;
constexpr ULONG ZT_TUNING_ERROR_BUSY = 264;
