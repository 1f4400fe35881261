#pragma once

// The debug form of an operating-system error, as every diagnostic that names one prints it:
// `Os { code: 2, kind: NotFound, message: "No such file or directory" }`.

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace quarvane {

// The kind's name for an errno value ("NotFound", "PermissionDenied", ..., "Uncategorized").
std::string_view os_error_kind(int code);

std::string os_error_debug(const std::error_code& error);

// The error of the last failed system call.
inline std::error_code last_os_error() {
    return {errno, std::system_category()};
}

} // namespace quarvane
