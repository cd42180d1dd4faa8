// The least a program of the same make can do when a script's first call starts it: the process that
// loads the libraries the program links, makes the application object on the same display platform,
// takes a name on the session bus and answers one call. bench_process starts it through activation
// as it starts the program, so that a whole-process time can be read against what any start costs.
//
// Run by bench_process only (it writes the activation file); SIGTERM ends it.
#include <QApplication>

#include <cstdint>
#include <sdbus-c++/sdbus-c++.h>

#include "bench/startfloor.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto connection = sdbus::createSessionBusConnection();
    auto object = sdbus::createObject(*connection, zt::bench::kStartFloorPath);
    object->registerMethod("Ping").onInterface(zt::bench::kStartFloorName).implementedAs([] { return std::int32_t{0}; });
    object->finishRegistration();
    connection->requestName(zt::bench::kStartFloorName);
    connection->enterEventLoopAsync();
    return QApplication::exec();
}
