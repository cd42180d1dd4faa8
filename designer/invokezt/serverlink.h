// What the bridge needs of the running program: a connector that finds (and, through D-Bus
// activation, starts) the program's automation object, and the link to that object on which the
// commands are called. The D-Bus implementation is in dbuslink.h; tests put fakes in their place.
#pragma once

#include "invokezt/commandtable.h"
#include "platform/services/wintypes.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zt::invokezt {

// Result codes the bridge itself gives when it cannot ask the program.
// The program could not be started because nothing registered its bus name (no activation file).
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// The program could not be started, or went away while it was being started.
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);
// The program that answered the earlier calls is gone: the call was not made.
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);

// One in-parameter of a method, by its D-Bus type: y, n, i, d, s, ad.
using InValue = std::variant<std::uint8_t, std::int16_t, std::int32_t, double, std::string, std::vector<double>>;
// One out value of a reply, by its D-Bus type: y, n, i, d, s, ad, as, an.
using OutBusValue = std::variant<std::uint8_t, std::int16_t, std::int32_t, double, std::string, std::vector<double>,
                                 std::vector<std::string>, std::vector<std::int16_t>>;

struct Reply {
    HRESULT hr = S_OK;
    std::vector<OutBusValue> outs;  // in the order of the command's out signature
};

// The call did not produce a reply of the expected form: an error reply, a time-out, a lost
// connection or a reply of other types.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IServerLink {
public:
    virtual ~IServerLink() = default;
    // Calls the command's method with the in-parameters in parameter order; throws LinkError.
    virtual Reply Call(const Command& command, const std::vector<InValue>& in) = 0;
    // Asked after a failed call: whether the program that this link reached is still there.
    virtual bool PeerPresent() = 0;
};

struct ConnectResult {
    enum class Status {
        Connected,     // link set
        Unreachable,   // the program could not be found or started; hr says why
        NoInterface,   // it answered but does not offer the automation interface
        Failed,        // the bus itself failed on the way
    };
    Status status = Status::Failed;
    HRESULT hr = E_FAIL;
    std::unique_ptr<IServerLink> link;
};

class IServerConnector {
public:
    virtual ~IServerConnector() = default;
    // Finds the program's automation object, starting the program when it is not running. Never throws.
    virtual ConnectResult Connect() = 0;
};

}  // namespace zt::invokezt
