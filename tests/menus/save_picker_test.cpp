// The save picker over temporary save directories, clicked through the flat ui_click and typed into
// through the flat ui_type_text; the game's save is a recording action.
#include "core/menus/save_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/broken_invariant.h"
#include "core/base/read_file.h"
#include "core/ui/flat_handles.h"
#include "picker_fixture.h"
#include "quarvane/flat/pickers.h"
#include "quarvane/flat/ui.h"

namespace quarvane {
namespace {

using test::click_node;
using test::entry_name;

// Keeps every path and record name that the picker hands to save_game, in call order, and writes
// no file, so tests check only what the picker asked for.
class RecordingSave final : public SaveGameAction {
public:
    void save_game(std::string path, saves::RecentSaveRecord record) override {
        paths.push_back(std::move(path));
        records.push_back(std::move(record.name));
    }
    std::vector<std::string> paths;
    // The names handed on to be recorded once written.
    std::vector<std::string> records;
};

// Each test gets a fresh UI built from save_picker_defs and an empty save directory; the picker
// exists only after make(), so a test puts its files first.
class SavePickerTest : public testing::Test {
protected:
    void SetUp() override {
        ui_ = test::ui_of(test::save_picker_defs());
        // The flat handle points at the same UiState that ui_ owns, so text typed through
        // ::ui_type_text or ::ui_backspace shows up in ui_->text.
        ui = to_flat(ui_.get());
    }

    void make() { picker.emplace(*ui_, saves.dir()); }
    // open() fills the typing field by itself, as OpeningFillsInTheCurrentSaveWhenListed checks
    // before any step; the label and the matched entry are updated only by the step that follows.
    void open(std::optional<std::string_view> current = std::nullopt) {
        picker->open(*ui_, current);
        picker->step(*ui_, game);
    }
    void step() { picker->step(*ui_, game); }
    void click(const std::string& name) { click_node(*ui_, name); }
    void type(const std::string& text) { ::ui_type_text(ui, text.c_str()); }
    // Setting the text to nullopt empties the field; typed() reads that as "", and later keys then
    // start from nothing.
    void clear_typed() { ui_->set_text(ui_->index_of("save picker - typing"), std::nullopt); }

    std::string typed() const { return ui_->text(ui_->index_of("save picker - typing")).value_or(""); }
    std::string label() const { return ui_->text(ui_->index_of("save picker - save button")).value_or(""); }
    bool save_active() const { return ui_->is_active(ui_->index_of("save picker - save button")); }
    bool is_open() const { return picker->is_open(*ui_); }
    // The positions of the active entry nodes.
    std::vector<std::size_t> active_entries() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0;; ++i) {
            const auto node = ui_->lookup(entry_name("save picker", i));
            if (!node) return out;
            if (ui_->is_active(*node)) out.push_back(i);
        }
    }
    std::optional<std::string> most_recent() const {
        // The read is capped at 1 << 16 = 65536 bytes; a file that cannot be read, such as one
        // never written, gives nullopt.
        auto text = read_file(saves.path_of("most-recent-save.txt"), 1 << 16);
        if (!text) return std::nullopt;
        return *text;
    }

    test::SaveDirFixture saves;
    std::unique_ptr<UiState> ui_;
    ::UiState* ui = nullptr;
    std::optional<SavePicker> picker;
    RecordingSave game;
};

// Matching uses the whole listed name, including any sub-directory, and ignores case. A prefix
// ("Alph"), a longer name ("Alphab"), a name without its directory ("gamma") or a trailing space
// never matches.
TEST_F(SavePickerTest, TheTypedNameIsMatchedIgnoringCase) {
    saves.put("Alpha.json.gz");
    saves.put("beta.json.gz");
    saves.put("sub/Gamma.json.gz");
    make();
    open();
    ASSERT_EQ(picker->entries().size(), 3u);

    struct Case {
        const char* typed;
        std::optional<std::size_t> match; // position in the list: Alpha, beta, sub/Gamma
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"Alpha", 0},
        {"alpha", 0},
        {"ALPHA", 0},
        {"Alphab", std::nullopt},
        {"Alph", std::nullopt},
        {"BETA", 1},
        {"sub/gamma", 2},
        {"gamma", std::nullopt},
        {"sub/", std::nullopt},
        {"Beta ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from an empty field, because typing appends to what is already there.
        clear_typed();
        type(c.typed);
        step();
        EXPECT_EQ(label(), c.match ? "Overwrite" : "Create");
        // The save button gets its active look only on a match, but it can still be clicked on
        // "Create", as SavingUnderANewNameWithDirectories shows.
        EXPECT_EQ(save_active(), c.match.has_value());
        EXPECT_EQ(picker->selection(), c.match);
        EXPECT_EQ(active_entries(),
                  c.match ? std::vector<std::size_t>{*c.match} : std::vector<std::size_t>{});
    }
}

TEST_F(SavePickerTest, OneMoreCharacterCreatesAndBackspaceOverwritesAgain) {
    saves.put("town.json.gz");
    make();
    open();
    type("TOWN");
    step();
    EXPECT_EQ(label(), "Overwrite");
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{0});
    // "TOWNs" matches no listed name, so the label turns to "Create"; the backspace returns the
    // field to "TOWN", which matches again.
    type("s");
    step();
    EXPECT_EQ(label(), "Create");
    EXPECT_TRUE(active_entries().empty());
    ::ui_backspace(ui);
    step();
    EXPECT_EQ(label(), "Overwrite");
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{0});
}

// Several files share the name city apart from case and extension. The expected position, 3, is
// the last of them in the list, not the first.
TEST_F(SavePickerTest, AmongEqualNamesTheLastIsMatched) {
    saves.put("city.json");
    saves.put("city.json.gz");
    saves.put("CITY.json.gz");
    saves.put("a.json.gz");
    saves.put("d.json.gz");
    make();
    open();
    type("City");
    step();
    EXPECT_EQ(picker->selection(), std::optional<std::size_t>(3));
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{3});
}

TEST_F(SavePickerTest, ClickingAnEntryTypesItsName) {
    saves.put("b.json.gz");
    saves.put("deep/er/a.json.gz");
    make();
    open();
    // A click fills the field with the entry's listed name, with its sub-directories and without
    // the extension; clicking alone saves nothing.
    click(entry_name("save picker", 0));
    step();
    EXPECT_EQ(typed(), "b");
    EXPECT_EQ(label(), "Overwrite");
    click(entry_name("save picker", 1));
    step();
    EXPECT_EQ(typed(), "deep/er/a");
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{1});
    EXPECT_TRUE(game.paths.empty());
}

// The save path is the directory, "/", the typed name and ".json.gz". Missing directories are
// created before save_game is called, and the picker closes after saving.
TEST_F(SavePickerTest, SavingUnderANewNameWithDirectories) {
    make();
    open();
    type("new/deep/city");
    step();
    EXPECT_EQ(label(), "Create");
    click("save picker - save button");
    step();
    // The path is joined with a plain "/", so the expected value is built the same way and not
    // through path_of.
    EXPECT_EQ(game.paths, std::vector<std::string>{saves.dir() + "/new/deep/city.json.gz"});
    EXPECT_TRUE(std::filesystem::is_directory(saves.path_of("new/deep")));
    EXPECT_EQ(game.records, std::vector<std::string>{"new/deep/city"});
    // Recording the name waits for the written file: the picker itself records nothing.
    EXPECT_EQ(most_recent(), std::nullopt);
    EXPECT_FALSE(is_open());
}

// The existing file is "Harbour", but the path and the record use the typed case, "harbour".
TEST_F(SavePickerTest, ACaseVariantOverwritesUnderTheTypedName) {
    saves.put("Harbour.json.gz");
    make();
    open();
    type("harbour");
    step();
    EXPECT_EQ(label(), "Overwrite");
    click("save picker - save button");
    step();
    EXPECT_EQ(game.paths, std::vector<std::string>{saves.dir() + "/harbour.json.gz"});
    EXPECT_EQ(game.records, std::vector<std::string>{"harbour"});
}

TEST_F(SavePickerTest, NamesThatSaveNothingKeepThePickerOpen) {
    saves.write("most-recent-save.txt", "marker");
    make();
    // Empty, parent-escaping, absolute and upward-walking names are refused. No save_game call is
    // made, the picker stays open, and the most-recent marker is left as written; each round opens
    // the picker again.
    for (const char* name : {"", "../outside", "/absolute", "a/../../b"}) {
        SCOPED_TRACE(name);
        open();
        type(name);
        click("save picker - save button");
        step();
        EXPECT_TRUE(is_open());
    }
    EXPECT_TRUE(game.paths.empty());
    EXPECT_EQ(most_recent(), "marker");
    // "../outside" would have landed beside the save directory, so the test checks that no such
    // file appeared there.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(saves.dir()).parent_path() / "outside.json.gz"));
}

TEST_F(SavePickerTest, CancelAndCloseSaveNothing) {
    make();
    open();
    type("kept");
    // Both clicks are queued before the single step. Cancel is taken first and closes the picker,
    // so the save click that follows does nothing.
    click("save picker - cancel button");
    click("save picker - save button");
    step();
    EXPECT_FALSE(is_open());
    EXPECT_TRUE(game.paths.empty());

    open();
    type("kept");
    click("save picker - save button");
    // Closing before the step drops the pending save click.
    picker->close(*ui_);
    step();
    EXPECT_TRUE(game.paths.empty());
    EXPECT_EQ(most_recent(), std::nullopt);
}

// Opening fills the field only when the current path names a listed save. A doubled slash still
// matches, while "inner.json" (not listed) and a missing file leave the field empty.
TEST_F(SavePickerTest, OpeningFillsInTheCurrentSaveWhenListed) {
    saves.put("plain.json.gz");
    saves.put("sub/inner.json.gz");
    make();
    struct Case {
        std::optional<std::string> current;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {saves.path_of("plain.json.gz"), "plain"},
        {saves.dir() + "//sub/inner.json.gz", "sub/inner"},
        {saves.path_of("sub/inner.json"), ""},
        {saves.path_of("missing.json.gz"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current.value_or("<none>"));
        // Text typed before opening is replaced by what open fills in, or cleared, as each case
        // checks.
        type("left over");
        picker->open(*ui_, c.current);
        EXPECT_EQ(typed(), c.typed);
        step();
        EXPECT_EQ(label(), c.typed.empty() ? "Create" : "Overwrite");
    }
}

// A name the picker proposes (the current save on opening, or a clicked entry) is selected: the first
// key replaces it, the first backspace clears it, and from then on typing adds to what was typed. The
// field shows the selection with its active look.
TEST_F(SavePickerTest, AProposedNameIsReplacedByTheFirstKey) {
    saves.put("tutorialcity.json.gz");
    saves.put("other.json.gz");
    make();
    struct Case {
        const char* name;
        bool by_click;                 // proposed by clicking the entry, else by opening on the current save
        std::vector<std::string> keys; // "\b" a backspace
        std::string typed;
    };
    // Trace of "a backspace, then typing": "\b" clears the proposed "tutorialcity" to "", "x"
    // gives "x", "y" gives "xy", and "\b" leaves "x".
    const Case cases[] = {
        {"typing after opening", false, {"round", "trip"}, "roundtrip"},
        {"typing after a click", true, {"r"}, "r"},
        {"a backspace clears", false, {"\b"}, ""},
        {"a backspace, then typing", true, {"\b", "x", "y", "\b"}, "x"},
        {"no key keeps the name", false, {}, "tutorialcity"},
    };
    const std::size_t typing = ui_->index_of("save picker - typing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_typed();
        // Entry 1 is tutorialcity, as the check of typed() below expects.
        if (c.by_click) {
            open();
            click(entry_name("save picker", 1));
        } else {
            picker->open(*ui_, saves.path_of("tutorialcity.json.gz"));
        }
        step();
        EXPECT_EQ(typed(), "tutorialcity");
        EXPECT_TRUE(ui_->is_active(typing));
        for (const std::string& key : c.keys) {
            if (key == "\b")
                ::ui_backspace(ui);
            else
                type(key);
            step();
            // The active look lasts only while the proposed name is still selected; any key ends
            // it.
            EXPECT_FALSE(ui_->is_active(typing));
        }
        EXPECT_EQ(typed(), c.typed);
        EXPECT_EQ(ui_->is_active(typing), c.keys.empty());
    }
    // Typed by the player, a name is not selected: the next key adds to it.
    clear_typed();
    // After clear_typed nothing is selected, so "s" is appended to "mine".
    type("mine");
    step();
    type("s");
    step();
    EXPECT_EQ(typed(), "mines");
}

TEST_F(SavePickerTest, ReopeningRelistsAndRematches) {
    saves.put("a.json.gz");
    saves.put("b.json.gz");
    make();
    open();
    type("b");
    step();
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{1});
    picker->close(*ui_);

    // The list is read again at each open; "0" joins the list ahead of a and b, so b moves from
    // position 1 to position 2.
    saves.put("0.json.gz");
    picker->open(*ui_, std::nullopt);
    type("b");
    step();
    // The same name is now third in the list.
    EXPECT_EQ(active_entries(), std::vector<std::size_t>{2});
    EXPECT_EQ(label(), "Overwrite");
}

TEST_F(SavePickerTest, TheLabelIsKeptWhileClosed) {
    saves.put("x.json.gz");
    make();
    // Even with x.json.gz on disk, a picker that was never opened has an empty list, so no name
    // can match.
    step(); // never opened: nothing listed
    EXPECT_EQ(label(), "Create");
    EXPECT_FALSE(save_active());
}

TEST(SavePicker, AMissingNodeStopsCreation) {
    for (const char* missing :
         {"save picker - back", "save picker - entry proto", "save picker - save button",
          "save picker - cancel button", "save picker - typing"}) {
        SCOPED_TRACE(missing);
        // The definitions are parsed again for each case, so every round lacks exactly one node.
        auto defs = parse_ui_def_text("{\n" + test::save_picker_defs() + "}");
        ASSERT_TRUE(defs);
        defs->erase(missing);
        UiState ui(*defs);
        try {
            SavePicker picker(ui, "no-such-dir");
            ADD_FAILURE() << "created without " << missing;
        } catch (const BrokenInvariant& e) {
            // Construction looks up each node and throws BrokenInvariant with this message when
            // one is absent.
            EXPECT_EQ(e.message(), "no entry found for key");
        }
    }
}

} // namespace
} // namespace quarvane
