#include "ui/ui2.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ui/flat_handles.h"
#include "render/install_dir.h"
#include "tests/common/temp_dir.h"
#include "ui/dev_dirs.h"
#include "ui/game_ui_files.h"
#include "ui_fixture.h"

namespace quarvane {
namespace {

using test::Rgba;

class Ui2 : public test::UiFixture {};

TEST_F(Ui2, ReadsTheUiBesideTheProgram) {
    // The program's directory ends with a separator, and the line shows one.
    ASSERT_TRUE(InstallDir().ends_with('/'));
    EXPECT_EQ(loaded_, "Loading UI from '" + InstallDir() + "ui2/'\n");
    EXPECT_TRUE(ui.IsShown("greeting"));
    EXPECT_FALSE(ui.IsShown("build - utils - stem"));
}

TEST(Ui2Directory, DevelopmentDirectoriesSitInTheSourceTree) {
    // With or without the separator SDL ends the program's directory with, one separator joins them.
    const struct {
        const char* base;
        bool dev_dirs;
        const char* dir;
    } cases[] = {
        {"/opt/q/", false, "/opt/q/ui2/"},
        {"/opt/q", false, "/opt/q/ui2/"},
        {"/opt/q/", true, "/opt/q/../game/ui2/"},
        {"/opt/q", true, "/opt/q/../game/ui2/"},
        {"/x/Q.app/Contents/MacOS/", true, "/x/Q.app/Contents/MacOS/../../../game/ui2/"},
        {"/x/Q.app/Contents/MacOS", true, "/x/Q.app/Contents/MacOS/../../../game/ui2/"},
        {"./", false, "./ui2/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UI2::UiDirectory(c.base, c.dev_dirs), c.dir) << c.base << (c.dev_dirs ? " (dev)" : "");
    EXPECT_FALSE(UseDevDirs());
    SetUseDevDirs(true);
    EXPECT_TRUE(UseDevDirs());
    SetUseDevDirs(false);
}

// The game's definition files, each case in a scratch directory: a file that is not there is named once,
// by the front end (the loader never meets it); one that is there but cannot be read is named once, by the
// loader's report. Either way the path shows up exactly once, whatever is done with the UI afterwards.
TEST(Ui2Files, AMissingOrUnreadableDefinitionFileIsNamedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> spoiled; // files of kGameUiFiles that the case breaks
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const Case cases[] = {
        {"all there", {}, nullptr},
        {"main menu missing", {"main_menu.ron"}, [](const auto& p) { std::filesystem::remove(p); }},
        {"two missing", {"hud_tools.ron", "tilt.ron"}, [](const auto& p) { std::filesystem::remove(p); }},
        {"a dangling link",
         {"main_menu.ron"},
         [](const auto& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink("gone.ron", p);
         }},
        {"not UTF-8", {"pause_menu.ron"}, [](const auto& p) { std::ofstream(p) << "{\xff}"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const std::string_view file : kGameUiFiles)
            dir.write(std::string(file), "{\"" + std::string(file) + " node\": SimpleButton()}");
        for (const std::string& file : c.spoiled)
            c.spoil(dir.path() / file);
        const std::string ui_dir = dir.path().string() + "/";

        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        UI2::NameMissingFiles(ui_dir, kGameUiFiles);
        ::UiState* state = ui_new(ui_dir.c_str());
        for (int frame = 0; frame < 3; ++frame) {
            for (const std::string_view file : kGameUiFiles)
                ui_set_text(state, (std::string(file) + " node").c_str(), "frame");
        }
        ui_free(state);
        const std::string out =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

        for (const std::string_view file : kGameUiFiles) {
            const std::string path = ui_dir + std::string(file);
            std::size_t times = 0;
            for (auto at = out.find("'" + path + "'"); at != std::string::npos;
                 at = out.find("'" + path + "'", at + 1))
                ++times;
            const bool spoiled = std::find(c.spoiled.begin(), c.spoiled.end(), file) != c.spoiled.end();
            EXPECT_EQ(times, spoiled ? 1u : 0u) << file << "\n" << out;
            // Each of its nodes is missed every frame and told once.
            std::size_t node_lines = 0;
            const std::string miss = "Can't find node named '" + std::string(file) + " node'\n";
            for (auto at = out.find(miss); at != std::string::npos; at = out.find(miss, at + 1))
                ++node_lines;
            EXPECT_EQ(node_lines, spoiled ? 1u : 0u) << file;
        }
    }
}

// A file the game cannot do without, missing or damaged, is named in the text that ends the program (the
// constructor throws it to the restart loop, whose message box shows it), before a core screen's strict
// lookup could stop the program without a word, or a game start with no menu to leave by or no panel to
// tell the player why anything failed. Every other file may be missing: its screen is gone.
TEST(Ui2Files, AMissingOrDamagedRequiredFileIsNamedInTheEndText) {
    struct Case {
        std::string name;
        std::string file; // the file spoiled
        std::function<void(const std::filesystem::path&)> spoil;
        bool named;
    };
    const auto remove = [](const std::filesystem::path& p) { std::filesystem::remove(p); };
    const auto garble = [](const std::filesystem::path& p) { std::ofstream(p) << "{\"pause menu\": Simple"; };
    std::vector<Case> cases = {
        {"all there", "", nullptr, false},
        {"pause menu unparseable", "pause_menu.ron", garble, true},
        {"tutorial not UTF-8", "tutorial.ron", [](const auto& p) { std::ofstream(p) << "{\xff}"; }, true},
        // Without the main menu a game can be neither started nor left; without the message panel no
        // reason for anything reaches the player.
        {"main menu unparseable", "main_menu.ron", garble, true},
        {"message panel unparseable", "tilt.ron", garble, true},
    };
    // Every file of the game, missing.
    for (const std::string_view file : kGameUiFiles) {
        const bool required = std::any_of(kRequiredUiFiles.begin(), kRequiredUiFiles.end(),
                                          [&](const RequiredUiFile& r) { return r.file == file; });
        cases.push_back({std::string(file) + " missing", std::string(file), remove, required});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const std::string_view file : kGameUiFiles) {
            std::string nodes = "{\"" + std::string(file) + " node\": SimpleButton(),";
            for (const RequiredUiFile& required : kRequiredUiFiles)
                if (required.file == file) nodes += "\"" + std::string(required.node) + "\": SimpleButton(),";
            dir.write(std::string(file), nodes + "}");
        }
        if (c.spoil) c.spoil(dir.path() / c.file);
        const std::string ui_dir = dir.path().string() + "/";
        testing::internal::CaptureStdout();
        ::UiState* state = ui_new(ui_dir.c_str());
        testing::internal::GetCapturedStdout();
        const std::string text = UI2::MissingRequiredFile(state, ui_dir, kRequiredUiFiles);
        ui_free(state);
        EXPECT_EQ(text, c.named ? "The game can't start: the interface file '" + ui_dir + c.file +
                                      "' is missing or damaged."
                                : "");
    }
}

// Each file the game cannot do without defines the node that tells whether it loaded.
TEST(Ui2Files, TheShippedRequiredFilesDefineTheirNodes) {
    for (const RequiredUiFile& required : kRequiredUiFiles) {
        SCOPED_TRACE(required.file);
        test::TempDir dir;
        std::filesystem::copy_file(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2/" +
                                       std::string(required.file),
                                   dir.path() / required.file);
        testing::internal::CaptureStdout();
        ::UiState* state = ui_new((dir.path().string() + "/").c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ui_has_node(state, std::string(required.node).c_str())) << required.node;
        ui_free(state);
    }
}

// The list names exactly the definition files the build copies into the installation tree.
TEST(Ui2Files, TheGameListMatchesTheInstalledDefinitions) {
    std::vector<std::string> installed;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUARVANE_SOURCE_DIR) + "/assets/ui2"))
        installed.push_back(entry.path().filename().string());
    std::sort(installed.begin(), installed.end());
    std::vector<std::string> listed(kGameUiFiles.begin(), kGameUiFiles.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(installed, listed);
}

TEST_F(Ui2, CallbacksRunAfterTheCoresListenersInRegistrationOrder) {
    std::vector<std::string> calls;
    UiState* state = from_flat(ui.State());
    state->add_click_listener(state->index_of("greeting"), [&] {
        calls.push_back("core");
        return false;
    });
    ui.OnClick("greeting", [&] { calls.push_back("first"); });
    ui.OnClick("greeting", [&] {
        calls.push_back("second");
        // Registered during the dispatch: runs from the next click on.
        ui.OnClick("greeting", [&] { calls.push_back("third"); });
    });
    ui.OnClick("build - roads", [&] { calls.push_back("roads"); });
    EXPECT_TRUE(ClickCell(1, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"core", "first", "second"}));
    calls.clear();
    EXPECT_TRUE(ClickCell(1, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"core", "first", "second", "third"}));
    calls.clear();
    EXPECT_FALSE(ClickCell(9, 9)); // nothing there: the world's click
    EXPECT_TRUE(calls.empty());
}

TEST_F(Ui2, AThrowingCallbackEndsTheDispatchAndTheRestWaitsForTheNextClick) {
    std::vector<std::string> calls;
    ui.OnClick("greeting", [&] { throw 7; });
    ui.OnClick("build - roads", [&] { calls.push_back("roads"); });
    ui.Draw();
    // Two clicks recorded before any dispatch: the core keeps both names.
    from_flat(ui.State())->click(CellX(1), CellY(0));
    EXPECT_THROW(ui.Click(CellX(3), CellY(2)), int);
    EXPECT_TRUE(calls.empty());
    ui.Click(CellX(9), CellY(9));
    EXPECT_EQ(calls, (std::vector<std::string>{"roads"}));
}

TEST_F(Ui2, AnEmptyTextRemovesTheText) {
    ui.Draw();
    // The greeting's text is yellow: some of it shows on the node.
    auto yellow_pixels = [&] {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x) {
                const Rgba c = canvas.At(x, y);
                if (c.r > 200 && c.g > 200 && c.b < 100) ++n;
            }
        return n;
    };
    EXPECT_GT(yellow_pixels(), 10);
    ui.SetText("greeting", "");
    ui.Draw();
    EXPECT_EQ(yellow_pixels(), 0);
    ui.SetText("greeting", "Back");
    ui.Draw();
    EXPECT_GT(yellow_pixels(), 10);
}

TEST_F(Ui2, ASteadyFrameCreatesNoTexture) {
    ui.Draw();
    const auto created = ui.Renderer().TexturesCreated();
    EXPECT_GT(created, 0u);
    ui.Draw();
    ui.Draw();
    EXPECT_EQ(ui.Renderer().TexturesCreated(), created);
}

TEST_F(Ui2, ImagesAndTheUiLoadFromAnyWorkingDirectory) {
    const std::string name = "ui2-test-icon-" + std::to_string(::getpid()) + ".png";
    test::WritePng(InstallDir() + name, 8, 8, {255, 0, 255, 255});
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path("/");
    ui.SetImage("icon", name);
    EXPECT_NO_THROW(ui.Draw());
    testing::internal::CaptureStdout();
    {
        UI2 again(canvas.context());
        EXPECT_TRUE(again.IsShown("greeting"));
    }
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(was);
    std::filesystem::remove(InstallDir() + name);
    const Rgba c = canvas.At(CellX(3), CellY(0) + 10);
    EXPECT_EQ(c, (Rgba{255, 0, 255, 255}));
    ui.SetImage("icon", "");
    canvas.Clear({0, 0, 0, 255});
    ui.Draw();
    EXPECT_NE(canvas.At(CellX(3), CellY(0) + 10), (Rgba{255, 0, 255, 255}));
}

TEST_F(Ui2, TextColourSplitsIntoComponents) {
    ui.SetText("greeting", "MMMMMMMM");
    ui.SetTextColor("greeting", 0xFF00FF00u); // opaque green
    ui.Draw();
    int green = 0;
    for (int x = 0; x < 120; ++x) {
        const Rgba c = canvas.At(x, CellY(0));
        if (c.g > 200 && c.r < 60 && c.b < 120) ++green;
    }
    EXPECT_GT(green, 5);
}

TEST_F(Ui2, ScaleLevelsAndTyping) {
    ui.SetScaleLevel(3);
    EXPECT_EQ(ui.GetScaleLevel(), 3);
    EXPECT_TRUE(ui.ScaleStepUp());
    EXPECT_EQ(ui.GetScaleLevel(), 4);
    EXPECT_TRUE(ui.ScaleStepDown());
    EXPECT_EQ(ui.GetScaleLevel(), 3);
}

TEST_F(Ui2, TypingBackspaceAndPaste) {
    const UiState* state = from_flat(ui.State());
    const std::size_t search = state->index_of("search");
    EXPECT_TRUE(ui.IsTyping());
    ui.TypeText("ab");
    ui.Backspace();
    EXPECT_EQ(state->text(search), "a");
    ASSERT_EQ(SDL_SetClipboardText("xyz"), 0) << SDL_GetError();
    ui.PasteClipboard();
    EXPECT_EQ(state->text(search), "axyz");
    ASSERT_EQ(SDL_SetClipboardText(""), 0);
    ui.PasteClipboard(); // nothing on the clipboard: nothing typed
    EXPECT_EQ(state->text(search), "axyz");
    ui.SetText("search", "");
    EXPECT_EQ(state->text(search), std::nullopt);
}

TEST_F(Ui2, InstantiatedCopiesAnswerToTheirNames) {
    ui.Instantiate("greeting", " copy");
    EXPECT_TRUE(ui.IsShown("greeting copy"));
    ui.SetShown("greeting copy", false);
    EXPECT_FALSE(ui.IsShown("greeting copy"));
    EXPECT_TRUE(ui.IsShown("greeting"));
}

} // namespace
} // namespace quarvane
