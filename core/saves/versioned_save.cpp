/*
 * Writes the current save as a tagged JSON object compressed with gzip, and reads a tagged save
 * back into one of two body shapes, V1_1 or V1_2. deserialize streams the top object or array and
 * pulls out the tag and the sim_state entry as it goes. It buffers only the body's keys into a
 * json::Value, then decodes that value as the body the tag names. into_current turns either shape
 * into a CurrentSave, moving the legacy control and sim records into the front data.
 */
#include "core/saves/versioned_save.h"

#include "core/saves/gzip.h"

#include <array>

namespace quarvane::saves {
namespace {

constexpr std::string_view kTag = "savefile_shape_variant";
constexpr std::string_view kSimStateKey = "sim_state";
// The position in this list is the shape number read_tag returns, so 0 means V1_1 throughout
// deserialize.
constexpr std::array<std::string_view, 2> kShapes{"V1_1", "V1_2"};

// Reads the tag's value at the reader's position: 0 for V1_1, 1 for V1_2.
bool read_tag(json::Reader& r, int& shape) {
    std::string_view text;
    if (!json::detail::stream_identifier(r, text)) return false;
    // A name not in kShapes gives a negative index and is reported together with the known
    // variants.
    shape = json::detail::find_name(kShapes, text);
    if (shape < 0) {
        r.fail_custom(json::msg::unknown_variant(text, kShapes));
        r.fix_position();
        return false;
    }
    return true;
}

// The keys of the two bodies; the tag may come after them, so both shapes' keys are kept.
bool is_body_key(std::string_view key) {
    // deserialize only checks the syntax of keys outside this list and then drops them, so a new
    // body key must be added here or it never reaches the body decoder.
    return key == "game_semantic_version" || key == "front_data" || key == "camera" ||
           key == "control_data" || key == "sim_data" || key == "game_version";
}

template <class Body>
std::expected<VersionedSave, json::Error> decode_body(const json::Value& collected) {
    auto body = std::make_unique<Body>();
    json::ValueDecoder d;
    if (!json::Codec<Body>::decode(d, collected, *body)) return std::unexpected(std::move(d.error));
    VersionedSave out;
    out.body = std::move(body);
    return out;
}

} // namespace

std::expected<std::string, std::string> VersionedSave::encode_text(const CurrentSave& save) {
    json::Writer w(false, 1 << 16);
    w.begin_object();
    w.key(kTag);
    w.string("V1_2");
    w.key("game_semantic_version");
    json::Codec<std::optional<SemVer>>::encode(w, save.game_semantic_version);
    w.key("front_data");
    json::Codec<FrontData>::encode(w, save.front_data);
    w.key("camera");
    json::Codec<CameraInfo>::encode(w, save.camera);
    // The key is left out when there is no state; on reading, an absent key and a null both leave
    // the body's sim_state empty.
    if (save.sim_state) {
        w.key("sim_state");
        json::Codec<sim::SimSavedState>::encode(w, *save.sim_state);
    }
    w.end_object();
    if (!w.ok()) return std::unexpected(json::writer_error().message);
    return w.take();
}

std::expected<void, std::string> VersionedSave::write_json(const CurrentSave& save, ByteSink& sink) {
    auto text = encode_text(save);
    if (!text) return std::unexpected(std::move(text.error()));
    // The whole text is encoded before compression starts, so a writer failure returns without
    // touching the sink.
    return gzip_write(*text, sink);
}

std::expected<VersionedSave, json::Error> VersionedSave::deserialize(json::Reader& r) {
    const int c = r.parse_whitespace();
    if (c < 0) {
        r.fail_peek(json::Syntax::EofWhileParsingValue);
        return std::unexpected(r.take_error());
    }
    int shape = -1;
    json::Value collected;
    std::optional<json::Value> sim_state;
    if (c == '{') {
        json::Object entries;
        const bool ok = json::detail::stream_map(r, "internally tagged enum VersionedSave", [&] {
            bool first = true;
            for (;;) {
                const int more = r.next_key(first);
                if (more < 0) return false;
                if (more == 0) break;
                std::string_view key;
                if (!r.parse_key(key)) return false;
                if (key == kTag) {
                    // A second tag is an error even when it names the same shape.
                    if (shape >= 0) return r.fail_custom(json::msg::duplicate_field(kTag));
                    if (!r.parse_object_colon() || !read_tag(r, shape)) return false;
                    continue;
                }
                std::string owned(key);
                if (!r.parse_object_colon()) return false;
                // sim_state is held apart from the buffered entries and decoded only after the
                // body. The tag that decides whether it belongs may still come later, and V1_1
                // ignores it.
                if (owned == kSimStateKey) {
                    if (sim_state) return r.fail_custom(json::msg::duplicate_field(kSimStateKey));
                    if (!json::read_value(r, sim_state.emplace())) return false;
                    continue;
                }
                // A key neither body has is checked as it would be buffered, but not kept: the bodies
                // would pass over it anyway, and an unkept value costs no memory.
                if (!is_body_key(owned)) {
                    if (!json::check_value(r)) return false;
                    continue;
                }
                json::Value v;
                if (!json::read_value(r, v)) return false;
                entries.emplace_back(std::move(owned), std::move(v));
            }
            // The tag may appear anywhere in the object, so its absence is known only after the
            // last key.
            if (shape < 0) return r.fail_custom(json::msg::missing_field(kTag));
            return true;
        });
        if (!ok) return std::unexpected(r.take_error());
        collected = json::Value(std::move(entries));
    } else if (c == '[') {
        json::Array elements;
        const bool ok = json::detail::stream_seq(r, "internally tagged enum VersionedSave", [&] {
            bool first = true;
            const int more = r.next_element(first);
            if (more < 0) return false;
            // In the array form the tag must be the first element; the remaining elements are
            // buffered in order for the body decoder.
            if (more == 0) return r.fail_custom(json::msg::missing_field(kTag));
            if (!read_tag(r, shape)) return false;
            for (;;) {
                const int next = r.next_element(first);
                if (next < 0) return false;
                if (next == 0) return true;
                json::Value v;
                if (!json::read_value(r, v)) return false;
                elements.push_back(std::move(v));
            }
        });
        if (!ok) return std::unexpected(r.take_error());
        collected = json::Value(std::move(elements));
    } else {
        r.peek_invalid_type("internally tagged enum VersionedSave");
        return std::unexpected(r.take_error());
    }
    if (shape == 0) return decode_body<V1_1>(collected);
    auto out = decode_body<V1_2>(collected);
    // The V1_2 result is returned as it is when the body fails, when sim_state is absent or when
    // it is null; in the last two cases the body's sim_state stays empty.
    if (!out || !sim_state || sim_state->is_null()) return out;
    auto& body = *std::get<std::unique_ptr<V1_2>>(out->body);
    json::ValueDecoder d;
    if (!json::Codec<sim::SimSavedState>::decode(d, *sim_state, body.sim_state.emplace()))
        return std::unexpected(std::move(d.error));
    return out;
}

CurrentSave VersionedSave::into_current(VersionedSave save) {
    CurrentSave out;
    if (auto* current = std::get_if<std::unique_ptr<V1_2>>(&save.body)) {
        V1_2& body = **current;
        out.front_data = std::move(body.front_data);
        // The camera is copied; the other members are moved out of the body.
        out.camera = body.camera;
        out.game_semantic_version = std::move(body.game_semantic_version);
        out.sim_state = std::move(body.sim_state);
        return out;
    }
    // V1_1 splits the front records between control_data and sim_data: the sim-placed buildings
    // and the seed come from sim_data, everything else from control_data.
    V1_1& legacy = *std::get<std::unique_ptr<V1_1>>(save.body);
    ControlSaveData& control = legacy.control_data;
    FrontData& front = out.front_data;
    front.zones = std::move(control.zones);
    front.player_placed_buildings = std::move(control.player_placed_buildings);
    front.sim_placed_buildings = std::move(legacy.sim_data.sim_placed_buildings);
    front.conduits = std::move(control.conduits);
    front.subway_tiles = std::move(control.subway_tiles);
    front.treasury_balance = control.treasury_balance;
    front.seed = std::move(legacy.sim_data.seed);
    // Legacy saves carry no multiplayer records, so the loaded front data has none.
    front.multiplayer_only.reset();
    out.camera = control.camera;
    out.game_semantic_version = std::move(legacy.game_semantic_version);
    return out;
}

} // namespace quarvane::saves
