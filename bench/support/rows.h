#pragma once

#include <cstdio>

namespace quenla::bench {

// One row of the table scripts/bench prints: "row|figure|till|floor|unit" on stdout.
inline void printRow(const char* figure, double till, double floor, const char* unit) {
    std::printf("row|%s|%.3f|%.3f|%s\n", figure, till, floor, unit);
    std::fflush(stdout);
}

}  // namespace quenla::bench
