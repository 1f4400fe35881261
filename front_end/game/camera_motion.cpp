/*
 * Pure camera motion rules, with no state kept between calls. Each frame the caller decays the
 * velocities, builds the input from keys, edge scrolling and clamping, steers the velocities
 * towards it, and turns them into a world displacement under the view rotation.
 */
#include "game/camera_motion.h"

#include <algorithm>

double DecayTowardsZero(double velocity, double amount) {
    if (velocity > 0) {
        return std::max(0.0, velocity - amount);
    }
    if (velocity < 0) {
        return std::min(0.0, velocity + amount);
    }
    return velocity;
}

double SteerVelocity(double velocity, double input, const CameraTuning& tuning, double dt) {
    double target = tuning.gain * input;
    // Example: velocity 0, input 1, dt 0.01 gives a step of 0.8 towards a target of 5, so the
    // result is 0.8.
    double step = tuning.accel * dt;
    if (input > velocity) {
        return std::min(target, velocity + step);
    }
    return std::max(target, velocity - step);
}

ScrollInput AddEdgeScroll(ScrollInput input, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    // 64-bit sums: a position near the int32 limit must not overflow.
    if (x < 10) {
        input.u -= 0.7;
    } else if (std::int64_t{x} + 10 >= w) {
        input.u += 0.7;
    }
    if (y < 10) {
        input.v += 0.7;
    } else if (std::int64_t{y} + 10 >= h) {
        input.v -= 0.7;
    }
    return input;
}

ScrollInput ClampScroll(ScrollInput input) {
    return {.u = std::clamp(input.u, -1.0, 1.0), .v = std::clamp(input.v, -1.0, 1.0)};
}

double RelativeDragGain(std::int32_t width) {
    return width > 0 ? 3.0 / width : 0.0;
}

CameraCentre DragCentre(CameraCentre c, double dx, double dy, double sx, double sy, std::int32_t r) {
    // Masking keeps any rotation in 0 to 3, so 5 acts as 1 and -1 as 3.
    switch (r & 3) {
    case 0:
        return {c.x - dx * sx, c.y - dy * sy};
    case 1:
        return {c.x + dy * sy, c.y - dx * sx};
    case 2:
        return {c.x + dx * sx, c.y + dy * sy};
    default:
        return {c.x - dy * sy, c.y + dx * sx};
    }
}

CameraCentre VelocityToWorld(double vx, double vy, double scale, std::int32_t r) {
    auto x = static_cast<float>(vx);
    auto y = static_cast<float>(-vy);
    // Each turn maps (x, y) to (-y, x), a quarter turn: (1, 0) at rotation 1 becomes (0, 1).
    for (std::int32_t i = 0; i < (r & 3); ++i) {
        float turned_x = -y;
        y = x;
        x = turned_x;
    }
    return {x * scale, y * scale};
}
