#include "core/online/browser_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quarvane::online {

namespace {

struct LauncherCell {
    std::mutex mutex;
    BrowserLauncher launcher;
};

LauncherCell& launcher_cell() {
    static LauncherCell cell;
    return cell;
}

} // namespace

std::expected<void, std::string> spawn_program(const std::string& program, const std::string& argument) {
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be run (not found, not executable) as its result.
    const int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) return std::unexpected(fmt::format("{}: {}", program, std::strerror(failed)));
    // The launcher ends soon; a thread of its own waits for it so that it leaves no zombie behind.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is reaped by nobody until the program ends; it still runs.
    }
    return {};
}

std::expected<void, std::string> launch_browser(const std::string& url) {
    BrowserLauncher launcher;
    {
        std::lock_guard lock(launcher_cell().mutex);
        launcher = launcher_cell().launcher;
    }
    if (launcher) return launcher(url);
    return spawn_program("xdg-open", url);
}

void set_browser_launcher(BrowserLauncher launcher) {
    std::lock_guard lock(launcher_cell().mutex);
    launcher_cell().launcher = std::move(launcher);
}

} // namespace quarvane::online
