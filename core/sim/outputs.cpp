/*
 * Gives each subscription kind its display name and renders an overlay update as text by encoding
 * it with the shared JSON message codec.
 */
#include "core/sim/outputs.h"

#include "core/base/broken_invariant.h"
#include "core/base/json/codec.h"

namespace quarvane::sim {

std::string_view sub_type_name(SubType kind) {
    switch (kind) {
    case SubType::EconInfo:
        return "EconInfo";
    case SubType::TrafficInfo:
        return "TrafficInfo";
    case SubType::UtilInfo:
        return "UtilInfo";
    case SubType::PathsThru:
        return "PathsThru";
    case SubType::PathsEnd:
        return "PathsEnd";
    case SubType::PassengerReachable:
        return "PassengerReachable";
    case SubType::FreightReachable:
        return "FreightReachable";
    }
    // Reached only when `kind` holds none of the seven named values, for example a byte cast to
    // SubType from outside the enum's range.
    broken_invariant("unknown subscription kind");
}

std::string info_update_text(const InfoUpdate& update) {
    return json::encode_message(update);
}

} // namespace quarvane::sim
