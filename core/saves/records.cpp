#include "core/saves/records.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace quarvane::saves::forms {
namespace {

// A set read from a list: the first copy of each tile stays, in list order.
void keep_first(std::vector<TilePos>& tiles) {
    front_state::TileSet seen;
    seen.reserve(tiles.size());
    std::erase_if(tiles, [&](const TilePos& t) { return !seen.insert(t).second; });
}

// A map read from pairs: the last pair of each tile wins, kept at the place of its last occurrence.
template <class V>
void keep_last(std::vector<std::pair<TilePos, V>>& pairs) {
    front_state::TileSet seen;
    seen.reserve(pairs.size());
    std::vector<std::pair<TilePos, V>> kept;
    kept.reserve(pairs.size());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (seen.insert(it->first).second) kept.push_back(std::move(*it));
    }
    pairs.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

} // namespace

void keep_first_tiles(std::vector<TilePos>& tiles) {
    keep_first(tiles);
}

void MultiplayerOnlyForm::settle(MultiplayerOnlyFrontData& m) {
    keep_first(m.any_car_presence);
    keep_first(m.abandonment);
    keep_last(m.traffic);
    keep_last(m.pollution);
    keep_last(m.fire_safety);
    keep_last(m.healthcare);
    keep_last(m.crime_safety);
    keep_last(m.education);
}

void FrontDataForm::settle(FrontData& f) {
    for (auto& [util, tiles] : f.conduits)
        keep_first(tiles);
}

// The two exact forms read token by token, for the straight decoding of a written save (a reader with
// strict skipping). It accepts a subset of what the buffered attempts accept and reports no useful
// error: its caller then reads the whole text the buffered way.
namespace {

// A coordinate as the writer writes it: an optional minus and 1 to 9 digits without a leading zero
// (a lone 0, never -0), so always within 32 bits. Advances `at` past it.
bool plain_coordinate(std::string_view text, std::size_t& at, std::int32_t& out) {
    std::size_t p = at;
    const bool negative = p < text.size() && text[p] == '-';
    if (negative) ++p;
    const std::size_t digits_start = p;
    std::int64_t value = 0;
    while (p < text.size() && p - digits_start < 10 && text[p] >= '0' && text[p] <= '9')
        value = value * 10 + (text[p++] - '0');
    const std::size_t digits = p - digits_start;
    if (digits == 0 || digits > 9 || (text[digits_start] == '0' && (digits > 1 || negative))) return false;
    out = static_cast<std::int32_t>(negative ? -value : value);
    at = p;
    return true;
}

// A tile in exactly the written form, {"x":X,"y":Y}, read in one pass; false, having read nothing,
// for any other form, which the record reader then reads from the same place.
bool written_tile(json::Reader& r, TilePos& out) {
    const std::string_view text = r.text();
    std::size_t p = r.offset();
    TilePos tile;
    constexpr std::string_view kX = R"({"x":)", kY = R"(,"y":)";
    if (text.substr(p, kX.size()) != kX) return false;
    p += kX.size();
    if (!plain_coordinate(text, p, tile.x) || text.substr(p, kY.size()) != kY) return false;
    p += kY.size();
    if (!plain_coordinate(text, p, tile.y) || p >= text.size() || text[p] != '}') return false;
    ++p;
    // The record reader would open one level here: the same nesting limit applies.
    if (!r.enter()) return false;
    r.leave();
    while (r.offset() < p)
        r.eat();
    out = tile;
    return true;
}

} // namespace

bool decode_entry_tokens(json::Reader& r, sim::SaveBuildingEntry& out) {
    return json::detail::stream_seq(r, "a sequence", [&] {
        bool first = true;
        TilePos tile;
        if (r.next_element(first) != 1) return false;
        if (!written_tile(r, tile) && (r.failed() || !json::Codec<TilePos>::decode(r, tile))) return false;
        if (r.next_element(first) != 1) return false;
        std::string name;
        if (r.peek() == '"') {
            if (!json::Codec<std::string>::decode(r, name)) return false;
            out.value = sim::SaveBuildingEntry::NoRotation{tile, std::move(name)};
            return r.next_element(first) == 0;
        }
        std::uint8_t rotation = 0;
        if (!json::Codec<std::uint8_t>::decode(r, rotation)) return false;
        if (r.next_element(first) != 1 || !json::Codec<std::string>::decode(r, name)) return false;
        out.value = sim::SaveBuildingEntry::WithRotation{tile, rotation, std::move(name)};
        return r.next_element(first) == 0;
    });
}

} // namespace quarvane::saves::forms

void quarvane::json::Codec<quarvane::front_state::CameraInfo>::encode(
    Writer& w, const quarvane::front_state::CameraInfo& v) {
    quarvane::front_state::CameraInfo finite = v;
    if (!std::isfinite(finite.center_x_real)) finite.center_x_real = 0.0;
    if (!std::isfinite(finite.center_y_real)) finite.center_y_real = 0.0;
    quarvane::saves::forms::RecordCodec<quarvane::front_state::CameraInfo,
                                        quarvane::saves::forms::CameraInfoForm>::encode(w, finite);
}

bool quarvane::json::Codec<quarvane::sim::SaveBuildingEntry>::decode(Reader& r, E& out) {
    if (r.strict_skip()) return quarvane::saves::forms::decode_entry_tokens(r, out);
    Value v;
    if (!read_value(r, v)) return false;
    ValueDecoder d;
    if (decode(d, v, out)) return true;
    r.fail_custom(std::move(d.error.message));
    r.fix_position();
    return false;
}

bool quarvane::json::Codec<quarvane::sim::SaveBuildingEntry>::decode(ValueDecoder& d, const Value& v,
                                                                     E& out) {
    {
        ValueDecoder attempt;
        std::tuple<TilePos, std::string> no_rotation;
        if (Codec<std::tuple<TilePos, std::string>>::decode(attempt, v, no_rotation)) {
            out.value = E::NoRotation{std::get<0>(no_rotation), std::move(std::get<1>(no_rotation))};
            return true;
        }
    }
    {
        ValueDecoder attempt;
        std::tuple<TilePos, std::uint8_t, std::string> with_rotation;
        if (Codec<std::tuple<TilePos, std::uint8_t, std::string>>::decode(attempt, v, with_rotation)) {
            out.value = E::WithRotation{std::get<0>(with_rotation), std::get<1>(with_rotation),
                                        std::move(std::get<2>(with_rotation))};
            return true;
        }
    }
    return d.fail_custom(msg::untagged_mismatch("SaveBuildingEntry"));
}

void quarvane::json::Codec<quarvane::sim::SaveBuildingEntry>::encode(Writer& w, const E& v) {
    w.begin_array();
    Codec<TilePos>::encode(w, v.tile());
    w.u64(v.rotation());
    w.string(v.proto_name());
    w.end_array();
}

void quarvane::json::Codec<quarvane::sim::SaveBuildingEntry>::debug(std::string& out, const E& v) {
    if (std::holds_alternative<E::NoRotation>(v.value)) {
        out += "NoRotation(";
    } else {
        out += "WithRotation(";
    }
    Codec<TilePos>::debug(out, v.tile());
    out += ", ";
    if (std::holds_alternative<E::WithRotation>(v.value)) out += std::to_string(v.rotation()) + ", ";
    out += msg::debug_quoted(v.proto_name());
    out += ')';
}
