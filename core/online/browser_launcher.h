#pragma once

// Opening an address in the player's web browser: `xdg-open` with the address as its one argument,
// started directly (no shell reads the address) and reaped in the background. Tests replace the
// launcher for the whole process.

#include <expected>
#include <functional>
#include <string>

namespace quarvane::online {

using BrowserLauncher = std::function<std::expected<void, std::string>(const std::string& url)>;

// Opens `url` with the process's launcher; the launcher's error text on failure.
std::expected<void, std::string> launch_browser(const std::string& url);

// Replaces the process's launcher; an empty one restores the system's.
void set_browser_launcher(BrowserLauncher launcher);

// Starts `program` (looked up on PATH when it has no '/') with `argument` as its one argument,
// without a shell, and returns once it runs; or why it could not be started.
std::expected<void, std::string> spawn_program(const std::string& program, const std::string& argument);

} // namespace quarvane::online
