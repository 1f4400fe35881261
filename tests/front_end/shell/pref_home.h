#pragma once

// Points SDL's per-user directory into a fresh temporary directory for the life of the object:
// XDG_DATA_HOME is set there and restored afterwards.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/temp_dir.h"

namespace quarvane::test {

class PrefHome {
public:
    PrefHome() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        ::setenv("XDG_DATA_HOME", root_.path().c_str(), 1);
    }
    ~PrefHome() {
        if (old_)
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    PrefHome(const PrefHome&) = delete;
    PrefHome& operator=(const PrefHome&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    // Where SDL puts this game's per-user files below the root.
    std::filesystem::path dir() const { return root_.path() / "tormuvale" / "quarvane"; }

private:
    TempDir root_;
    std::optional<std::string> old_;
};

} // namespace quarvane::test
