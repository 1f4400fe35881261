// Linked into every benchmark program: prints the machine's load average when the program starts and
// again when it ends, so that a ratio taken on a busy machine shows as such in the program's own output.

#include <cstdio>
#include <cstdlib>

namespace {

void print_load_average(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) {
        std::printf("load average at %s: unavailable\n", when);
    } else {
        std::printf("load average at %s: %.2f, %.2f, %.2f (1, 5, 15 min)\n", when, load[0], load[1], load[2]);
    }
    std::fflush(stdout);
}

// Constructed before main and destroyed after it returns (or after exit()).
struct LoadAverageAtStartAndEnd {
    LoadAverageAtStartAndEnd() { print_load_average("start"); }
    ~LoadAverageAtStartAndEnd() { print_load_average("end"); }
    LoadAverageAtStartAndEnd(const LoadAverageAtStartAndEnd&) = delete;
    LoadAverageAtStartAndEnd& operator=(const LoadAverageAtStartAndEnd&) = delete;
};

const LoadAverageAtStartAndEnd g_load_average;

} // namespace
