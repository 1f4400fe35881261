#pragma once

#include "tools/gen_sprites/rng.h"
#include "tools/gen_sprites/scene.h"
#include "tools/gen_sprites/shapes.h"

#include <functional>
#include <string>
#include <vector>

namespace gen_sprites {

// What one painter is asked for: the footprint, whether the "above.cars" variant (with parked cars)
// is wanted, and the generator stream of this sprite.
struct Request {
    int n = 1;
    bool cars = false;
    Rng* rng = nullptr;
};

using Painter = std::function<Scene(const Request&)>;

// Palette shared by the painters.
namespace palette {
inline Rgba grass() {
    return rgb(104, 150, 74);
}
inline Rgba lawn() {
    return rgb(118, 168, 82);
}
inline Rgba paving() {
    return rgb(196, 192, 182);
}
inline Rgba asphalt() {
    return rgb(78, 80, 86);
}
inline Rgba glass() {
    return rgb(70, 96, 122);
}
inline Rgba blue_glass() {
    return rgb(86, 138, 190);
}
inline Rgba roof_red() {
    return rgb(178, 72, 52);
}
inline Rgba roof_dark() {
    return rgb(96, 92, 90);
}
inline Rgba concrete() {
    return rgb(176, 174, 168);
}
inline Rgba steel() {
    return rgb(150, 156, 162);
}
inline Rgba door() {
    return rgb(110, 70, 42);
}
inline Rgba leaf() {
    return rgb(78, 140, 60);
}
inline Rgba bark() {
    return rgb(104, 78, 54);
}
inline Rgba white() {
    return rgb(255, 255, 255);
}
} // namespace palette

// Parked cars: a car of a random colour at (x, y), along y or x.
void add_parked_car(Scene& scene, double x, double y, bool along_y, Rng& rng);
// One car model heading +y centred at (x, y) (vehicle sprites use the lane position).
enum class CarModel { Sedan, Pickup, Minivan, Sports };
void add_car(Scene& scene, double x, double y, bool along_y, CarModel model, Rgba colour);

// Painters by kind; each builds its sprite in the object's frame.
Scene paint_marker(const std::string& name, const Request& r);
Scene paint_decoration(const std::string& name, const Request& r);
Scene paint_vehicle(const std::string& name, const Request& r, bool under);
Scene paint_residential(const std::string& name, const Request& r);
Scene paint_commercial(const std::string& name, const Request& r);
Scene paint_industrial(const std::string& name, const Request& r);
Scene paint_civic(const std::string& name, const Request& r);
Scene paint_utility(const std::string& name, const Request& r);
Scene paint_transit(const std::string& name, const Request& r, bool under);

// Network pieces. Connections in the object's frame: toward -y, +y, -x, +x.
struct Connections {
    bool north = false, south = false, west = false, east = false; // -y, +y, -x, +x
    bool hard = false;                                             // a square corner at the building's tile
};
// The piece of that name ("t", "x", "straight", "elbow", "hard-elbow", "end", "solo") in image 0.
Connections piece_connections(const std::string& piece);
Scene paint_network(const std::string& stem, const Connections& c);
// The road surface of a piece, for buildings that stand on a road.
void add_road(Scene& scene, const Connections& c);

} // namespace gen_sprites
