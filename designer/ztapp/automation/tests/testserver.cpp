// A program serving the automation object as Zenthra does, without a frame or a system (its methods
// answer as the program does with no system open): registration on every start, "-Unregserver",
// activation with "-Embedding", and the lifetime rules, for tests of the server in a process of its own.
// It prints "window shown" when a user takes control; "--grace-ms N" shortens the wait for a first client.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ztapp/automation/automationserver.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool byClient = false;
    int graceMs = CZtAutomationServer::kFirstClientGraceMs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--grace-ms") && i + 1 < argc) {
            graceMs = std::atoi(argv[++i]);
            continue;
        }
        const char* flag = argv[i] + (argv[i][0] == '-' || argv[i][0] == '/' ? 1 : 0);
        std::string error;
        if (!strcasecmp(flag, "Unregserver") || !strcasecmp(flag, "Unregister")) {
            const bool ok = ZtUnregisterAutomationServer(&error);
            if (!ok)
                std::fprintf(stderr, "%s\n", error.c_str());
            return ok ? 0 : 1;
        }
        byClient = byClient || !strcasecmp(flag, "Embedding") || !strcasecmp(flag, "Automation");
    }
    CZtAutomationServer server(nullptr, {[] {
                                              std::puts("window shown");
                                              std::fflush(stdout);
                                          },
                                          {},
                                          [] { QCoreApplication::quit(); }});
    server.mSetFirstClientGrace(graceMs);
    std::string error;
    if (!server.mRegister(&error))
        std::fprintf(stderr, "%s\n", error.c_str());
    if (!server.mStart(!byClient, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return QCoreApplication::exec();
}
