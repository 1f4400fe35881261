#pragma once

// Fetching a player's icon for the profile line and the pause-menu player list. The address comes from
// a token's display info, which a game server relays for every player, so it is treated as a peer's
// text: only http and https, a capped body, a time limit, and a fixed number of downloads at once
// (the rest wait their turn), so a server announcing many players cannot make the program start
// threads or buffer bodies without bound. A download still running after a short while gives its
// place to the next (up to a bound of such slow ones), so that a few slow addresses cannot hold every
// other icon back for their whole time limit.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarvane::online {

inline constexpr std::size_t kMaxUserIconBytes = std::size_t{4} << 20;
inline constexpr std::chrono::milliseconds kUserIconTimeLimit{30'000};
inline constexpr std::size_t kMaxConcurrentIconDownloads = 4;
// A download running this long counts as slow and no longer holds one of the places above; at most
// kMaxSlowIconDownloads run so besides them.
inline constexpr std::chrono::milliseconds kSlowIconDownloadAfter{2'000};
inline constexpr std::size_t kMaxSlowIconDownloads = 16;
// Addresses beyond this many waiting are refused at once with the download failure line.
inline constexpr std::size_t kMaxWaitingIconDownloads = 256;

struct UserIconLimits {
    std::size_t max_body_bytes = kMaxUserIconBytes;
    // For the answer to start, then again for its body.
    std::chrono::milliseconds time_limit = kUserIconTimeLimit;
    // When the download gives up its place to the next, if it is still running.
    std::chrono::milliseconds slow_after = kSlowIconDownloadAfter;
    // Where the icon files go; empty: the system's temporary directory.
    std::filesystem::path directory;
};

// Called on the download's thread with the icon file's path as UTF-8. Whoever it sends to may be gone
// by then: a failed send is to be ignored.
using UserIconReady = std::function<void(std::string path)>;

// Downloads the icon on a thread of the shared download pool and writes it to a new, uniquely named
// file, which is kept (a game's icons go through a UserIconStore, which removes them). A failure prints one
// of "Failed to download user icon: ...", "Failed to create temp file for user icon: ..." or "Failed to
// convent icon path into UTF-8 string." on standard error and `ready` is never called. A status from 400 to
// 599 is a failure. Returns at once.
void download_user_icon(std::string address, UserIconReady ready, UserIconLimits limits = {});

// A game's icons. A game server announces players, and with them icon addresses, as it likes, so a game
// keeps its icons in a store of its own: each address is fetched once, whichever players name it, and
// a failed one is not tried again; the files stay within a count and a total size, the addresses tried
// within a count of their own, and the files go with the store.
inline constexpr std::size_t kMaxGameIconFiles = 256;
inline constexpr std::size_t kMaxGameIconBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxGameIconAddresses = 1024;

struct UserIconStoreLimits {
    std::size_t max_files = kMaxGameIconFiles;
    std::size_t max_total_bytes = kMaxGameIconBytes;
    std::size_t max_addresses = kMaxGameIconAddresses;
    // Each download's own; its body cap is also held to the room left.
    UserIconLimits download;
};

class UserIconStore {
public:
    explicit UserIconStore(UserIconStoreLimits limits = {});
    // Removes every icon file of the store. A download still running then removes its own file when
    // it ends.
    ~UserIconStore();
    UserIconStore(const UserIconStore&) = delete;
    UserIconStore& operator=(const UserIconStore&) = delete;

    // Calls `ready` with the path of the address's icon file: at once on this thread when the file is
    // there, else on the download's thread when it arrives. An address is fetched once: one that
    // failed is not tried again and its `ready` is never called. A new address once the store is at
    // one of its bounds is refused; the first refusal prints "Failed to download user icon: " and why
    // on standard error. An icon that would pass the size bound fails with that line.
    void fetch(const std::string& address, UserIconReady ready);

    // The paths of the icon files the store holds now.
    std::vector<std::string> files() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Waits until no download runs or waits (for tests and an orderly shutdown); false when `timeout`
// passed first.
bool wait_for_user_icon_downloads(std::chrono::milliseconds timeout);

} // namespace quarvane::online
