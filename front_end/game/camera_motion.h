#pragma once

#include <cstdint>

// The camera's motion rules, apart from the `Game` that holds the state, so that each rule can be checked
// on its own. Screen axes: u to the right, v upwards.

struct CameraTuning {
    double accel = 80.0; // velocity change per second towards the target
    double decay = 20.0; // velocity lost per second whatever the input
    double gain = 5.0;   // target velocity per unit of input
};

struct ScrollInput {
    double u = 0;
    double v = 0;
};

// The velocity moved towards 0 by `amount`, stopping at 0.
double DecayTowardsZero(double velocity, double amount);

// One frame's steering of a velocity that has already decayed: towards gain × input by at most
// accel × dt. Which way to move is decided by the input against the velocity, not the target, so an
// input of 1 lifts a velocity of at least 1 straight to the target.
double SteerVelocity(double velocity, double input, const CameraTuning& tuning, double dt);

// Edge scrolling: 0.7 along each axis whose window edge the mouse is within 10 pixels of.
ScrollInput AddEdgeScroll(ScrollInput input, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

// Both axes clamped to [-1, 1].
ScrollInput ClampScroll(ScrollInput input);

// The speed a right-button drag in relative mode gives per pixel of distance from the press point, for a
// renderer output `width` pixels wide; 0 for an output without width (a minimised window).
double RelativeDragGain(std::int32_t width);

// A camera centre in world coordinates.
struct CameraCentre {
    double x = 0;
    double y = 0;
};

// The centre after an absolute drag of (dx, dy) pixels at (sx, sy) tiles per pixel, for view rotation r:
// the map follows the mouse.
CameraCentre DragCentre(CameraCentre centre, double dx, double dy, double sx, double sy, std::int32_t r);

// The world-space displacement for screen velocity (vx, vy) over `scale` seconds per zoom unit at view
// rotation r (0 to 3), turned in single precision.
CameraCentre VelocityToWorld(double vx, double vy, double scale, std::int32_t r);
