// A small program for the line printer's tests: prints the lines its first argument names, then ends
// the way its second argument names, by returning from main or by exit() (the way a library's
// fatal-error handler ends it).
#include "core/base/log_line.h"

#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string_view lines = argv[1];
    if (lines == "long") {
        // One too long to be written at once, which the writer thread takes, and short ones behind it.
        quarvane::print_out("{:x<5010}", "");
        for (int i = 1; i < 10; ++i)
            quarvane::print_out("line {}", i);
    } else if (lines == "many") {
        // Far more than a reader that has stopped takes.
        for (int i = 0; i < 20000; ++i)
            quarvane::print_out("{:y<100}", i);
    }
    if (std::string_view(argv[2]) == "exit") std::exit(0);
    return 0;
}
