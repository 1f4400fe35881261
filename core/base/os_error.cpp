/*
 * Maps errno values to the kind names of the operating-system error's debug form, and formats that
 * form from an error code's value, its kind and its system message quoted by
 * json::msg::debug_quoted.
 */
#include "core/base/os_error.h"

#include "core/base/json/error.h"

#include <cerrno>

#include <fmt/format.h>

namespace quarvane {

// EACCES and EPERM share one kind; any value not listed, including 0, is Uncategorized.
std::string_view os_error_kind(int code) {
    switch (code) {
    case ENOENT:
        return "NotFound";
    case EACCES:
    case EPERM:
        return "PermissionDenied";
    case EISDIR:
        return "IsADirectory";
    case EEXIST:
        return "AlreadyExists";
    case ENOTEMPTY:
        return "DirectoryNotEmpty";
    case ENOTDIR:
        return "NotADirectory";
    case EINVAL:
        return "InvalidInput";
    case ESPIPE:
        return "NotSeekable";
    case EINTR:
        return "Interrupted";
    case ENOSPC:
        return "StorageFull";
    case EROFS:
        return "ReadOnlyFilesystem";
    default:
        return "Uncategorized";
    }
}

std::string os_error_debug(const std::error_code& error) {
    // Doubled braces are fmt's literal braces.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", error.value(),
                       os_error_kind(error.value()), json::msg::debug_quoted(error.message()));
}

} // namespace quarvane
