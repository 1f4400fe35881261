// The load picker over temporary save directories, driven through its flat functions and clicked
// through the flat ui_click, as the front end drives it.
#include "quarvane/flat/pickers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/broken_invariant.h"
#include "core/menus/load_picker.h"
#include "core/ui/flat_handles.h"
#include "picker_fixture.h"

namespace quarvane {
namespace {

using test::click_node;
using test::entry_name;

// The UI comes from the picker definitions, and the saves sit in a fixture directory. The picker
// is built only by make(), so a test can add files first. TearDown frees it even if it was never
// made, which load_picker_free accepts for null.
class LoadPickerTest : public testing::Test {
protected:
    void SetUp() override {
        ui_ = test::ui_of(test::load_picker_defs());
        ui = to_flat(ui_.get());
    }
    void TearDown() override { load_picker_free(picker); }

    void make() { picker = load_picker_new(ui, saves.dir().c_str()); }

    // The chosen path, or nothing; the core's string is released.
    std::optional<std::string> poll() {
        char* path = load_picker_poll(picker, ui);
        if (path == nullptr) return std::nullopt;
        std::string out = path;
        pickers_free_c_string(path);
        return out;
    }

    void click(const std::string& name) { click_node(*ui_, name); }
    void click_entry(std::size_t i) { click(entry_name("load picker", i)); }

    // The texts of the shown entry nodes, in list order.
    std::vector<std::string> shown_entries(const std::string& suffix = "") const {
        std::vector<std::string> out;
        for (std::size_t i = 0;; ++i) {
            const auto node = ui_->lookup(entry_name("load picker", i, suffix));
            if (!node) return out;
            if (ui_->is_shown(*node)) out.push_back(ui_->text(*node).value_or("<no text>"));
        }
    }

    // Unlike shown_entries, this includes hidden entries, so the length is the number of entry
    // nodes ever made.
    std::vector<bool> entry_active_states() const {
        std::vector<bool> out;
        for (std::size_t i = 0;; ++i) {
            const auto node = ui_->lookup(entry_name("load picker", i));
            if (!node) return out;
            out.push_back(ui_->is_active(*node));
        }
    }

    bool load_button_active() const { return ui_->is_active(ui_->index_of("load picker - load button")); }

    test::SaveDirFixture saves;
    std::unique_ptr<UiState> ui_;
    ::UiState* ui = nullptr;
    ::LoadPicker* picker = nullptr;
};

// With no saves, no entry node is made and the load button is inactive. A load click then leaves
// the picker open with nothing chosen, and only cancel closes it.
TEST_F(LoadPickerTest, EmptyDirectoryShowsNothingAndOnlyCancelCloses) {
    make();
    EXPECT_FALSE(load_picker_is_open(picker, ui));
    load_picker_open(picker, ui);
    EXPECT_TRUE(load_picker_is_open(picker, ui));
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(shown_entries().empty());
    EXPECT_FALSE(ui_->lookup(entry_name("load picker", 0)));
    EXPECT_FALSE(load_button_active());

    click("load picker - load button");
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(load_picker_is_open(picker, ui));

    click("load picker - cancel button");
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_FALSE(load_picker_is_open(picker, ui));
}

// notes.txt is left out. The saves are named without the extension and with their subdirectory,
// and sorted ignoring case, so "A" comes before "a/c" and both before "b".
TEST_F(LoadPickerTest, ListsBySaveNameIgnoringCaseWithSubDirectories) {
    saves.put("b.json.gz");
    saves.put("a/c.json.gz");
    saves.put("A.json.gz");
    saves.put("notes.txt");
    make();
    load_picker_open(picker, ui);
    EXPECT_EQ(shown_entries(), (std::vector<std::string>{"A", "a/c", "b"}));

    // Each entry loads its own file.
    const std::vector<std::string> files = {"A.json.gz", "a/c.json.gz", "b.json.gz"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A load closes the picker, so it is opened again for each entry.
        load_picker_open(picker, ui);
        click_entry(i);
        click("load picker - load button");
        EXPECT_EQ(poll(), saves.path_of(files[i])) << i;
    }
}

TEST_F(LoadPickerTest, ASaveInBothFormsIsListedTwiceUnderOneName) {
    saves.put("town.json.gz");
    saves.put("town.json");
    make();
    load_picker_open(picker, ui);
    // Both files show as "town". The test does not fix their order, so the paths are sorted before
    // they are compared.
    EXPECT_EQ(shown_entries(), (std::vector<std::string>{"town", "town"}));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 2; ++i) {
        load_picker_open(picker, ui);
        click_entry(i);
        click("load picker - load button");
        paths.push_back(poll().value_or(""));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{saves.path_of("town.json"), saves.path_of("town.json.gz")}));
}

TEST_F(LoadPickerTest, TheLastPickIsLoadedOnce) {
    for (const char* name : {"one.json.gz", "three.json.gz", "two.json.gz"})
        saves.put(name);
    make();
    load_picker_open(picker, ui);

    click_entry(2);
    EXPECT_EQ(poll(), std::nullopt);
    // Picking makes only that entry active and enables the load button. No path is given until
    // load is clicked.
    EXPECT_EQ(entry_active_states(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(load_button_active());

    click_entry(0);
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(entry_active_states(), (std::vector<bool>{true, false, false}));

    click("load picker - load button");
    EXPECT_EQ(poll(), saves.path_of("one.json.gz"));
    EXPECT_FALSE(load_picker_is_open(picker, ui));
    // The choice is given out once; a second poll returns nothing.
    EXPECT_EQ(poll(), std::nullopt);
}

TEST_F(LoadPickerTest, ReopeningWithFewerSavesHidesTheRestAndClearsTheSelection) {
    for (const char* name : {"a.json.gz", "b.json.gz", "c.json.gz"})
        saves.put(name);
    make();
    load_picker_open(picker, ui);
    click_entry(2);
    EXPECT_EQ(poll(), std::nullopt);
    load_picker_close(picker, ui);
    EXPECT_FALSE(load_picker_is_open(picker, ui));

    saves.remove("b.json.gz");
    saves.remove("c.json.gz");
    load_picker_open(picker, ui);
    EXPECT_EQ(shown_entries(), (std::vector<std::string>{"a"}));
    // Reopening cleared the earlier pick of entry 2, so no entry is active and load does nothing.
    EXPECT_EQ(entry_active_states()[0], false);
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_FALSE(load_button_active());
    click("load picker - load button");
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(load_picker_is_open(picker, ui));

    // The nodes made for the longer list are reused, not made again.
    saves.put("d.json.gz");
    saves.put("e.json.gz");
    load_picker_open(picker, ui);
    EXPECT_EQ(shown_entries(), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_EQ(entry_active_states(), (std::vector<bool>{false, false, false}));
    // The list was never longer than three, so no fourth entry node exists.
    EXPECT_FALSE(ui_->lookup(entry_name("load picker", 3)));
}

// Clicks of one frame are handled in the order they were made.
TEST_F(LoadPickerTest, ClicksOfOneFrameTakeEffectInOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> clicks;
        std::optional<std::string> loaded; // relative to the save directory
        bool open_after;
    };
    const std::string load = "load picker - load button";
    const std::string cancel = "load picker - cancel button";
    const std::string e0 = entry_name("load picker", 0);
    const std::string e1 = entry_name("load picker", 1);
    // "load then pick" loads nothing and stays open because the load came before any pick. "cancel
    // then load" closes and loads nothing. "load then cancel" and "load twice" load x once.
    const std::vector<Case> cases = {
        {"pick then load", {e1, load}, "y.json.gz", false},
        {"load then pick", {load, e1}, std::nullopt, true},
        {"pick, pick, load", {e1, e0, load}, "x.json.gz", false},
        {"cancel then load", {e0, cancel, load}, std::nullopt, false},
        {"load then cancel", {e0, load, cancel}, "x.json.gz", false},
        {"load twice", {e0, load, load}, "x.json.gz", false},
    };
    saves.put("x.json.gz");
    saves.put("y.json.gz");
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_picker_open(picker, ui);
        for (const std::string& name : c.clicks) {
            // A click lands only on a shown node; the picker acts on none of them before the poll.
            click(name);
        }
        EXPECT_EQ(poll(), c.loaded ? std::optional(saves.path_of(*c.loaded)) : std::nullopt);
        EXPECT_EQ(load_picker_is_open(picker, ui), c.open_after);
        // Every case ends with nothing left for a second poll.
        EXPECT_EQ(poll(), std::nullopt);
    }
}

// A pick and a load made before the close are dropped. Reopening gives no path and no selection.
TEST_F(LoadPickerTest, ClicksTakenAfterClosingAreDropped) {
    saves.put("x.json.gz");
    make();
    load_picker_open(picker, ui);
    click_entry(0);
    click("load picker - load button");
    load_picker_close(picker, ui);
    EXPECT_EQ(poll(), std::nullopt);
    load_picker_open(picker, ui);
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_FALSE(load_button_active());
}

// make() also sets up a second picker under node names ending in kForHostingSuffix, reached
// through hosting_load_picker.
TEST_F(LoadPickerTest, TheHostingCopyIsIndependent) {
    saves.put("first.json.gz");
    saves.put("second.json.gz");
    make();
    const std::string suffix(kForHostingSuffix);
    for (const char* role : {"back", "entry proto", "load button", "cancel button"})
        EXPECT_TRUE(ui_->lookup(std::string("load picker - ") + role + suffix)) << role;

    // The host screen's picker: its clicks reach only it.
    {
        HostingLoadPicker hosting = hosting_load_picker();
        ASSERT_TRUE(hosting.picker.has_value());
        hosting.picker->open(*ui_);
        EXPECT_TRUE(hosting.picker->is_open(*ui_));
    }
    EXPECT_FALSE(load_picker_is_open(picker, ui));
    // Clicks on the suffixed nodes reach only the hosting picker, so the main poll stays empty.
    click(entry_name("load picker", 1, suffix));
    click("load picker - load button" + suffix);
    EXPECT_EQ(poll(), std::nullopt);
    {
        HostingLoadPicker hosting = hosting_load_picker();
        // take_choice gives the second entry's display name and path and closes the hosting
        // picker.
        const auto chosen = hosting.picker->take_choice(*ui_);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->display_name, "second");
        EXPECT_EQ(chosen->path, saves.path_of("second.json.gz"));
        EXPECT_FALSE(hosting.picker->is_open(*ui_));
    }

    // The main picker's clicks never reach the host screen's.
    load_picker_open(picker, ui);
    click_entry(0);
    click("load picker - load button");
    EXPECT_EQ(poll(), saves.path_of("first.json.gz"));
    {
        HostingLoadPicker hosting = hosting_load_picker();
        EXPECT_FALSE(hosting.picker->take_choice(*ui_));
        // The hosting picker keeps its own last pick, index 1, after the main picker loads entry
        // 0.
        EXPECT_EQ(hosting.picker->selection(), std::optional<std::size_t>(1)); // its own last pick
    }
}

// Making a second main picker on another UI moves the hosting slot to that UI's suffixed nodes.
// Opening it shows them there and not on the first UI.
TEST_F(LoadPickerTest, ANewMainPickerReplacesTheHostingOne) {
    make();
    auto other_ui = test::ui_of(test::load_picker_defs());
    ::LoadPicker* second = load_picker_new(to_flat(other_ui.get()), saves.dir().c_str());
    saves.put("later.json.gz");
    {
        // The slot now works on the second UI's nodes.
        HostingLoadPicker hosting = hosting_load_picker();
        ASSERT_TRUE(hosting.picker.has_value());
        hosting.picker->open(*other_ui);
        EXPECT_TRUE(
            other_ui->is_shown(other_ui->index_of("load picker - back" + std::string(kForHostingSuffix))));
        EXPECT_FALSE(ui_->is_shown(ui_->index_of("load picker - back" + std::string(kForHostingSuffix))));
    }
    // The second picker is freed here; the fixture's picker is freed in TearDown.
    load_picker_free(second);
}

// Each of the four role nodes is removed in turn, and each time the constructor throws the
// lookup's "no entry found for key" message.
TEST(LoadPicker, AMissingNodeStopsCreation) {
    for (const char* missing : {"load picker - back", "load picker - entry proto",
                                "load picker - load button", "load picker - cancel button"}) {
        SCOPED_TRACE(missing);
        // The definitions are wrapped in braces so they parse as one text.
        auto defs = parse_ui_def_text("{\n" + test::load_picker_defs() + "}");
        ASSERT_TRUE(defs);
        // The list stays behind so that the entry prototype's parent is still found.
        defs->erase(missing);
        UiState ui(*defs);
        try {
            LoadPicker picker(ui, "no-such-dir", "");
            ADD_FAILURE() << "created without " << missing;
        } catch (const BrokenInvariant& e) {
            EXPECT_EQ(e.message(), "no entry found for key");
        }
    }
}

// A null UI, directory or picker makes new and poll return null and is_open return false. Open,
// close and free return without acting.
TEST(LoadPicker, NullArgumentsAreRefusedQuietly) {
    auto ui = test::ui_of(test::load_picker_defs());
    EXPECT_EQ(load_picker_new(nullptr, "."), nullptr);
    EXPECT_EQ(load_picker_new(to_flat(ui.get()), nullptr), nullptr);
    EXPECT_EQ(load_picker_poll(nullptr, to_flat(ui.get())), nullptr);
    EXPECT_FALSE(load_picker_is_open(nullptr, to_flat(ui.get())));
    load_picker_open(nullptr, to_flat(ui.get()));
    load_picker_close(nullptr, to_flat(ui.get()));
    load_picker_free(nullptr);
}

} // namespace
} // namespace quarvane
