#pragma once

// The scratch directory every suite uses for files a test writes and reads back.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quarvane::test {

// A fresh directory below the system's temporary directory, removed with everything in it when the
// object goes. Creating it throws when the system refuses, so that a test stops before it writes
// anywhere else.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `relative` below the directory, as text.
    std::string file(const std::filesystem::path& relative) const { return (path_ / relative).string(); }

    // Writes `contents` to `relative`, creating the directories on the way; returns the file's path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view contents) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

private:
    std::filesystem::path path_;
};

} // namespace quarvane::test
