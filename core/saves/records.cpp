/*
 * Applies the tile reading rules once each record has been decoded, and writes the camera with any
 * non-finite centre coordinate replaced by zero. RecordCodec calls the settle functions after
 * every successful decode, so the straight reader and the buffered reader clean up repeated tiles
 * in the same way.
 */
#include "core/saves/records.h"

#include <cmath>

namespace quarvane::saves::forms {
namespace {

// A set read from a list: the first copy of each tile stays, in list order.
void keep_first(std::vector<TilePos>& tiles) {
    front_state::TileSet seen;
    seen.reserve(tiles.size());
    // insert returns false for a tile already seen, so later copies are erased while order is
    // kept; for example [A, B, A] becomes [A, B].
    std::erase_if(tiles, [&](const TilePos& t) { return !seen.insert(t).second; });
}

} // namespace

void keep_first_tiles(std::vector<TilePos>& tiles) {
    keep_first(tiles);
}

void MultiplayerOnlyForm::settle(MultiplayerOnlyFrontData& m) {
    keep_first(m.any_car_presence);
    keep_first(m.abandonment);
    // The tile-keyed maps follow the other rule: the last pair for a tile wins.
    keep_last_tiles(m.traffic);
    keep_last_tiles(m.pollution);
    keep_last_tiles(m.fire_safety);
    keep_last_tiles(m.healthcare);
    keep_last_tiles(m.crime_safety);
    keep_last_tiles(m.education);
}

void FrontDataForm::settle(FrontData& f) {
    for (auto& [util, tiles] : f.conduits)
        keep_first(tiles);
}

} // namespace quarvane::saves::forms

void quarvane::json::Codec<quarvane::front_state::CameraInfo>::encode(
    Writer& w, const quarvane::front_state::CameraInfo& v) {
    // A copy is patched, so the caller's camera keeps its own values.
    quarvane::front_state::CameraInfo finite = v;
    if (!std::isfinite(finite.center_x_real)) finite.center_x_real = 0.0;
    if (!std::isfinite(finite.center_y_real)) finite.center_y_real = 0.0;
    quarvane::saves::forms::RecordCodec<quarvane::front_state::CameraInfo,
                                        quarvane::saves::forms::CameraInfoForm>::encode(w, finite);
}
