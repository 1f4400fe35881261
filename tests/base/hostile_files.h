#pragma once

// Directory entries that are not plain readable files, made by tests of the code that reads files.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvane::test_support {

enum class Hostile {
    LinkToDirectory, // a symbolic link to a directory
    Directory,       // a directory where a file is expected
    NamedPipe,       // a FIFO with no writer: opening it for reading would wait for ever
    LinkToDevZero,   // endless zero bytes
    ReadFails,       // a regular file whose read fails part way (EIO)
    OverCap,         // a sparse regular file one byte longer than `cap`
};

// What read_file reports for each kind (the message of ReadFileError).
inline std::string hostile_message(Hostile kind, std::uintmax_t cap) {
    switch (kind) {
    case Hostile::ReadFails:
        return std::error_code(EIO, std::generic_category()).message();
    case Hostile::OverCap:
        return "larger than the limit of " + std::to_string(cap) + " bytes";
    default:
        return "not a regular file";
    }
}

inline const std::vector<Hostile>& all_hostile_kinds() {
    static const std::vector<Hostile> kinds{Hostile::LinkToDirectory, Hostile::Directory, Hostile::NamedPipe,
                                            Hostile::LinkToDevZero,   Hostile::ReadFails, Hostile::OverCap};
    return kinds;
}

inline const char* hostile_name(Hostile kind) {
    switch (kind) {
    case Hostile::LinkToDirectory:
        return "link to a directory";
    case Hostile::Directory:
        return "directory";
    case Hostile::NamedPipe:
        return "named pipe";
    case Hostile::LinkToDevZero:
        return "link to the zero device";
    case Hostile::ReadFails:
        return "file whose read fails";
    case Hostile::OverCap:
        return "file over the cap";
    }
    return "?";
}

// Creates `path` as an entry of that kind; false if the system refused. Permission bits do not stop
// root from reading, so the failing read comes from /proc/self/mem instead: a regular file whose
// offset 0 (an unmapped address) reads as EIO for any user.
inline bool make_hostile(const std::filesystem::path& path, Hostile kind, std::uintmax_t cap) {
    std::error_code ec;
    switch (kind) {
    case Hostile::LinkToDirectory:
        std::filesystem::create_directory_symlink(path.parent_path(), path, ec);
        return !ec;
    case Hostile::Directory:
        return std::filesystem::create_directory(path, ec) && !ec;
    case Hostile::NamedPipe:
        return ::mkfifo(path.c_str(), 0644) == 0;
    case Hostile::LinkToDevZero:
        std::filesystem::create_symlink("/dev/zero", path, ec);
        return !ec;
    case Hostile::ReadFails:
        std::filesystem::create_symlink("/proc/self/mem", path, ec);
        return !ec;
    case Hostile::OverCap: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool ok = ::ftruncate(fd, static_cast<off_t>(cap + 1)) == 0;
        ::close(fd);
        return ok;
    }
    }
    return false;
}

} // namespace quarvane::test_support
