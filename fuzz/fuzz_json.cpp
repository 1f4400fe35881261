// fuzz-deps: quarvane_base
// Decodes arbitrary bytes as a buffered value and into a few typed records (text path and buffered
// path), then re-encodes what decoded; checking a value unbuilt agrees with reading it. Nothing may crash,
// hang or allocate beyond the input's size.
#include "core/base/json/json.h"
#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

using namespace quarvane;

// Two unsigned integers, neither marked defaulted; reached only as the values of Extra::demands.
struct Limits {
    std::uint64_t min = 0;
    std::uint64_t cap = 0;
    static constexpr auto json_record() {
        return json::record<Limits>("Limits", json::field("min", &Limits::min),
                                    json::field("cap", &Limits::cap));
    }
};

// One map keyed by text and one by UtilId, so decoding is tried with both a string key and a typed
// key. It is flattened into Def below.
struct Extra {
    std::map<std::string, Limits> demands;
    std::map<UtilId, std::uint64_t> util;
    static constexpr auto json_record() {
        return json::record<Extra>("Extra", json::field("demands", &Extra::demands).defaulted(),
                                   json::field("util", &Extra::util).defaulted());
    }
};

// Mixes a fixed-size array, an optional enum, an optional string, a float, a byte vector and a
// flattened record, so one input reaches many field decoders.
struct Def {
    std::array<std::uint8_t, 2> footprint{};
    std::optional<ZoneType> zone;
    std::optional<std::string> name;
    float speed = 0.0f;
    std::vector<std::uint8_t> seed;
    Extra extra;
    static constexpr auto json_record() {
        return json::record<Def>(
            "Def", json::field("footprint", &Def::footprint), json::field("zone", &Def::zone),
            json::field("name", &Def::name), json::field("speed", &Def::speed).defaulted(),
            json::field("seed", &Def::seed).defaulted(), json::flatten("extra", &Def::extra));
    }
};

// Ping, Chat, Joined and Moved give Msg one alternative of each of the four variant shapes used
// here: unit, newtype, tuple and struct.
struct Ping {
    static constexpr auto json_variant() { return json::unit_variant<Ping>("Ping"); }
};
struct Chat {
    std::string text;
    static constexpr auto json_variant() { return json::newtype_variant("Chat", &Chat::text); }
};
struct Joined {
    Uuid id;
    TilePos at;
    static constexpr auto json_variant() { return json::tuple_variant("Joined", &Joined::id, &Joined::at); }
};
struct Moved {
    TilePos from;
    std::optional<double> cost;
    static constexpr auto json_variant() {
        return json::struct_variant<Moved>("Moved", json::field("from", &Moved::from),
                                           json::field("cost", &Moved::cost));
    }
};
using Msg = std::variant<Ping, Chat, Joined, Moved>;

// Bare and Turned are both tuple records that start with a tile and end with a name. Turned alone
// has a rotation between them.
struct Bare {
    TilePos tile;
    std::string name;
    static constexpr auto json_record() { return json::tuple_record("Bare", &Bare::tile, &Bare::name); }
};
struct Turned {
    TilePos tile;
    std::uint8_t rotation = 0;
    std::string name;
    static constexpr auto json_record() {
        return json::tuple_record("Turned", &Turned::tile, &Turned::rotation, &Turned::name);
    }
};
using Entry = std::variant<Bare, Turned>;

// The cells map is keyed by TilePos, a non-string key. The vectors hold the untagged Entry and the
// tagged Msg, so variants are decoded inside containers.
struct World {
    std::vector<Entry> entries;
    std::unordered_map<TilePos, std::int64_t> cells;
    std::vector<Msg> msgs;
    static constexpr auto json_record() {
        return json::record<World>("World", json::field("entries", &World::entries).defaulted(),
                                   json::field("cells", &World::cells).defaulted(),
                                   json::field("msgs", &World::msgs).defaulted());
    }
};

} // namespace

// Untagged: no name marks the alternative, so the decoder must tell Bare from Turned by their
// contents alone.
template <>
struct quarvane::json::EnumInfo<Entry> {
    static constexpr std::string_view name = "Entry";
    static constexpr bool untagged = true;
};

namespace {

// Decodes T from the text and, when parsing gave one, from the parsed value. Only the text path is
// held to a property: what it encodes must decode again unless the encoder answered
// kCannotSerialize. The remaining calls only have to return.
template <class T>
void exercise(std::string_view text, const quarvane::json::Value* value) {
    auto decoded = quarvane::json::decode<T>(text);
    if (decoded) {
        const std::string again = quarvane::json::encode_message(*decoded);
        auto back = quarvane::json::decode<T>(again);
        // What we write, we read.
        if (again != quarvane::json::kCannotSerialize && !back) std::abort();
        (void)quarvane::json::debug_string(*decoded);
    } else {
        (void)decoded.error().text();
    }
    // encode_pretty's output is produced but not checked.
    if (value != nullptr) {
        auto from_value = quarvane::json::decode_value<T>(*value);
        if (from_value) (void)quarvane::json::encode_pretty(*from_value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A parsed value must survive encode and parse unchanged, except when it could not be
    // serialized.
    auto value = quarvane::json::parse(text);
    if (value) {
        const std::string written = quarvane::json::encode_message(*value);
        auto reparsed = quarvane::json::parse(written);
        if (written != quarvane::json::kCannotSerialize && (!reparsed || *reparsed != *value)) {
            // -0.0 == 0.0 and NaN cannot occur; any difference is a fault.
            std::abort();
        }
    }
    // Null when parsing failed, which makes exercise skip its value path.
    const quarvane::json::Value* v = value ? &*value : nullptr;
    exercise<Def>(text, v);
    exercise<Msg>(text, v);
    exercise<World>(text, v);
    // A bare vector of the untagged Entry reaches untagged decoding at the top level.
    exercise<std::vector<Entry>>(text, v);
    // Skipping the text without building a value only has to return.
    quarvane::json::Reader skip(text);
    (void)(skip.ignore_value() && skip.end());
    // Checking a value without building it agrees with reading it, error for error.
    quarvane::json::Reader check(text);
    const bool checked = quarvane::json::check_value(check) && check.end();
    if (checked != value.has_value()) std::abort();
    // The error texts are compared only when both failed, so value.error() is valid here.
    if (!checked && check.take_error().text() != value.error().text()) std::abort();
    return 0;
}
