// The game's icon downloader feeding the pause menu's player list: an icon an http server serves shows
// in its player's entry; an address of another scheme fetches nothing and the entry keeps its "?".
#include "core/game_control/game_control.h"
#include "core/game_control/player_list_ui.h"
#include "core/online/user_icon_download.h"
#include "core/ui/ui_defs.h"
#include "tests/game_control/control_fixture.h"
#include "tests/net/loopback_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quarvane::game_control::testing {
namespace {

using std::chrono::seconds;

// The exact bytes the server sends; the first test reads the downloaded file back and compares it
// with these byte for byte.
constexpr std::string_view kIconBytes = "\x89PNG\r\n\x1a\n-icon";

// Wraps the player list's definition text in braces to make one whole definition. If parsing
// fails, it records the failure and returns an empty UiState, so the test goes on to fail at its
// own assertions instead of dereferencing nothing.
std::unique_ptr<UiState> player_list_ui() {
    auto defs = parse_ui_def_text("{\n" + player_list_ui_text() + "}\n");
    if (!defs) {
        ADD_FAILURE() << defs.error().to_string();
        return std::make_unique<UiState>(NodeDefMap{});
    }
    return std::make_unique<UiState>(*defs);
}

// Ids that differ only in their last byte, so each n gives a different player.
Uuid player(std::uint8_t n) {
    Uuid id;
    id.bytes[15] = n;
    return id;
}

TEST(GameIconDownloader, AnHttpIconShowsAndAFileAddressFetchesNothing) {
    // The server answers only on this one path; the second player's address never reaches it.
    net::testing::LoopbackHttpServer server([](httplib::Server& s) {
        s.Get("/ann.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kIconBytes), "image/png");
        });
    });
    auto ui = player_list_ui();
    // Uses the real downloader, so icons arrive from another thread and are held until apply_icons
    // takes them.
    PlayerListUi list(*ui, default_icon_downloader());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    list.player_joined(*ui, player(1), {"Ann", front_state::UserPlatform::Itch, server.url() + "/ann.png"});
    // An address with a file scheme: the test expects no icon for it and a download failure on
    // stderr.
    list.player_joined(*ui, player(2), {"Bo", front_state::UserPlatform::Itch, "file:///etc/hostname"});
    // Waits up to sixty seconds for every started download and reports whether they all finished
    // in time.
    const bool settled = online::wait_for_user_icon_downloads(std::chrono::milliseconds(60'000));
    // Moves the icons that have arrived onto their players and entries; before this call no player
    // has an icon, even if its download has finished.
    list.apply_icons(*ui);
    (void)::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The assertion comes after both captures are read, because a failed ASSERT returns at once
    // and would leave output captured.
    ASSERT_TRUE(settled);

    ASSERT_EQ(list.players().size(), 2u);
    const auto& ann = list.players()[0];
    ASSERT_TRUE(ann.icon) << err;
    std::ifstream file(*ann.icon, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kIconBytes);
    // An entry that has an icon loses its placeholder text.
    EXPECT_EQ(ui->text(list.clones()[0].icon), std::nullopt);

    EXPECT_FALSE(list.players()[1].icon);
    EXPECT_EQ(ui->text(list.clones()[1].icon), std::optional<std::string>("?"));
    EXPECT_NE(err.find("Failed to download user icon: "), std::string::npos) << err;
    std::filesystem::remove(*ann.icon);
}

// A server may announce any number of players with one address: it is fetched once, every one of them
// shows the icon, and the file goes with the game's list.
TEST(GameIconDownloader, PlayersSharingAnAddressShareOneFileThatGoesWithTheList) {
    std::atomic<int> requests{0};
    net::testing::LoopbackHttpServer server([&](httplib::Server& s) {
        s.Get("/same.png", [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(std::string(kIconBytes), "image/png");
        });
    });
    auto ui = player_list_ui();
    // Held in an optional so the list can be destroyed partway through the test, before the file
    // is checked.
    std::optional<PlayerListUi> list(std::in_place, *ui, default_icon_downloader());
    ::testing::internal::CaptureStdout();
    for (std::uint8_t n = 1; n <= 5; ++n) {
        list->player_joined(*ui, player(n),
                            {"P", front_state::UserPlatform::Itch, server.url() + "/same.png"});
        // Waiting after each join means joins two to five come after the first download has
        // finished, so the single request shows a finished download being reused, not just
        // requests merged while in flight.
        ASSERT_TRUE(online::wait_for_user_icon_downloads(std::chrono::milliseconds(60'000)));
    }
    (void)::testing::internal::GetCapturedStdout();
    list->apply_icons(*ui);
    ASSERT_EQ(list->players().size(), 5u);
    const std::optional<std::string> icon = list->players()[0].icon;
    ASSERT_TRUE(icon);
    for (const auto& p : list->players())
        EXPECT_EQ(p.icon, icon);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(std::filesystem::exists(*icon));
    // Destroying the list must delete the shared file.
    list.reset();
    EXPECT_FALSE(std::filesystem::exists(*icon));
}

} // namespace
} // namespace quarvane::game_control::testing
