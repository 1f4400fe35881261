/*
 * Builds the address of the latest-version request, fetches and checks the store's answer, and
 * runs the notice panel. create starts a thread that calls fetch_latest_version and sends any
 * version it finds into a channel, and the panel's button sends an empty value into the same
 * channel. poll drains that channel on the main thread each frame and shows or hides the panel.
 * The panel owns the receiver and the thread handle, and its destructor chooses between joining
 * and detaching the thread.
 */
#include "core/menus/update_notice.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/base/json/json.h"
#include "core/base/log_line.h"
#include "core/menus/install_files.h"
#include "core/menus/screen.h"
#include "core/net/http_client.h"

namespace quarvane {

namespace {

constexpr std::string_view kUpdateStoreAddress = "https://" QUARVANE_STORE_API_HOST;

struct VersionResponse {
    std::string latest;
    static constexpr auto json_record() {
        return json::record<VersionResponse>("VersionResponse",
                                             json::field("latest", &VersionResponse::latest));
    }
};

} // namespace

std::string update_url() {
    // getenv needs a null-terminated name, which a string_view does not promise, hence the copy
    // into a std::string.
    const char* variable = std::getenv(std::string(kUpdateUrlVariable).c_str());
    std::string address =
        variable != nullptr && *variable != '\0' ? variable : std::string(kUpdateStoreAddress);
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return fmt::format("{}{}?target={}&channel_name={}", address, kUpdatePath, kUpdateTarget, kUpdateChannel);
}

std::string RemoteVersionError::debug() const {
    return fmt::format("{}({})", kind == Kind::Http ? "Http" : "Decode", json::msg::debug_quoted(detail));
}

std::expected<SemVer, RemoteVersionError> fetch_latest_version(const std::string& url) {
    using Kind = RemoteVersionError::Kind;
    auto body = net::http_get_text(url, kMaxUpdateBodyBytes);
    if (!body) return std::unexpected(RemoteVersionError{Kind::Http, std::move(body.error())});
    auto response = json::decode<VersionResponse>(*body);
    if (!response) return std::unexpected(RemoteVersionError{Kind::Decode, response.error().text()});
    // The length is checked before parsing, so an oversized version is reported as a Decode error
    // without being parsed.
    if (response->latest.size() > kMaxRemoteVersionBytes) {
        return std::unexpected(RemoteVersionError{
            Kind::Decode, fmt::format("the version is longer than {} bytes", kMaxRemoteVersionBytes)});
    }
    auto version = parse_semver(response->latest);
    if (!version) return std::unexpected(RemoteVersionError{Kind::Decode, version.error().text()});
    return std::move(*version);
}

UpdatePanel::UpdatePanel(Receiver<std::optional<SemVer>> receiver, SemVer local, std::size_t back,
                         std::size_t label)
    : receiver_(std::move(receiver)), local_(std::move(local)), back_(back), label_(label) {}

// The join's result is discarded. A thread still fetching is detached rather than waited for, so
// destroying the panel never blocks on the network.
UpdatePanel::~UpdatePanel() {
    if (check_.is_finished()) {
        (void)check_.join();
    } else {
        check_.detach();
    }
}

std::unique_ptr<UpdatePanel> UpdatePanel::create(UiState& ui, std::string_view base_dir,
                                                 const std::string& url) {
    // Any outcome but Steam, a read error included, goes on to the check.
    const DistributorRead distributor = load_distributor(base_dir);
    if (const auto* d = std::get_if<Distributor>(&distributor); d != nullptr && *d == Distributor::Steam) {
        return nullptr;
    }
    const auto back = ui.lookup("update - back");
    const auto label = ui.lookup("update - label");
    const auto button = ui.lookup("update - button");
    // The nodes are checked before version.txt is read, so a missing node gives no panel and
    // prints no line.
    if (!back || !label || !button) return nullptr;
    auto local = load_local_version(base_dir);
    if (!local) {
        print_out("Can't get local version due to error: {}", local.error().debug());
        return nullptr;
    }

    // The thread gets a clone of the sender and the button listener gets the original, so both
    // feed the one receiver the panel holds.
    auto [sender, receiver] = make_channel<std::optional<SemVer>>();
    std::unique_ptr<UpdatePanel> panel(
        new UpdatePanel(std::move(receiver), std::move(*local), *back, *label));
    try {
        // The address is captured by value, so the thread does not rely on the caller's string
        // outliving create.
        panel->check_ = spawn_thread([sender = sender.clone(), url] {
            auto latest = fetch_latest_version(url);
            if (!latest) {
                print_out("Can't get remote version due to error: {}", latest.error().debug());
                return;
            }
            // A panel gone by now is no fault: the answer is simply dropped.
            (void)sender.send(std::optional<SemVer>(std::move(*latest)));
        });
    } catch (const std::system_error& e) {
        broken_invariant(fmt::format("failed to spawn the update check thread: {}", e.what()));
    }
    // The button sends an empty optional, which poll reads as the request to hide the panel.
    add_screen_listener(ui, *button, sender, std::optional<SemVer>());
    return panel;
}

void UpdatePanel::poll(UiState& ui) {
    drain_messages(receiver_, [&](std::optional<SemVer> message) {
        if (!message) {
            ui.set_shown(back_, false);
            return;
        }
        // Only a strictly higher remote version shows the panel. When several messages wait they
        // are applied in order, so a hide received after a show leaves the panel hidden.
        if (local_ < *message) {
            ui.set_shown(back_, true);
            ui.set_text(label_,
                        fmt::format("A newer game version is available on itch.io ({}), you have version {}.",
                                    message->to_string(), local_.to_string()));
        }
    });
}

} // namespace quarvane
