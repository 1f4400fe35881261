#pragma once

// The newer-version notice. A copy that did not come from Steam asks its store once, on a thread of
// its own, for the latest version; the panel, polled every frame, shows the two versions when the
// store's is higher, and its button hides it again.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/channel.h"
#include "core/base/semver.h"
#include "core/base/thread.h"
#include "core/ui/ui_state.h"

namespace quarvane {

// The store's address is "https://" and the build setting QUARVANE_STORE_API_HOST, whose default lies
// under the reserved ".invalid" domain, so that a build not given the store's host asks nobody. The
// environment variable QUARVANE_UPDATE_URL, when set and not empty, takes its place (scheme, host and
// port, such as "http://127.0.0.1:8080"), so tests never reach the internet.
inline constexpr std::string_view kUpdateUrlVariable = "QUARVANE_UPDATE_URL";
inline constexpr std::string_view kUpdatePath = "/api/1/x/wharf/latest";
inline constexpr std::string_view kUpdateTarget = "tormuvale/quarvane";
inline constexpr std::string_view kUpdateChannel = "linux";
// The largest answer read; the transfer is aborted as soon as more arrives.
inline constexpr std::size_t kMaxUpdateBodyBytes = std::size_t{10} << 20;
// The longest `latest` accepted: more could only be an unbounded pre-release or build label.
inline constexpr std::size_t kMaxRemoteVersionBytes = 64;

// The whole address of the latest-version request, with the store's address or the variable's.
std::string update_url();

// Why the store gave no version.
struct RemoteVersionError {
    enum class Kind {
        Http,   // no connection, TLS failure, an error status, a body not text or over the limit
        Decode, // not the expected JSON, or its version does not parse
    };
    Kind kind = Kind::Http;
    std::string detail;
    // `Http("HTTP status 404")`, `Decode("missing field `latest` at line 1 column 2")`.
    std::string debug() const;
};

// One GET of `url`, its body decoded as {"latest": "<semantic version>"} (other fields ignored,
// nothing but whitespace after the object). Blocking: the update-check thread's work.
std::expected<SemVer, RemoteVersionError> fetch_latest_version(const std::string& url = update_url());

// The panel with its receiver. Main thread only; the check thread holds one sender of its channel.
class UpdatePanel {
public:
    // No panel (nothing) when distributor.txt names Steam, when one of "update - back", "update -
    // label" and "update - button" is missing, or when version.txt gives no version (printing "Can't
    // get local version due to error: ..."). Otherwise starts the check thread against `url`.
    static std::unique_ptr<UpdatePanel> create(UiState& ui, std::string_view base_dir,
                                               const std::string& url = update_url());

    UpdatePanel(const UpdatePanel&) = delete;
    UpdatePanel& operator=(const UpdatePanel&) = delete;
    // Joins a check that has finished; one still running is left to end on its own (its answer then
    // finds the channel closed).
    ~UpdatePanel();

    // Takes every waiting value in order: the button's empty value hides the panel; a version higher
    // than the local one shows it with both versions; a version not higher changes nothing.
    void poll(UiState& ui);

    const SemVer& local_version() const { return local_; }
    // Whether the check thread has ended (tests wait for it).
    bool check_finished() const { return check_.is_finished(); }

private:
    UpdatePanel(Receiver<std::optional<SemVer>> receiver, SemVer local, std::size_t back, std::size_t label);

    Receiver<std::optional<SemVer>> receiver_;
    SemVer local_;
    std::size_t back_;
    std::size_t label_;
    JoinHandle<void> check_;
};

} // namespace quarvane
