#pragma once

// Points SDL's per-user directory into a fresh temporary directory for the life of the object:
// XDG_DATA_HOME is set there and restored afterwards.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quarvane::test {

class PrefHome {
public:
    PrefHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvane-pref-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    ~PrefHome() {
        if (old_)
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    PrefHome(const PrefHome&) = delete;
    PrefHome& operator=(const PrefHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Where SDL puts this game's per-user files below the root.
    std::filesystem::path dir() const { return root_ / "tormuvale" / "quarvane"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> old_;
};

} // namespace quarvane::test
