#include "core/menus/settings.h"
#include "tests/common/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvane {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Settings customised() {
    Settings s;
    s.fullscreen = false;
    s.ui_scaling_step = -3;
    s.edge_scroll_enabled = true;
    s.mouse_move_is_absolute = false;
    s.master_volume = 0.1;
    s.music_volume = 0.0;
    s.sfx_volume = 0.333;
    s.mute_in_background = false;
    s.scroll_invert = true;
    s.use_dev_infra = true;
    return s;
}

TEST(SettingsPath, JoinsWithOneSlash) {
    EXPECT_EQ(settings_path("/home/p/.local/share/tormuvale/quarvane/"),
              "/home/p/.local/share/tormuvale/quarvane/settings.ron");
    EXPECT_EQ(settings_path("/tmp/x"), "/tmp/x/settings.ron");
}

TEST(SettingsFormat, DefaultsInThePrettyForm) {
    EXPECT_EQ(format_settings(Settings{}), "(\n"
                                           "    fullscreen: true,\n"
                                           "    ui_scaling_step: 0,\n"
                                           "    edge_scroll_enabled: false,\n"
                                           "    mouse_move_is_absolute: true,\n"
                                           "    master_volume: 0.8,\n"
                                           "    music_volume: 1.0,\n"
                                           "    sfx_volume: 1.0,\n"
                                           "    mute_in_background: true,\n"
                                           "    scroll_invert: false,\n"
                                           "    use_dev_infra: false,\n"
                                           ")");
}

TEST(SettingsParse, AcceptedForms) {
    Settings only_fullscreen;
    only_fullscreen.fullscreen = false;
    Settings scaled;
    scaled.ui_scaling_step = -2147483648;
    scaled.master_volume = 1.0;
    const std::pair<const char*, Settings> cases[] = {
        {"()", Settings{}},
        {"(fullscreen: false)", only_fullscreen},
        {"Settings(fullscreen: false,)", only_fullscreen},
        {"Settings (\n  fullscreen: false\n)", only_fullscreen},
        {"(colour: [1, (2, 3)], fullscreen: false, other: Some(x))", only_fullscreen},
        {"(fullscreen: false) // trailing comment\n\n\n", only_fullscreen},
        {"/* lead */ (fullscreen /* mid */ : false) /* end */", only_fullscreen},
        {"(ui_scaling_step: -2147483648, master_volume: 1)", scaled},
        {"#![enable(implicit_some)]\n(fullscreen: false)", only_fullscreen},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parse_settings(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().to_string();
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(SettingsParse, RejectedForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "1:1: Expected opening `(` for struct `Settings`"},
        {"Other(fullscreen: false)", "1:1: Expected struct `Settings` but found `Other`"},
        {"(fullscreen: false, fullscreen: true)", "1:21: Unexpected duplicate field `fullscreen`"},
        {"(ui_scaling_step: 1.5)", "1:20: Expected comma"},
        {"(fullscreen: 1)", "1:14: Expected boolean"},
        {"(ui_scaling_step: 2147483648)", "1:19: Integer is out of bounds"},
        {"(master_volume: \"loud\")", "1:17: Expected float"},
        {"(fullscreen: false) x", "1:21: Non-whitespace trailing characters"},
        {"(fullscreen: false)\n(fullscreen: false)", "2:1: Non-whitespace trailing characters"},
        {"(fullscreen false)", "1:13: Expected colon"},
        {"(fullscreen: false", "1:19: Expected closing `)`"},
        {"#![enable(no_such_flag)]\n()", "1:11: Unknown extension `no_such_flag`"},
        {"#[enable(implicit_some)]\n()", "1:1: Expected an `#![enable(...)]` attribute"},
        {"#![enable(implicit_some]\n()", "1:24: Expected closing `)]` after the enable attribute"},
        {"(x: [[[[", "1:9: Expected closing `]`"},
    };
    for (const auto& [text, error] : cases) {
        const auto parsed = parse_settings(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().to_string(), error) << text;
    }
    // An unknown field nested beyond the limit is an error, not a crash.
    const std::string deep = "(x: " + std::string(200, '[') + std::string(200, ']') + ")";
    EXPECT_FALSE(parse_settings(deep));
}

TEST(SettingsFile, VolumesOutOfRangeTakeTheirDefaultsAndTheRestIsKept) {
    TempDir dir;
    struct Case {
        const char* text;
        double master, music, sfx;
        const char* lines;
    };
    const Case cases[] = {
        {"(master_volume: NaN, fullscreen: false)", 0.8, 1.0, 1.0,
         "Settings: `master_volume` is not a volume from 0.0 to 1.0; using its default\n"},
        {"(music_volume: inf, fullscreen: false)", 0.8, 1.0, 1.0,
         "Settings: `music_volume` is not a volume from 0.0 to 1.0; using its default\n"},
        {"(sfx_volume: -inf, master_volume: 1.5, music_volume: 0.5, fullscreen: false)", 0.8, 0.5, 1.0,
         "Settings: `sfx_volume` is not a volume from 0.0 to 1.0; using its default\n"
         "Settings: `master_volume` is not a volume from 0.0 to 1.0; using its default\n"},
        {"(sfx_volume: -0.0001, fullscreen: false)", 0.8, 1.0, 1.0,
         "Settings: `sfx_volume` is not a volume from 0.0 to 1.0; using its default\n"},
        {"(master_volume: 1e400, fullscreen: false)", 0.8, 1.0, 1.0,
         "Settings: `master_volume` is not a volume from 0.0 to 1.0; using its default\n"},
        {"(master_volume: 0.0, music_volume: 1.0, sfx_volume: -0.0, fullscreen: false)", 0.0, 1.0, -0.0, ""},
    };
    const std::string kept_line =
        "Settings: the file is kept as '" + (dir.path() / "settings.ron.unreadable").string() + "'\n";
    for (const auto& c : cases) {
        write_text(dir.path() / "settings.ron", c.text);
        ::testing::internal::CaptureStderr();
        const Settings loaded = load_settings(dir.path().string());
        // The next write of the settings leaves the refused values out: the file is kept first.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), *c.lines == '\0' ? "" : c.lines + kept_line)
            << c.text;
        EXPECT_EQ(loaded.master_volume, c.master) << c.text;
        EXPECT_EQ(loaded.music_volume, c.music) << c.text;
        EXPECT_EQ(loaded.sfx_volume, c.sfx) << c.text;
        EXPECT_FALSE(loaded.fullscreen) << c.text;
    }
    // The parser itself prints nothing; it names the refused fields in text order.
    std::vector<std::string_view> refused;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(parse_settings("(sfx_volume: NaN, master_volume: 2.0)", &refused));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(refused, (std::vector<std::string_view>{"sfx_volume", "master_volume"}));
}

TEST(SettingsParse, EnableAttributeAddsItsFlag) {
    // Without the attribute a bare value is not an optional value; the settings record has none, so
    // an unknown field shows the flag's effect only through acceptance of the attribute itself.
    EXPECT_TRUE(parse_settings("#![enable(implicit_some, unwrap_newtypes,)] #![enable()] ()"));
    EXPECT_TRUE(parse_settings("# ! [ enable ( unwrap_variant_newtypes ) ] ()"));
}

TEST(SettingsFile, RoundTrips) {
    TempDir dir;
    for (const Settings& s : {Settings{}, customised()}) {
        ASSERT_TRUE(save_settings(dir.path().string(), s));
        EXPECT_EQ(load_settings(dir.path().string()), s);
        const std::string text = read_text(dir.path() / "settings.ron");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
        EXPECT_EQ(text.back(), ')');
    }
    // Extreme values survive the text form too (volumes stay within 0.0..1.0, see VolumesOutOfRange).
    Settings extreme;
    extreme.ui_scaling_step = 2147483647;
    extreme.master_volume = 1e-300;
    extreme.music_volume = 0.9999999999999999;
    extreme.sfx_volume = 0.1 + 0.2;
    ASSERT_TRUE(save_settings(dir.path().string() + "/", extreme));
    EXPECT_EQ(load_settings(dir.path().string()), extreme);
}

TEST(SettingsFile, LoadGivesDefaultsForUnusableFiles) {
    TempDir dir;
    EXPECT_EQ(load_settings(dir.path().string()), Settings{}); // no file
    EXPECT_EQ(load_settings(dir.path().string() + "/missing/dir"), Settings{});

    // Nothing of these reads as a field on its own.
    const char* unusable[] = {
        "",                                                          // empty
        "[false]",                                                   // wrong shape
        "(fullscreen: \"\xFF\")",                                    // not UTF-8
        "(fullscreen: 0, ui_scaling_step: 0.5, master_volume: 2.0)", // every value wrong
    };
    for (const char* text : unusable) {
        write_text(dir.path() / "settings.ron", text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_settings(dir.path().string()), Settings{}) << text;
        testing::internal::GetCapturedStderr();
    }
    fs::remove(dir.path() / "settings.ron");
    fs::create_directory(dir.path() / "settings.ron"); // a directory where the file should be
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_settings(dir.path().string()), Settings{});
    testing::internal::GetCapturedStderr();
}

// A file that does not read as a whole costs only the fields that do not read on their own: one typo
// in a value, a missing comma, a duplicate, a wrong record name or text after the record leave every
// other value as the player set it.
TEST(SettingsFile, OneBadFieldKeepsTheOthers) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(Settings&)> expect; // the fields kept, set on a default record
        std::vector<std::string_view> kept;
    };
    const std::string written = format_settings(customised());
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const auto all_but = [](std::function<void(Settings&)> reset) {
        return [reset](Settings& s) {
            s = customised();
            reset(s);
        };
    };
    const Case cases[] = {
        {"a misspelt boolean",
         with("fullscreen: false", "fullscreen: flase"),
         all_but([](Settings& s) { s.fullscreen = true; }),
         {"ui_scaling_step", "edge_scroll_enabled", "mouse_move_is_absolute", "master_volume", "music_volume",
          "sfx_volume", "mute_in_background", "scroll_invert", "use_dev_infra"}},
        {"a fractional scale step",
         with("ui_scaling_step: -3", "ui_scaling_step: -3.5"),
         all_but([](Settings& s) { s.ui_scaling_step = 0; }),
         {"fullscreen", "edge_scroll_enabled", "mouse_move_is_absolute", "master_volume", "music_volume",
          "sfx_volume", "mute_in_background", "scroll_invert", "use_dev_infra"}},
        {"a missing comma",
         with("master_volume: 0.1,", "master_volume: 0.1"),
         all_but([](Settings&) {}),
         {"fullscreen", "ui_scaling_step", "edge_scroll_enabled", "mouse_move_is_absolute", "master_volume",
          "music_volume", "sfx_volume", "mute_in_background", "scroll_invert", "use_dev_infra"}},
        {"a volume out of range beside a typo",
         with("master_volume: 0.1,", "master_volume: 7.0,\n    scroll_invert: yes,"),
         all_but([](Settings& s) { s.master_volume = 0.8; }),
         {"fullscreen", "ui_scaling_step", "edge_scroll_enabled", "mouse_move_is_absolute", "music_volume",
          "sfx_volume", "mute_in_background", "scroll_invert", "use_dev_infra"}},
        {"one line with a wrong name and a comment",
         "Config(fullscreen: false, /* was: true, */ music_volume: 0.5) // end",
         [](Settings& s) {
             s.fullscreen = false;
             s.music_volume = 0.5;
         },
         {"fullscreen", "music_volume"}},
        {"a duplicate: the later one wins",
         "(fullscreen: false, sfx_volume: 0.25, fullscreen: true)",
         [](Settings& s) { s.sfx_volume = 0.25; },
         {"fullscreen", "sfx_volume"}},
        {"text after the record",
         "(edge_scroll_enabled: true) and more",
         [](Settings& s) { s.edge_scroll_enabled = true; },
         {"edge_scroll_enabled"}},
        {"an unknown field with a broken value",
         "(colour: [1, 2, ui_scaling_step: 4)",
         [](Settings& s) { s.ui_scaling_step = 4; },
         {"ui_scaling_step"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(parse_settings(c.text)) << c.text;
        Settings expected;
        c.expect(expected);
        std::vector<std::string_view> kept;
        EXPECT_EQ(recover_settings(c.text, &kept), expected) << c.text;
        EXPECT_EQ(kept, c.kept);

        TempDir dir;
        write_text(dir.path() / "settings.ron", c.text);
        std::string notice;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_settings(dir.path().string(), &notice), expected);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("; keeping " + std::string(c.kept.front())), std::string::npos) << err;
        // The player is told which settings took their defaults and where the file is kept.
        const std::string file = (dir.path() / "settings.ron").string();
        EXPECT_NE(notice.find("\nThe settings file '" + file + "' has an error (line "), std::string::npos)
            << notice;
        EXPECT_TRUE(notice.ends_with("\nYour file is kept as '" + file + ".unreadable'.")) << notice;
        for (const std::string_view field : c.kept)
            EXPECT_EQ(notice.find(field, notice.find("\nBack at ")), std::string::npos) << field;
        EXPECT_EQ(read_text(dir.path() / "settings.ron.unreadable"), c.text);
    }
}

// What the player is told of a file that was not taken whole: a title and lines that claim no more than
// happened. A name that is no setting is named, with the setting it may have meant when one the file
// leaves out is close; "reset" only ever names settings the file gives a value for.
TEST(SettingsFile, ThePlayerIsToldWhatWasNotTakenAndNothingElse) {
    const std::string written = format_settings(customised());
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string text = written;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const auto error_of = [](const std::string& text) {
        const ron::Error e = parse_settings(text).error();
        return fmt::format("line {}, column {}: {}", e.line, e.column, e.message);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string title;
        // The lines between the first (which names the file) and the last (which names the copy); "{}"
        // stands for the reader's error.
        std::vector<std::string> lines;
    };
    const std::string missing_comma = with("master_volume: 0.1,", "master_volume: 0.1");
    const std::string joined = "(fullscreen: false ui_scaling_step: 3, scroll_invert: true)";
    const Case cases[] = {
        {"a misspelt name",
         "(fullscreen: false, scrol_invert: true)",
         "A setting was not understood",
         {"Not a setting of this game, so left out: scrol_invert (if scroll_invert was meant, it is at its "
          "default)."}},
        {"a misspelt name beside the right one",
         "(scroll_invert: true, scrol_invert: false)",
         "A setting was not understood",
         {"Not a setting of this game, so left out: scrol_invert."}},
        {"a missing comma",
         missing_comma,
         "The settings file has a mistake",
         {"Every setting in it was read all the same."}},
        {"a missing comma on one line",
         joined,
         "Some settings were reset",
         {"Back at their defaults: fullscreen, ui_scaling_step."}},
        {"a misspelt value",
         with("fullscreen: false", "fullscreen: flase"),
         "A setting was reset",
         {"Back at its default: fullscreen."}},
        {"two volumes out of range",
         "(sfx_volume: 2.0, master_volume: -1.0, music_volume: 0.5)",
         "Some settings were reset",
         {"Back at their defaults: master_volume, sfx_volume."}},
        {"a broken value and a misspelt name",
         "(fullscreen: 0, mute_in_backgrond: false)",
         "A setting was reset",
         {"Back at its default: fullscreen.",
          "Not a setting of this game, so left out: mute_in_backgrond (if mute_in_background was meant, it "
          "is at its default)."}},
        {"ten unknown names",
         "(a: 1, b: 1, c: 1, d: 1, e: 1, f: 1, g: 1, h: 1, i: 1, a: 2, j: 1)",
         "Some settings were not understood",
         {"Not settings of this game, so left out: a, b, c, d, e, f, g, h and 2 more."}},
        {"an empty file", "", "Your settings were reset", {"Every setting is back at its default."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir.path() / "settings.ron", c.text);
        std::string notice;
        testing::internal::CaptureStderr();
        load_settings(dir.path().string(), &notice);
        testing::internal::GetCapturedStderr();

        const std::string file = (dir.path() / "settings.ron").string();
        const bool reads = parse_settings(c.text).has_value();
        std::string expected = c.title + "\n";
        expected += reads ? "The settings file '" + file + "' was read, but not all of it could be used."
                          : "The settings file '" + file + "' has an error (" + error_of(c.text) + ").";
        for (const std::string& line : c.lines)
            expected += "\n" + line;
        expected += "\nYour file is kept as '" + file + ".unreadable'.";
        EXPECT_EQ(notice, expected);
        EXPECT_EQ(read_text(dir.path() / "settings.ron.unreadable"), c.text);
    }

    // A file taken whole says nothing.
    TempDir dir;
    write_text(dir.path() / "settings.ron", written);
    std::string notice;
    EXPECT_EQ(load_settings(dir.path().string(), &notice), customised());
    EXPECT_EQ(notice, "");
    EXPECT_FALSE(fs::exists(dir.path() / "settings.ron.unreadable"));
}

// A name that is no setting is named on standard error and left out; the file is kept, since the next
// write of the settings leaves the name out.
TEST(SettingsFile, ANameThatIsNoSettingIsNamedAndTheFileKept) {
    TempDir dir;
    const std::string text = "(scrol_invert: true, fullscreen: false)";
    write_text(dir.path() / "settings.ron", text);
    testing::internal::CaptureStderr();
    const Settings loaded = load_settings(dir.path().string());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded.fullscreen);
    EXPECT_FALSE(loaded.scroll_invert);
    EXPECT_EQ(err, "Settings: `scrol_invert` is not a setting; left out\nSettings: the file is kept as '" +
                       (dir.path() / "settings.ron.unreadable").string() + "'\n");
    ASSERT_TRUE(save_settings(dir.path().string(), loaded));
    EXPECT_EQ(read_text(dir.path() / "settings.ron.unreadable"), text);
}

TEST(SettingsFile, LoadTakesAFileWithOneField) {
    TempDir dir;
    write_text(dir.path() / "settings.ron", "(\n    fullscreen: false,\n)\n");
    Settings expected;
    expected.fullscreen = false;
    EXPECT_EQ(load_settings(dir.path().string()), expected);
}

TEST(SettingsFile, FailedSaveIsReportedAndKeepsThePreviousFile) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.ron";
    ASSERT_TRUE(save_settings(dir.path().string(), customised()));
    const std::string before = read_text(file);

    // Writes beyond the file-size limit fail with EFBIG, even for root. The limit lies between the
    // length of the stderr line (captured into a file) and that of the settings text.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const auto result = save_settings(dir.path().string(), Settings{});
    const std::string err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value(), EFBIG);
    EXPECT_EQ(err, "Failed to write settings file at path '" + file.string() + "' because of error '" +
                       result.error().message() + "'\n");
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(load_settings(dir.path().string()), customised());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsFile, SaveIntoAMissingDirectoryFails) {
    TempDir dir;
    testing::internal::CaptureStderr();
    const auto result = save_settings(dir.path().string() + "/absent", Settings{});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value(), ENOENT);
    EXPECT_NE(err.find("Failed to write settings file at path '"), std::string::npos);
}

// A settings file that does not read: one line naming it and the reader's error, the fields that still
// read (else the defaults), and the player's bytes kept beside it (replacing an earlier copy) before the
// settings are written over it.
TEST(SettingsFile, AFileThatDoesNotReadIsNamedAndKept) {
    constexpr std::uintmax_t kFiftyMegabytes = 50u << 20;
    const struct {
        const char* name;
        // Lays out the file; returns the bytes that must be kept, or nothing for a file too large to
        // compare (its size is compared instead).
        std::function<std::optional<std::string>(const fs::path& dir)> make;
        std::string error; // what the line says after the file's name
        Settings kept;     // what still reads
    } cases[] = {
        {"a misspelt value",
         [](const fs::path& dir) {
             const std::string text = "(\n    fullscreen: flase,\n    master_volume: 0.25,\n)";
             write_text(dir / "settings.ron", text);
             write_text(dir / "settings.ron.unreadable", "an older copy");
             return std::optional(text);
         },
         "line 2, column 17: ",
         [] {
             Settings s;
             s.master_volume = 0.25;
             return s;
         }()},
        {"invalid UTF-8 in a comment",
         [](const fs::path& dir) {
             const std::string text = "(\n    // caf\xE9 au lait\n    fullscreen: false,\n)";
             write_text(dir / "settings.ron", text);
             return std::optional(text);
         },
         "line 2, column 11: Invalid UTF-8",
         [] {
             Settings s;
             s.fullscreen = false;
             return s;
         }()},
        {"a 50 MB file",
         [](const fs::path& dir) -> std::optional<std::string> {
             std::ofstream(dir / "settings.ron") << "(fullscreen: false)";
             fs::resize_file(dir / "settings.ron", kFiftyMegabytes);
             return std::nullopt;
         },
         "larger than the limit of " + std::to_string(kMaxSettingsFileBytes) + " bytes", Settings{}},
        {"a link to a file with a typo",
         [](const fs::path& dir) {
             const std::string text = "(scroll_invert: ture)";
             fs::create_directory(dir / "elsewhere");
             write_text(dir / "elsewhere" / "mine.ron", text);
             fs::create_symlink("elsewhere/mine.ron", dir / "settings.ron");
             return std::optional(text);
         },
         "line 1, column 17: ", Settings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::optional<std::string> bytes = c.make(dir.path());
        const std::string file = (dir.path() / "settings.ron").string();

        testing::internal::CaptureStderr();
        const Settings loaded = load_settings(dir.path().string());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.kept);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.starts_with("Can't read settings file '" + file + "': " + c.error)) << err;
        EXPECT_TRUE(err.ends_with(std::string(c.kept == Settings{} ? "; using the defaults" : "") +
                                  ", the file is kept as '" + file + ".unreadable'\n"))
            << err;

        // The game's end writes what was kept; the copy keeps what the player had.
        ASSERT_TRUE(save_settings(dir.path().string(), loaded));
        const fs::path kept = dir.path() / "settings.ron.unreadable";
        if (bytes)
            EXPECT_EQ(read_text(kept), *bytes);
        else
            EXPECT_EQ(fs::file_size(kept), kFiftyMegabytes);
        EXPECT_EQ(load_settings(dir.path().string()), c.kept);
    }
}

// Saving through a symbolic link named settings.ron: a link to the player's file stays a link and the
// file behind it takes the settings; a link that ends anywhere but at a file is replaced, never written
// into.
TEST(SettingsFile, SavingThroughALink) {
    const struct {
        const char* name;
        const char* target;  // of the link, relative to the directory
        const char* written; // the file that must hold the settings afterwards, or null
        bool stays_link;
    } cases[] = {
        {"a link to a file", "mine/settings.ron", "mine/settings.ron", true},
        {"a chain of links to a file", "second.ron", "mine/settings.ron", true},
        {"a link to a file not made yet", "mine/new.ron", "mine/new.ron", true},
        {"a link to a directory", "mine", "settings.ron", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.path() / "mine");
        write_text(dir.path() / "mine" / "settings.ron", "(fullscreen: true)");
        fs::create_symlink("mine/settings.ron", dir.path() / "second.ron");
        fs::create_symlink(c.target, dir.path() / "settings.ron");

        ASSERT_TRUE(save_settings(dir.path().string(), customised()));
        EXPECT_EQ(fs::is_symlink(dir.path() / "settings.ron"), c.stays_link);
        EXPECT_EQ(read_text(dir.path() / c.written), format_settings(customised()));
        EXPECT_EQ(load_settings(dir.path().string()), customised());
        EXPECT_TRUE(fs::is_directory(dir.path() / "mine"));
    }

    // A loop of links is refused with the line, and left as it was.
    TempDir dir;
    fs::create_symlink("b.ron", dir.path() / "settings.ron");
    fs::create_symlink("settings.ron", dir.path() / "b.ron");
    testing::internal::CaptureStderr();
    const auto result = save_settings(dir.path().string(), customised());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value(), ELOOP);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "settings.ron"));
}

} // namespace
} // namespace quarvane
