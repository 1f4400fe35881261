/*
 * Checks parse_ui_def_text, which turns a text of named node definitions into a map from each name
 * to a variant holding either a SimpleButtonDef behind a unique_ptr or an AutoStackerDef by value,
 * or else an error whose to_string reads "line:column: message". The cases cover a hand-written
 * fixture, the defaults of empty parentheses, file-level and field-level errors with their exact
 * columns, a round trip through ron::encode_pretty, repeated names and deep nesting. The helpers
 * read fixture files, unwrap a button from the variant, and reduce a parse to "ok" or its error
 * text so cases compare as pairs of strings.
 */
#include "core/ui/ui_defs.h"

#include "core/base/ron/typed.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace quarvane {
namespace {

// Reads the file whole and in binary mode so its bytes reach the parser as they are; if the file
// can't be opened the result is empty, which the parser rejects at 1:1 for want of an opening
// brace.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QUARVANE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// at throws std::out_of_range for an absent name, and std::get throws std::bad_variant_access if
// the node is a stacker rather than a button.
const SimpleButtonDef& button(const NodeDefMap& nodes, const std::string& name) {
    return *std::get<std::unique_ptr<SimpleButtonDef>>(nodes.at(name));
}

// Any successful parse collapses to "ok", so a case can state either outcome as one string.
std::string error_of(std::string_view text) {
    auto r = parse_ui_def_text(text);
    return r ? "ok" : r.error().to_string();
}

TEST(UiDefs, ReadsAHandWrittenFile) {
    const auto nodes = parse_ui_def_text(fixture("main_menu.ron"));
    // Streaming the error text makes a failed parse show its position instead of only a false.
    ASSERT_TRUE(nodes) << nodes.error().to_string();
    ASSERT_EQ(nodes->size(), 4u);

    const auto& menu = std::get<AutoStackerDef>(nodes->at("main menu"));
    EXPECT_EQ(menu.within, std::nullopt);
    EXPECT_EQ(menu.behavior, StackerBehavior::FillDownToScreenThenExtendUpWithInterval);
    const auto& list = std::get<AutoStackerDef>(nodes->at("main menu - list"));
    EXPECT_EQ(list.within, "main menu");
    EXPECT_EQ(list.behavior, StackerBehavior::VerticalScroll);

    // Every field not set here must still hold its default for the equality below to pass.
    SimpleButtonDef title;
    title.within = "main menu";
    title.ordering = -1;
    title.z = 16;
    title.text = "Quarvane";
    title.text_align = XFrom::left;
    title.text_color = Color{255, 255, 255, 128};
    title.icon_y_align = YFrom::top;
    title.default_style.area = SymRect{{{0.25f, -4}, {0.5f, 8}}, {{0.0f, 10}, {0.0f, 40}}};
    title.default_style.fill_color = Color{10, 20, 30, 255};
    title.default_style.image_path = "ui/title.png$scale=2";
    title.while_hovered.image_tint = Color{200, 200, 200, 255};
    title.clip_contents = true;
    title.allow_clicks_thru = true;
    EXPECT_EQ(button(*nodes, "main menu - title"), title);
}

TEST(UiDefs, EmptyParenthesesGiveTheDefaults) {
    const auto nodes = parse_ui_def_text(R"({"b": SimpleButton(), "s": AutoStacker()})");
    ASSERT_TRUE(nodes) << nodes.error().to_string();
    const SimpleButtonDef& b = button(*nodes, "b");
    // Comparing with a default-constructed SimpleButtonDef checks every field at once; the lines
    // after pin some of those default values.
    EXPECT_EQ(b, SimpleButtonDef{});
    EXPECT_TRUE(b.start_enabled);
    EXPECT_FALSE(b.start_active);
    EXPECT_EQ(b.z, 1);
    EXPECT_EQ(b.text_align, XFrom::center);
    EXPECT_EQ(b.text_color, (Color{255, 255, 255, 255}));
    EXPECT_EQ(b.icon_y_align, YFrom::bottom);
    EXPECT_EQ(b.default_style, StyleDef{});
    EXPECT_EQ(std::get<AutoStackerDef>(nodes->at("s")), AutoStackerDef{});
}

TEST(UiDefs, FileLevelForms) {
    // Columns are 1-based: in {"a": SimpleButton(),,} the brace is 1, the key's quotes 2 and 4,
    // SimpleButton takes 7 to 18, its parentheses 19 and 20 and the first comma 21, so the second
    // comma at 22 is where a key string was expected.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "ok"},
        {"{} // done\n/* really */\n", "ok"},
        {"", "1:1: Expected opening `{`"},
        {"{}\n{}", "2:1: Non-whitespace trailing characters"},
        {"{\"a\": SimpleButton(),,}", "1:22: Expected string"},
        {"{\"a\": SimpleButton}", "1:19: Expected opening `(`"},
        {"{\"a\": Button()}", "1:7: Unexpected variant named `Button` in enum `NodeDef`, expected one of "
                              "`SimpleButton`, `AutoStacker`"},
        {"{\"a\": SimpleButton((z: 2))}", "1:20: Expected identifier"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(error_of(text), result) << text;
}

TEST(UiDefs, FieldRules) {
    // Each definition is wrapped in six characters of {"n": , so in "SimpleButton(z: 2147483648)"
    // the number's first digit, the 17th character, is reported at column 23; 2147483648 is 2^31,
    // one past the largest 32-bit signed value. For colour components 256 is out of bounds and -1
    // is not read as an integer at all.
    const std::pair<const char*, const char*> cases[] = {
        // AutoStacker skips what it doesn't know; SimpleButton and the records inside it refuse it.
        {"AutoStacker(behaviour: VerticalScroll)", "ok"},
        {"SimpleButton(behaviour: VerticalScroll)",
         "1:20: Unexpected field named `behaviour` in `SimpleButtonDef`, expected one of `start_enabled`, "
         "`start_active`, `within`, `ordering`, `z`, `tooltip_of`, `default`, `while_active`, "
         "`while_hovered`, `text`, `text_align`, `text_color`, `icon_y_align`, `clip_contents`, "
         "`typable`, `allow_clicks_thru`"},
        {"SimpleButton(default: (colour: None))",
         "1:30: Unexpected field named `colour` in `StyleDef`, expected one of `area`, `fill_color`, "
         "`border_color`, `image_path`, `image_tint`"},
        // Optional colours take every form; the text colour only the bare four components.
        {"SimpleButton(default: (fill_color: (1, 2, 3, 4)))", "ok"},
        {"SimpleButton(default: (fill_color: None))", "ok"},
        {"SimpleButton(default: (fill_color: Some((1, 2, 3, 4))))", "ok"},
        {"SimpleButton(text_color: None)", "1:32: Expected opening `(`"},
        {"SimpleButton(text_color: (1, 2, 3))",
         "1:40: Found 3 elements where an array of length 4 was expected"},
        {"SimpleButton(text_color: (1, 2, 3, 4, 5))", "1:45: Expected closing `)`"},
        {"SimpleButton(text_color: (1, 2, 3, 256))", "1:42: Integer is out of bounds"},
        {"SimpleButton(text_color: (1, 2, 3, -1))", "1:42: Expected integer"},
        // Every field of the rectangle records is required.
        {"SimpleButton(default: (area: (x_axis: (from: (frac: 0.5), dist: (frac: 1, px: 0)),"
         " y_axis: (from: (frac: 0, px: 0), dist: (frac: 1, px: 0)))))",
         "1:62: Unexpected missing field `px`"},
        {"SimpleButton(default: (area: Rect(x_axis: ())))",
         "1:36: Expected struct `SymRect` but found `Rect`"},
        {"SimpleButton(z: 1, z: 2)", "1:26: Unexpected duplicate field `z`"},
        {"SimpleButton(z: 2147483648)", "1:23: Integer is out of bounds"},
        {"SimpleButton(text_align: middle)", "1:32: Unexpected variant named `middle` in enum `XFrom`, "
                                             "expected one of `left`, `center`, `right`"},
        {"SimpleButton(within: \"a\", tooltip_of: Some(\"b\"), text: None)", "ok"},
        {"SimpleButton(ordering: 1.5)", "1:31: Expected comma"},
        {"SimpleButton(default: (area: (x_axis: (from: (frac: 1_0.5, px: 0)))))",
         "1:59: Unexpected underscore in float"},
    };
    for (const auto& [def, result] : cases) {
        // Columns count from the start of the whole text: {"n": <definition>}.
        const std::string text = std::string("{\"n\": ") + def + "}";
        EXPECT_EQ(error_of(text), result) << def;
    }
}

// The declarations that read a definition also write it: what is written reads back the same.
TEST(UiDefs, WrittenDefinitionsReadBack) {
    const auto nodes = parse_ui_def_text(fixture("main_menu.ron"));
    ASSERT_TRUE(nodes) << nodes.error().to_string();
    // encode_pretty can fail, so its result is checked before it is parsed again.
    const auto text = ron::encode_pretty(*nodes);
    ASSERT_TRUE(text);
    const auto back = parse_ui_def_text(*text);
    // The written text is streamed on failure so the column in the error can be found in it.
    ASSERT_TRUE(back) << back.error().to_string() << "\n" << *text;
    ASSERT_EQ(back->size(), nodes->size());
    for (const auto& [name, def] : *nodes) {
        // Alternative 0 is the unique_ptr to SimpleButtonDef, so buttons are compared through
        // button(), which dereferences; comparing the unique_ptrs themselves would compare
        // addresses.
        ASSERT_EQ(back->at(name).index(), def.index()) << name;
        if (def.index() == 0)
            EXPECT_EQ(button(*back, name), button(*nodes, name)) << name;
        else
            EXPECT_EQ(std::get<AutoStackerDef>(back->at(name)), std::get<AutoStackerDef>(def)) << name;
    }
}

TEST(UiDefs, LaterDuplicateNameWins) {
    // The same key twice is not an error; the map keeps one entry, the later definition.
    const auto nodes = parse_ui_def_text(R"({"a": SimpleButton(z: 1), "a": SimpleButton(z: 2)})");
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->size(), 1u);
    EXPECT_EQ(button(*nodes, "a").z, 2);
}

TEST(UiDefs, DeepNestingIsAnError) {
    // The 200 parentheses are never closed, yet the error names the nesting limit, so the parser
    // stops on depth before it reaches the end of input.
    std::string deep = "{\"a\": AutoStacker(x: ";
    for (int i = 0; i < 200; ++i)
        deep += "(";
    const auto r = parse_ui_def_text(deep);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("Nesting limit"), std::string::npos);
}

} // namespace
} // namespace quarvane
