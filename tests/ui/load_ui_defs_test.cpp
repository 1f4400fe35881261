/*
 * Tests reading UI definitions: each regular file whose name ends exactly in ".ron", at any depth,
 * is parsed into UiDefs nodes by name. Every problem becomes one string in errors, formatted as
 * "'path' - kind: 'detail'". A file that fails to read or parse adds none of its nodes but does
 * not stop the others. load_ui_defs_and_report also prints the errors; the last test loads the
 * game's own asset directory through UiState::load.
 */
#include "core/ui/load_ui_defs.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/ui/ui_state.h"
#include "ui_test_util.h"

namespace quarvane {
namespace {

using test::TempDir;

// A file defining one SimpleButton under the given name, with the given text.
std::string button_file(const std::string& name, const std::string& text = "") {
    return R"({")" + name + R"(": SimpleButton(text: ")" + text + R"("),})";
}

// Collects definitions through load_ui_defs, leaving out the printing step of
// load_ui_defs_and_report.
UiDefs load_quietly(const std::filesystem::path& dir) {
    UiDefs defs;
    load_ui_defs(dir, defs);
    return defs;
}

TEST(LoadUiDefs, EmptyDirectoryGivesNothingAndPrintsNothing) {
    TempDir dir;
    testing::internal::CaptureStdout();
    const UiDefs defs = load_ui_defs_and_report(dir.path().string());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(defs.nodes.empty());
    EXPECT_TRUE(defs.errors.empty());
}

TEST(LoadUiDefs, MissingDirectoryIsReportedAsOneError) {
    TempDir dir;
    const std::string missing = (dir.path() / "nowhere").string();
    testing::internal::CaptureStdout();
    const UiDefs defs = load_ui_defs_and_report(missing);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(defs.nodes.empty());
    ASSERT_EQ(defs.errors.size(), 1u);
    EXPECT_EQ(defs.errors[0], "'" + missing + "' - Can't list directory: 'No such file or directory'");
    // The report prints a count line and then each error on its own tab-indented line.
    EXPECT_EQ(out, "1 errors:\n\t" + defs.errors[0] + "\n");
}

TEST(LoadUiDefs, OnlyNamesEndingInDotRonAreRead) {
    TempDir dir;
    dir.write("upper.RON", button_file("upper"));
    dir.write("backup.ron.bak", button_file("backup"));
    dir.write("ron", button_file("bare"));
    dir.write(".ron", button_file("hidden"));
    dir.write("deep/er/still.ron", button_file("deep"));
    const UiDefs defs = load_quietly(dir.path());
    EXPECT_TRUE(defs.errors.empty());
    EXPECT_EQ(defs.nodes.size(), 2u);
    // The suffix test is case-sensitive and whole: ".ron" alone counts, while "ron", ".RON" and
    // ".ron.bak" do not; subdirectories are searched.
    EXPECT_TRUE(defs.nodes.contains("hidden"));
    EXPECT_TRUE(defs.nodes.contains("deep"));
}

TEST(LoadUiDefs, SameNameInTwoFilesKeepsTheLaterOneWithOneError) {
    TempDir dir;
    const auto a = dir.write("a.ron", button_file("twice", "from a"));
    const auto b = dir.write("sub/b.ron", button_file("twice", "from b"));
    const UiDefs defs = load_quietly(dir.path());
    ASSERT_EQ(defs.errors.size(), 1u);
    // The listing order decides which file comes later; the error names that one, and its definition won.
    const bool b_later = defs.errors[0] == "'" + b.string() + "' - Duplicate node name: 'twice'";
    if (!b_later) {
        EXPECT_EQ(defs.errors[0], "'" + a.string() + "' - Duplicate node name: 'twice'");
    }
    // Whichever file is read second replaces the first file's definition.
    const auto& def = *std::get<std::unique_ptr<SimpleButtonDef>>(defs.nodes.at("twice"));
    EXPECT_EQ(def.text, b_later ? "from b" : "from a");
}

TEST(LoadUiDefs, BadFilesCostOnlyThemselves) {
    TempDir dir;
    // A misspelt field is skipped in a stacker but makes a button's whole file invalid.
    dir.write("stacker.ron", R"({"list": AutoStacker(behaviour: VerticalScroll, within: "panel")})");
    const auto button =
        dir.write("button.ron", R"({"ok in bad file": SimpleButton(), "bad": SimpleButton(txet: "x")})");
    dir.write("colours.ron", R"({"colours": SimpleButton(default: (fill_color: (1, 2, 3, 4)),
                                 while_active: (fill_color: None), while_hovered: (fill_color: Some((5, 6, 7, 8))))})");
    const auto three = dir.write("three.ron", R"({"three": SimpleButton(text_color: (1, 2, 3))})");
    const auto empty = dir.write("empty.ron", "");
    dir.write("empty map.ron", "{} // nothing here");
    const auto latin1 = dir.write("latin1.ron", "{\"caf\xe9\": SimpleButton()}");
    const UiDefs defs = load_quietly(dir.path());

    // Only "list" and "colours" survive; "empty map.ron" parses but holds nothing.
    EXPECT_EQ(defs.nodes.size(), 2u);
    const auto& list = std::get<AutoStackerDef>(defs.nodes.at("list"));
    EXPECT_EQ(list.behavior, StackerBehavior::SimpleDown);
    EXPECT_EQ(list.within, "panel");
    const auto& colours = *std::get<std::unique_ptr<SimpleButtonDef>>(defs.nodes.at("colours"));
    EXPECT_EQ(colours.while_hovered.fill_color, (Color{5, 6, 7, 8}));

    ASSERT_EQ(defs.errors.size(), 4u);
    const auto has_error = [&](const std::filesystem::path& file, const std::string& start,
                               const std::string& within = "") {
        for (const auto& e : defs.errors)
            if (e.starts_with("'" + file.string() + "' - " + start) && e.find(within) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has_error(button, "Can't parse file: '1:", "Unexpected field named `txet`"));
    EXPECT_TRUE(has_error(three, "Can't parse file: '1:"));
    EXPECT_TRUE(has_error(empty, "Can't parse file: '1:1: "));
    // Bytes that are not UTF-8 fail at reading, before any parse.
    EXPECT_TRUE(has_error(latin1, "Can't read file: '"));
}

TEST(LoadUiDefs, LinksToDirectoriesAreNotFollowed) {
    TempDir dir;
    dir.write("real/inside.ron", button_file("inside"));
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link.ron");
    const UiDefs defs = load_quietly(dir.path());
    // "inside" is found once, through "real", and not again through either link.
    EXPECT_EQ(defs.nodes.size(), 1u);
    // The link whose name ends in ".ron" is read as a file, and a directory is not one.
    ASSERT_EQ(defs.errors.size(), 1u);
    EXPECT_EQ(defs.errors[0],
              "'" + (dir.path() / "link.ron").string() + "' - Can't read file: 'not a regular file'");
}

TEST(LoadUiDefs, NamedPipesAndDevicesAreRefusedWithoutBlocking) {
    TempDir dir;
    dir.write("ok.ron", button_file("ok"));
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.ron").c_str(), 0600), 0);
    // Reading a FIFO would wait for a writer, and /dev/zero never ends; both are refused before
    // any read.
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.ron");
    const UiDefs defs = load_quietly(dir.path());
    EXPECT_EQ(defs.nodes.size(), 1u);
    ASSERT_EQ(defs.errors.size(), 2u);
    for (const auto& e : defs.errors)
        EXPECT_NE(e.find("Can't read file: 'not a regular file'"), std::string::npos) << e;
}

TEST(LoadUiDefs, PathsThatAreNotUtf8AreShownReplaced) {
    UiDefs defs;
    // The path's 0xE9 byte is shown as U+FFFD in the message.
    push_ui_load_error(defs, std::filesystem::path("dir/caf\xe9.ron"), "Can't read file", "detail");
    EXPECT_EQ(defs.errors.at(0), "'dir/caf\xEF\xBF\xBD.ron' - Can't read file: 'detail'");
}

TEST(LoadUiDefs, TheGamesOwnDefinitionsLoadWithoutErrors) {
    // QUARVANE_SOURCE_DIR must be defined by the build for this test to compile.
    const std::filesystem::path dir = std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "ui2";
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    // Neither the files nor the names they point at give a line.
    testing::internal::CaptureStdout();
    const auto ui = UiState::load(dir.string());
    // A clean load prints nothing, neither for the files nor for unknown names they refer to.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GT(ui->node_count(), 0u);
}

} // namespace
} // namespace quarvane
