#include "invokezt/dbuslink.h"

#include "ztapp/automation/automationreg.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <utility>

namespace zt::invokezt {

namespace {

constexpr const char* kDbusName = "org.freedesktop.DBus";
constexpr const char* kDbusPath = "/org/freedesktop/DBus";
// A call waits for its answer as long as the program lives, however long it renders or writes: no
// time limit of its own (the bus library's default would give up after 25 s while the program goes
// on). A program that ends without answering is answered for by the bus daemon (NoReply); one being
// started, by the daemon's own start time limit.
constexpr std::uint64_t kNoTimeLimit = UINT64_MAX;

// The code printed when the program cannot be reached: not registered for activation, or it could
// not be started (or ended while starting).
HRESULT UnreachableCode(const sdbus::Error& e)
{
    if (e.getName() == "org.freedesktop.DBus.Error.ServiceUnknown") return REGDB_E_CLASSNOTREG;
    return CO_E_SERVER_EXEC_FAILURE;
}

template <typename T>
OutBusValue Read(sdbus::MethodReply& reply)
{
    T v{};
    reply >> v;
    return v;
}

class DbusLink final : public IServerLink {
public:
    DbusLink(std::unique_ptr<sdbus::IConnection> connection, std::string owner)
        : m_connection(std::move(connection)),
          m_bus(sdbus::createProxy(*m_connection, kDbusName, kDbusPath)),
          m_program(sdbus::createProxy(*m_connection, owner, kZtAutomationObjectPath)),
          m_owner(std::move(owner))
    {
    }

    Reply Call(const Command& command, const std::vector<InValue>& in) override
    {
        try {
            auto call = m_program->createMethodCall(kZtAutomationInterface, std::string(command.method));
            for (const InValue& v : in) std::visit([&](const auto& x) { call << x; }, v);
            auto reply = m_program->callMethod(call, kNoTimeLimit);
            Reply r;
            reply >> r.hr;
            for (std::size_t k = 0; k < command.outCount; ++k) {
                const std::string_view t = command.outs[k];
                if (t == "s") r.outs.push_back(Read<std::string>(reply));
                else if (t == "i") r.outs.push_back(Read<std::int32_t>(reply));
                else if (t == "n") r.outs.push_back(Read<std::int16_t>(reply));
                else if (t == "y") r.outs.push_back(Read<std::uint8_t>(reply));
                else if (t == "d") r.outs.push_back(Read<double>(reply));
                else if (t == "ad") r.outs.push_back(Read<std::vector<double>>(reply));
                else if (t == "as") r.outs.push_back(Read<std::vector<std::string>>(reply));
                else r.outs.push_back(Read<std::vector<std::int16_t>>(reply));
            }
            if (!reply) throw LinkError("the reply of " + std::string(command.method) + " lacks values");
            return r;
        } catch (const sdbus::Error& e) {
            throw LinkError(e.getName() + ": " + e.getMessage());
        }
    }

    bool PeerPresent() override
    {
        try {
            bool present = false;
            m_bus->callMethod("NameHasOwner").onInterface(kDbusName).withArguments(m_owner).storeResultsTo(present);
            return present;
        } catch (const sdbus::Error&) {
            return false;  // our own connection is broken: connect anew as well
        }
    }

private:
    std::unique_ptr<sdbus::IConnection> m_connection;
    std::unique_ptr<sdbus::IProxy> m_bus;
    std::unique_ptr<sdbus::IProxy> m_program;
    std::string m_owner;
};

class DbusConnector final : public IServerConnector {
public:
    ConnectResult Connect() override
    {
        ConnectResult result;
        try {
            auto connection = sdbus::createSessionBusConnection();
            auto bus = sdbus::createProxy(*connection, kDbusName, kDbusPath);
            std::string owner;
            const auto getOwner = [&] {
                bus->callMethod("GetNameOwner").onInterface(kDbusName).withArguments(std::string(kZtAutomationBusName)).storeResultsTo(owner);
            };
            try {
                // A running program is taken as it is (it need not be registered for activation);
                // otherwise the bus starts it.
                try {
                    getOwner();
                } catch (const sdbus::Error&) {
                    std::uint32_t started = 0;
                    bus->callMethod("StartServiceByName").onInterface(kDbusName).withTimeout(kNoTimeLimit)
                        .withArguments(std::string(kZtAutomationBusName), std::uint32_t(0)).storeResultsTo(started);
                    getOwner();
                }
            } catch (const sdbus::Error& e) {
                result.status = ConnectResult::Status::Unreachable;
                result.hr = UnreachableCode(e);
                return result;
            }
            // The object must offer the automation interface.
            std::string description;
            try {
                auto object = sdbus::createProxy(*connection, owner, kZtAutomationObjectPath);
                // A program busy with another client's long call answers once that is done.
                object->callMethod("Introspect").onInterface("org.freedesktop.DBus.Introspectable")
                    .withTimeout(kNoTimeLimit).storeResultsTo(description);
            } catch (const sdbus::Error&) {
                result.status = ConnectResult::Status::NoInterface;
                return result;
            }
            if (description.find(std::string("<interface name=\"") + kZtAutomationInterface + "\"") == std::string::npos) {
                result.status = ConnectResult::Status::NoInterface;
                return result;
            }
            result.link = std::make_unique<DbusLink>(std::move(connection), std::move(owner));
            result.status = ConnectResult::Status::Connected;
            result.hr = S_OK;
        } catch (const std::exception&) {
            result = {};
            result.status = ConnectResult::Status::Failed;
        }
        return result;
    }
};

}  // namespace

std::unique_ptr<IServerConnector> CreateDbusConnector() { return std::make_unique<DbusConnector>(); }

}  // namespace zt::invokezt
