// The bus name and object of bench/startfloor.cpp, shared with bench_process that starts it.
#pragma once

namespace zt::bench {

constexpr const char* kStartFloorName = "org.zenthra.BenchStartFloor";
constexpr const char* kStartFloorPath = "/org/zenthra/BenchStartFloor";

}  // namespace zt::bench
