// The host-a-game screen on the shipped UI: its checks, the configuration it builds, the password box,
// the hosting save picker and the autosave unit.
#include "core/online_menus/host_server_ui.h"

#include "core/client/typed_address.h"
#include "core/menus/load_picker.h"
#include "core/online_menus/time_units.h"
#include "core/server/game_server_config.h"
#include "core/ui/simple_button.h"
#include "quarvane/flat/online_units.h"
#include "tests/common/temp_dir.h"
#include "tests/online_menus/browser_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quarvane::online_menus {
namespace {

using browser_test::click;
using browser_test::shown;
using browser_test::text_of;

// Node names of the five checked text fields, in the order highlighted() visits them.
constexpr std::string_view kCount = "host a game - autosave count typing";
constexpr std::string_view kInterval = "host a game - autosave interval - units typing";
constexpr std::string_view kAutosaveName = "host a game - autosave name typing";
constexpr std::string_view kPort = "host a game - port number typing";
constexpr std::string_view kServerName = "host a game - server name typing";

// Builds the host screen over the shipped UI, with a save file in a temporary saves directory so
// the hosting load picker has an entry at index 0.
class HostScreen : public ::testing::Test {
protected:
    HostScreen() {
        // The save holds a bare {}; the picker test only reads its listed path and display name.
        std::ofstream(std::filesystem::path(saves_.path()) / "harbour.json") << "{}";
        // picker_ keeps the load picker built on these saves alive for the fixture's lifetime.
        picker_.emplace(make_load_picker(*ui_, saves_.path()));
        // Units fixed to Minutes, so an interval of 5 means 300 seconds unless a case picks other
        // units.
        set_autosave_units("Minutes");
        host_.emplace(*ui_, "Ann's Server");
        // Building the screen leaves it hidden, as the first test checks; each test that clicks go
        // shows it this way first.
        ui_->set_shown(ui_->index_of("host a game - back"), true);
    }
    // Resets the picker reached through hosting_load_picker() while ui_ and the saves directory
    // still exist, so no picker built on this fixture reaches the next test.
    ~HostScreen() override {
        auto hosting = hosting_load_picker();
        hosting.picker.reset();
    }

    // A nullopt text means no text at all, which the screen treats differently from the empty
    // string (see the count and autosave name cases).
    void set(std::string_view node, std::optional<std::string_view> text) {
        ui_->set_text(ui_->index_of(node), text);
    }
    // One frame with a click on go; the configuration it hosts with, read back from its JSON.
    std::optional<server::GameServerConfig> go() {
        click(*ui_, "host a game - go button");
        // tick returns the configuration's JSON only on a frame where go was pressed and the form
        // passed its checks; otherwise nullopt.
        auto json = host_->tick(*ui_);
        if (!json) return std::nullopt;
        // Parsed back so tests compare fields; JSON that fails to parse is itself a failure,
        // reported with the text.
        auto config = server::read_game_server_config_json(*json);
        EXPECT_TRUE(config) << *json;
        return config ? std::optional(*config) : std::nullopt;
    }
    // The fields the last frame highlighted.
    std::vector<std::string> highlighted() const {
        std::vector<std::string> out;
        for (auto name : {kCount, kInterval, kAutosaveName, kPort, kServerName}) {
            // A reference dynamic_cast throws std::bad_cast if a field is not a SimpleButton, so a
            // wrong node fails the test instead of being misread.
            const auto& node = dynamic_cast<const SimpleButton&>(ui_->node(ui_->index_of(name)));
            if (node.has_tutorial_highlight()) out.emplace_back(name);
        }
        return out;
    }

    quarvane::test::TempDir saves_;
    std::unique_ptr<UiState> ui_ = browser_test::shipped_ui();
    std::optional<LoadPicker> picker_;
    std::optional<HostServerUi> host_;
};

TEST_F(HostScreen, StartsHiddenWithTheDefaultNameFocusedAndTheInitialTextsOfTheDefinitions) {
    // A second screen on the same nodes hides the screen again and resets the focus and the texts
    // from the definitions.
    HostServerUi fresh(*ui_, "Bo's Server");
    EXPECT_FALSE(shown(*ui_, "host a game - back"));
    EXPECT_EQ(text_of(*ui_, std::string(kServerName)), "Bo's Server");
    EXPECT_TRUE(ui_->node(ui_->index_of(kServerName)).is_typing());
    EXPECT_FALSE(ui_->node(ui_->index_of(kPort)).is_typing());
    // The selector over the focused name is hidden and the one over the unfocused port is shown;
    // clicking a shown selector moves the focus to its field.
    EXPECT_FALSE(ui_->tree(ui_->index_of("host a game - server name typing selector")).shown);
    EXPECT_TRUE(ui_->tree(ui_->index_of("host a game - port number typing selector")).shown);
    // No text on a checkbox means unticked; a ticked box shows the check mark.
    EXPECT_FALSE(text_of(*ui_, "host a game - password enable checkbox"));
    EXPECT_FALSE(ui_->tree(ui_->index_of("host a game - password real typing")).shown);
    // Without accounts every player joins under a chosen name: the shipped form lets them in.
    EXPECT_EQ(text_of(*ui_, "host a game - unauth enable checkbox"), "\u2713");

    // The shipped initial texts make a valid form.
    ui_->set_shown(ui_->index_of("host a game - back"), true);
    auto config = go();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->publishing->server_name, "Bo's Server") << "the name node holds the newest default";
    EXPECT_TRUE(config->allow_unauthenticated_users);
    EXPECT_EQ(config->port_number, client::kDefaultGamePort) << "a typed address without a port finds it";
}

// Every case starts from the shipped texts and changes some fields; either the configuration has the
// expected values or exactly the named field is highlighted and go hosts nothing.
TEST_F(HostScreen, ChecksTheFieldsInOrderAndHighlightsOnlyTheFirstInvalidOne) {
    // texts pairs a node with the text to set, nullopt meaning none; invalid names the one field
    // expected to be highlighted, and when it is empty check runs on the built configuration.
    struct Case {
        std::string label;
        std::vector<std::pair<std::string_view, std::optional<std::string_view>>> texts;
        std::string units = "Minutes";
        std::optional<std::string_view> invalid;
        std::function<void(const server::GameServerConfig&)> check = {};
    };
    // An untyped count means no count, but an empty one is invalid; the autosave name is the other
    // way round. 213503982334602 days is 18446744073709612800 seconds, just past 2^64 =
    // 18446744073709551616, so that interval is rejected. 65535 is the largest port and 65536 one
    // past it. A leading + is accepted, but a lone + is not. With count and port both bad, only
    // the count is marked.
    const Case cases[] = {
        {"count never typed",
         {{kCount, std::nullopt}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.autosave_count, std::nullopt); }},
        {"count empty", {{kCount, ""}}, "Minutes", kCount},
        {"count with plus",
         {{kCount, "+3"}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.autosave_count, 3u); }},
        {"count negative", {{kCount, "-3"}}, "Minutes", kCount},
        {"interval zero seconds",
         {{kInterval, "0"}},
         "Seconds",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.autosave_interval, server::ConfigTimeUnits{server::Seconds{0}}); }},
        {"interval in minutes",
         {{kInterval, "5"}},
         "Minutes",
         std::nullopt,
         [](const auto& c) {
             // 5 typed with Minutes selected: 5 × 60 = 300 seconds.
             EXPECT_EQ(c.autosave_interval, server::ConfigTimeUnits{server::Seconds{300}});
         }},
        {"interval overflowing in days", {{kInterval, "213503982334602"}}, "Days", kInterval},
        {"interval missing", {{kInterval, std::nullopt}}, "Minutes", kInterval},
        {"autosave name missing", {{kAutosaveName, std::nullopt}}, "Minutes", kAutosaveName},
        {"autosave name empty",
         {{kAutosaveName, ""}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.autosave_name, ""); }},
        {"port 65535",
         {{kPort, "65535"}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.port_number, 65535); }},
        {"port +80",
         {{kPort, "+80"}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.port_number, 80); }},
        {"port 65536", {{kPort, "65536"}}, "Minutes", kPort},
        {"port lone plus", {{kPort, "+"}}, "Minutes", kPort},
        {"count and port invalid", {{kCount, "x"}, {kPort, "65536"}}, "Minutes", kCount},
        {"server name erased",
         {{kServerName, std::nullopt}},
         "Minutes",
         std::nullopt,
         [](const auto& c) { EXPECT_EQ(c.publishing->server_name, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh screen for each case, so one case's texts, focus and highlight do not carry
        // over; building it hides the screen, so it is shown again.
        host_.emplace(*ui_, "Ann's Server");
        ui_->set_shown(ui_->index_of("host a game - back"), true);
        // Units are set before the texts and the frames that read them.
        set_autosave_units(c.units);
        for (const auto& [node, text] : c.texts)
            set(node, text);
        (void)host_->tick(*ui_);
        const auto config = go();
        if (c.invalid) {
            EXPECT_FALSE(config);
            // Only the first invalid field in check order is marked, even when a later field is
            // invalid too.
            EXPECT_EQ(highlighted(), std::vector<std::string>{std::string(*c.invalid)});
            EXPECT_TRUE(shown(*ui_, "host a game - invalid config"));
        } else {
            ASSERT_TRUE(config);
            EXPECT_TRUE(highlighted().empty());
            EXPECT_FALSE(shown(*ui_, "host a game - invalid config"));
            c.check(*config);
        }
        // Repaired, the mark goes on the next frame.
        set(kCount, "1");
        set(kInterval, "1");
        set(kAutosaveName, "a");
        set(kPort, "1");
        (void)host_->tick(*ui_);
        // Valid texts in every field a case can break clear both the highlight and the
        // invalid-config notice on the next frame, without another click on go.
        EXPECT_TRUE(highlighted().empty());
        EXPECT_FALSE(shown(*ui_, "host a game - invalid config"));
    }
}

// The last backspace takes the text away: an erased count is no count, an erased autosave name no name.
TEST_F(HostScreen, ErasedFieldsReadAsNoText) {
    // Clicking the count's selector moves the typing focus to the count once the following frame
    // has run.
    click(*ui_, "host a game - autosave count typing selector");
    (void)host_->tick(*ui_);
    ASSERT_TRUE(ui_->node(ui_->index_of(kCount)).is_typing());
    const std::string typed = *text_of(*ui_, std::string(kCount));
    // One backspace per byte of the default count erases it completely, leaving no text rather
    // than an empty string.
    for (std::size_t i = 0; i < typed.size(); ++i)
        ui_->backspace();
    auto config = go();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->autosave_count, std::nullopt);

    click(*ui_, "host a game - autosave name typing selector");
    (void)host_->tick(*ui_);
    // 64 backspaces are taken to be more than the default autosave name holds, so the name ends
    // with no text, which fails the check.
    for (int i = 0; i < 64; ++i)
        ui_->backspace();
    EXPECT_FALSE(go());
    EXPECT_EQ(highlighted(), std::vector<std::string>{std::string(kAutosaveName)});
}

TEST_F(HostScreen, ThePasswordBoxTakesTheFocusAndAnUntickedPasswordIsIgnored) {
    // Ticking the box shows the password field and moves the typing focus into it, so type_text
    // below lands there.
    click(*ui_, "host a game - password enable checkbox");
    (void)host_->tick(*ui_);
    EXPECT_EQ(text_of(*ui_, "host a game - password enable checkbox"), "\u2713");
    EXPECT_TRUE(shown(*ui_, "host a game - password title"));
    EXPECT_TRUE(shown(*ui_, "host a game - password real typing"));
    EXPECT_TRUE(ui_->node(ui_->index_of("host a game - password real typing")).is_typing());
    EXPECT_FALSE(ui_->node(ui_->index_of(kServerName)).is_typing());
    EXPECT_FALSE(shown(*ui_, "host a game - password typing selector"));

    // p followed by é, which takes two bytes in UTF-8: three bytes, hence three stars in the mask.
    ui_->type_text("p\xC3\xA9");
    auto ticked = go();
    EXPECT_EQ(text_of(*ui_, "host a game - password fake"), "***") << "one star per byte";
    ASSERT_TRUE(ticked);
    ASSERT_TRUE(ticked->require_password);
    EXPECT_EQ(ticked->require_password->text, "p\xC3\xA9");

    // Unticking hides the field but keeps its text, and the configuration then requires no
    // password.
    click(*ui_, "host a game - password enable checkbox");
    auto unticked = go();
    EXPECT_FALSE(shown(*ui_, "host a game - password real typing"));
    EXPECT_EQ(text_of(*ui_, "host a game - password real typing"), "p\xC3\xA9") << "the text stays";
    ASSERT_TRUE(unticked);
    EXPECT_EQ(unticked->require_password, std::nullopt);

    // Ticked with nothing typed: the empty password.
    host_.emplace(*ui_, "Ann's Server");
    ui_->set_shown(ui_->index_of("host a game - back"), true);
    set("host a game - password real typing", std::nullopt);
    // The password text is set to none on a new screen, so ticking with nothing typed gives an
    // empty password rather than no password.
    click(*ui_, "host a game - password enable checkbox");
    auto empty = go();
    ASSERT_TRUE(empty && empty->require_password);
    EXPECT_EQ(empty->require_password->text, "");

    // The guest box is a plain toggle.
    click(*ui_, "host a game - unauth enable checkbox");
    // The guest checkbox starts ticked, so the click above turns guests off and the next click
    // turns them back on.
    auto no_guests = go();
    ASSERT_TRUE(no_guests);
    EXPECT_FALSE(no_guests->allow_unauthenticated_users);
    EXPECT_EQ(text_of(*ui_, "host a game - unauth enable checkbox"), std::nullopt);
    click(*ui_, "host a game - unauth enable checkbox");
    auto guests = go();
    ASSERT_TRUE(guests);
    EXPECT_TRUE(guests->allow_unauthenticated_users);
}

TEST_F(HostScreen, APickedSaveIsTheFallbackUntilCleared) {
    // Clicking the load name opens the hosting variant of the load picker, whose node names end in
    // kForHostingSuffix.
    click(*ui_, "host a game - load name");
    (void)host_->tick(*ui_);
    const std::string hosting(kForHostingSuffix);
    ASSERT_TRUE(shown(*ui_, "load picker - back" + hosting));
    // Choosing entry 0 and pressing load closes the picker on the next frame and puts the save's
    // display name on the load name node.
    click(*ui_, "load picker - entry proto" + hosting + "index 0");
    click(*ui_, "load picker - load button" + hosting);
    (void)host_->tick(*ui_);
    EXPECT_FALSE(shown(*ui_, "load picker - back" + hosting));
    auto picked = go();
    const saves::SaveDirEntry listed = hosting_load_picker().picker->entries().at(0);
    EXPECT_EQ(text_of(*ui_, "host a game - load name"), listed.display_name);
    EXPECT_EQ(listed.path, std::filesystem::path(saves_.path()) / "harbour.json");
    ASSERT_TRUE(picked);
    // The picked save's path, as a string, becomes the configuration's load fallback.
    EXPECT_EQ(picked->load_fallback, listed.path.string());

    // Clearing removes both the shown name and the fallback.
    click(*ui_, "host a game - load clear");
    auto cleared = go();
    EXPECT_EQ(text_of(*ui_, "host a game - load name"), std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->load_fallback, std::nullopt);
}

TEST_F(HostScreen, CloseTopmostClosesThePickerFirstThenTheScreen) {
    click(*ui_, "host a game - load name");
    (void)host_->tick(*ui_);
    // close_topmost returns whether it closed anything: first the picker lying over the screen,
    // then the screen, then nothing.
    EXPECT_TRUE(host_->close_topmost(*ui_));
    EXPECT_FALSE(shown(*ui_, std::string("load picker - back") + std::string(kForHostingSuffix)));
    EXPECT_TRUE(shown(*ui_, "host a game - back"));
    EXPECT_TRUE(host_->close_topmost(*ui_));
    EXPECT_FALSE(shown(*ui_, "host a game - back"));
    EXPECT_FALSE(host_->close_topmost(*ui_));

    // The close button hides the screen as well, on the frame that follows its click.
    ui_->set_shown(ui_->index_of("host a game - back"), true);
    click(*ui_, "host a game - close");
    (void)host_->tick(*ui_);
    EXPECT_FALSE(shown(*ui_, "host a game - back"));
}

// A screen built again on the same nodes: the old screen's listeners go at their first click, which
// reaches only the new screen.
TEST_F(HostScreen, ARebuiltScreenAloneAnswersTheClicks) {
    // Resetting first destroys the old screen before the new one registers on the same nodes.
    host_.reset();
    host_.emplace(*ui_, "Second");
    ui_->set_shown(ui_->index_of("host a game - back"), true);
    auto config = go();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->publishing->server_name, "Second");
    // A further tick without a click returns nothing, so the single click produced exactly one
    // configuration.
    EXPECT_FALSE(host_->tick(*ui_)) << "one click, one configuration";
}

// What the front end's host command carries, byte for byte, and read back.
TEST_F(HostScreen, TheConfigurationItBuildsIsTheGoldenText) {
    set(kServerName, "Ann's Server");
    set(kAutosaveName, "autosave");
    set(kCount, "10");
    set(kInterval, "5");
    set(kPort, "8431");
    // Ticking the password box focuses its field, so after one frame the typed s3cret goes there.
    click(*ui_, "host a game - password enable checkbox");
    (void)host_->tick(*ui_);
    ui_->type_text("s3cret");
    click(*ui_, "host a game - go button");
    const auto json = host_->tick(*ui_);
    ASSERT_TRUE(json);
    // The interval of 5 in Minutes is written as 300 Seconds. Fields the screen does not set, such
    // as load_fallback and admin_password, are written as null.
    EXPECT_EQ(*json,
              R"({"content_path":"","load_fallback":null,"autosave_name":"autosave","autosave_count":10,)"
              R"("autosave_interval":{"Seconds":300},"autosave_when_nobody_is_connected":true,)"
              R"("pause_when_nobody_is_connected":false,"require_password":"s3cret","admin_users":[],)"
              R"("allow_unauthenticated_users":true,"admin_password":null,"use_dev_infra":false,)"
              R"("port_number":8431,"publishing":{"server_name":"Ann's Server","server_owner_jwt":"TO DO",)"
              R"("use_udp_relay":true}})");
    const auto back = server::read_game_server_config_json(*json);
    ASSERT_TRUE(back);
    // Starts from a default configuration and sets only what the screen fills in, so every other
    // field is compared at its default.
    server::GameServerConfig expected;
    expected.autosave_name = "autosave";
    expected.autosave_count = 10;
    expected.autosave_interval = server::Seconds{300};
    expected.autosave_when_nobody_is_connected = true;
    expected.require_password = server::SecretText{"s3cret"};
    expected.port_number = 8431;
    expected.allow_unauthenticated_users = true;
    expected.publishing = server::PublishingInfo{"Ann's Server", server::SecretText{"TO DO"}, true};
    EXPECT_EQ(*back, expected);
}

// Each known name, matched exactly, selects its unit without printing. Any other name selects Days
// and prints one line to stderr, with invalid bytes replaced by U+FFFD.
TEST(AutosaveUnits, EachNameSelectsItsUnitAndAnyOtherDaysWithALine) {
    const std::pair<const char*, AutosaveUnit> names[] = {
        {"Seconds", AutosaveUnit::Seconds},
        {"Minutes", AutosaveUnit::Minutes},
        {"Hours", AutosaveUnit::Hours},
        {"Days", AutosaveUnit::Days},
    };
    for (const auto& [name, unit] : names) {
        testing::internal::CaptureStderr();
        host_server_ui_set_autosave_units(name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(autosave_units(), unit) << name;
    }
    // Set to Seconds first, so the switch to Days can only come from the bad name.
    host_server_ui_set_autosave_units("Seconds");
    testing::internal::CaptureStderr();
    // Lowercase minutes is not a known name, so the match is case-sensitive.
    host_server_ui_set_autosave_units("minutes\xff");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INVALID TIME UNITS NAME FROM C++: 'minutes\xEF\xBF\xBD'\n");
    EXPECT_EQ(autosave_units(), AutosaveUnit::Days);
}

} // namespace
} // namespace quarvane::online_menus
