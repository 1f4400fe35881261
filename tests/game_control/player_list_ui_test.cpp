// The pause menu's player list on the installed pause menu's nodes.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/game_control/player_list_ui.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

namespace quarvane::game_control {
namespace {

using front_state::UserDisplayInfo;
using front_state::UserPlatform;

// Loads the real pause menu definitions from the source tree, so these tests follow that file's
// node names. A parse failure gives an empty UiState, as in the icon test.
std::unique_ptr<UiState> pause_menu_ui() {
    std::ifstream file(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2/pause_menu.ron");
    std::stringstream text;
    text << file.rdbuf();
    auto defs = parse_ui_def_text(text.str());
    if (!defs) {
        ADD_FAILURE() << defs.error().to_string();
        return std::make_unique<UiState>(NodeDefMap{});
    }
    return std::make_unique<UiState>(*defs);
}

Uuid player(std::uint8_t n) {
    Uuid id;
    id.bytes[15] = n;
    return id;
}

// A display name with the Itch platform; with no icon address given, no download is asked for.
UserDisplayInfo info(std::string name, std::optional<std::string> icon = std::nullopt) {
    return UserDisplayInfo{std::move(name), UserPlatform::Itch, std::move(icon)};
}

// What each clone shows: its name line when shown, "" when hidden.
std::vector<std::string> shown_names(const UiState& ui, const PlayerListUi& list) {
    std::vector<std::string> names;
    for (const auto& clone : list.clones()) {
        names.push_back(ui.tree(clone.root).shown ? ui.text(clone.name).value_or("<none>") : "");
    }
    return names;
}

TEST(PlayerListUi, EntriesFollowJoinsAndLeavesInPlace) {
    auto ui = pause_menu_ui();
    // Built without a downloader argument; no test here expects icons from it.
    PlayerListUi list(*ui);
    ::testing::internal::CaptureStdout();
    list.player_joined(*ui, player(1), info("One"));
    list.player_joined(*ui, player(2), info("Two"));
    list.player_joined(*ui, player(3), info("Three"));
    // Leaving frees the middle entry. The later join reuses a clone instead of adding one: four
    // joins, three clones.
    list.player_left(*ui, player(2));
    list.player_joined(*ui, player(4), info("Four"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Each join logs the joiner's info to stdout, starting with the first join.
    EXPECT_THAT(out, ::testing::StartsWith("joiner info: UserDisplayInfo { name_on_platform: \"One\""));

    EXPECT_EQ(shown_names(*ui, list),
              (std::vector<std::string>{"One (itch.io)", "Three (itch.io)", "Four (itch.io)"}));
    ASSERT_EQ(list.clones().size(), 3u);
    // Each clone's root is named after its index in the list.
    EXPECT_EQ(ui->name(list.clones()[2].root), "pause menu - player list - entry protoindex 2");
    for (const auto& clone : list.clones())
        EXPECT_EQ(ui->text(clone.icon), "?");

    // All gone: every clone hidden, none destroyed.
    for (std::uint8_t n : {1, 3, 4})
        list.player_left(*ui, player(n));
    // Clones stay in place after their players leave and are only hidden.
    EXPECT_EQ(shown_names(*ui, list), (std::vector<std::string>{"", "", ""}));
}

// A server may announce a name of any length: the list and the line show its start.
TEST(PlayerListUi, ALongNameIsShownCut) {
    auto ui = pause_menu_ui();
    PlayerListUi list(*ui);
    ::testing::internal::CaptureStdout();
    // A 60,000-byte name.
    list.player_joined(*ui, player(1), info(std::string(60'000, 'n')));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, ::testing::StartsWith("joiner info: UserDisplayInfo { name_on_platform: \"nnn"));
    EXPECT_THAT(out, ::testing::EndsWith(" bytes)\n"));
    // The log line stays short: it shows the start of the name and ends with a byte count, not the
    // whole text.
    EXPECT_LT(out.size(), 600u);
    // The entry shows the first 128 bytes of the name, followed by the platform suffix.
    EXPECT_EQ(shown_names(*ui, list), (std::vector<std::string>{std::string(128, 'n') + " (itch.io)"}));
}

TEST(PlayerListUi, AnIconShowsOnItsPlayersEntryOnly) {
    auto ui = pause_menu_ui();
    std::vector<std::string> asked;
    // A downloader that only records addresses and never sends an icon, so every icon in this test
    // comes from the test's own sends.
    PlayerListUi list(*ui,
                      [&](std::string url, Uuid, Sender<PlayerIcon>) { asked.push_back(std::move(url)); });
    ::testing::internal::CaptureStdout();
    list.player_joined(*ui, player(1), info("One", "https://icons.example/1.png"));
    list.player_joined(*ui, player(2), info("Two"));
    list.player_joined(*ui, player(3), info("Gone"));
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, (std::vector<std::string>{"https://icons.example/1.png"}));

    ::testing::internal::CaptureStderr();
    // Leaving for a listed player prints nothing; only the unknown id 9 below is reported, with
    // the id in its usual printed form.
    list.player_left(*ui, player(3));
    list.player_left(*ui, player(9));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Received 'player left' message for player we don't have in the list: "
              "00000000-0000-0000-0000-000000000009\n");

    // Sending only queues the icon; nothing changes until apply_icons.
    ASSERT_TRUE(list.icon_sender().send(PlayerIcon{"/tmp/one.png", player(1)}));
    // Arrives after its player left: dropped.
    ASSERT_TRUE(list.icon_sender().send(PlayerIcon{"/tmp/gone.png", player(3)}));
    list.apply_icons(*ui);
    // After player 3 left, entry 1 is player 2, which was never sent an icon.
    EXPECT_EQ(list.players()[0].icon, "/tmp/one.png");
    EXPECT_EQ(list.players()[1].icon, std::nullopt);
    EXPECT_EQ(ui->text(list.clones()[0].icon), std::nullopt);
    EXPECT_EQ(ui->text(list.clones()[1].icon), "?");
    bool registered = false;
    // The kept icon's path is registered as a UI image; the dropped one never is.
    for (std::size_t i = 0; i < ui->images().size(); ++i) {
        registered |= ui->images().path(i) == "/tmp/one.png";
        EXPECT_NE(ui->images().path(i), "/tmp/gone.png");
    }
    EXPECT_TRUE(registered);
}

TEST(PlayerListUi, APlayerJoiningTwiceLeavesOnceAtATime) {
    auto ui = pause_menu_ui();
    PlayerListUi list(*ui);
    ::testing::internal::CaptureStdout();
    list.player_joined(*ui, player(1), info("First"));
    list.player_joined(*ui, player(2), info("Other"));
    // A second join with the same id adds a second entry instead of replacing the first.
    list.player_joined(*ui, player(1), info("Again"));
    (void)::testing::internal::GetCapturedStdout();
    list.player_left(*ui, player(1));
    // One leave removes only the first entry with that id; the remaining two move up and the third
    // clone is hidden.
    EXPECT_EQ(shown_names(*ui, list), (std::vector<std::string>{"Other (itch.io)", "Again (itch.io)", ""}));
    // An icon for the id goes to the first entry that has it.
    ASSERT_TRUE(list.icon_sender().send(PlayerIcon{"/tmp/again.png", player(1)}));
    list.apply_icons(*ui);
    // The icon goes to "Again", now the only entry with that id.
    EXPECT_EQ(list.players()[1].icon, "/tmp/again.png");
    EXPECT_EQ(list.players()[0].icon, std::nullopt);
}

} // namespace
} // namespace quarvane::game_control
