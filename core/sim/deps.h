#pragma once

// The facilities of other folders that the simulation thread uses, named once here.

#include "core/base/channel.h"
#include "core/base/thread.h"
#include "core/sim/interim_deps.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarvane::sim {

using interim::SurveyMarketType;
using interim::TilePos;
using interim::TilePosHash;
using interim::TransitMode;
using interim::UtilId;
using interim::ZoneType;

using quarvane::JoinHandle;
using quarvane::make_channel;
using quarvane::Receiver;
using quarvane::RecvTimeoutError;
using quarvane::Sender;

// Until the prototype records land: the parts of a building prototype the simulation thread reads.
struct BldgProto {
    std::string name;
    std::uint8_t lot_width = 1; // footprint of the transit lot, unrotated
    std::uint8_t lot_height = 1;
    std::optional<ZoneType> zone;
    std::uint64_t property_tax = 0;
    std::uint64_t construct_time = 0;
};

struct AllProtos {
    std::vector<std::shared_ptr<const BldgProto>> protos;
    std::unordered_map<std::string, std::shared_ptr<const BldgProto>> by_name;
    std::vector<std::string> market_names;

    std::shared_ptr<const BldgProto> find(const std::string& name) const {
        auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : it->second;
    }
};

AllProtos load_protos(const std::filesystem::path& dir, bool main_menu);

} // namespace quarvane::sim
