#pragma once

// The flat records of the three tile queries, converted from the simulation's answers.

#include "quarvane/flat/control.h"

#include "core/sim/outputs.h"

#include <optional>

namespace quarvane::game_control {

// No answer converts to the all-zero record.
UtilInfoAnswer util_info_answer(const std::optional<sim::UtilInfo>& info);
TrafficInfoAnswer traffic_info_answer(const std::optional<sim::TrafficInfo>& info);
EconInfoAnswer econ_info_answer(const std::optional<sim::EconInfo>& info);

} // namespace quarvane::game_control
