#pragma once

// The core's side of the flat StringList handle: the handle is this object itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct StringList {
    std::vector<std::string> strings;
};

namespace quarvane {

// A new NUL-terminated copy of `text` from malloc, for the flat interface's free functions (which call
// free). `text` holds no NUL byte.
char* new_c_string(std::string_view text);

} // namespace quarvane
