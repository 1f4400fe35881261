#pragma once

// The facilities of lower folders that the front state uses, named once here.

#include "core/base/channel.h"
#include "core/base/survey_market_type.h"
#include "core/base/tile_pos.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/load_protos.h"
#include "core/sim/messages.h"
#include "core/sim/outputs.h"
#include "core/sim/sim_clock.h"

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

namespace quarvane::front_state {

using quarvane::AllProtos;
using quarvane::AllProtosRef;
using quarvane::BldgProto;
using quarvane::BldgProtoRef;
using quarvane::make_channel;
using quarvane::Receiver;
using quarvane::Sender;
using quarvane::SurveyMarketType;
using quarvane::TilePos;
using quarvane::UtilId;
using quarvane::ZoneType;

using sim::EconInfo;
using sim::InfoUpdate;
using sim::ReachableTiles;
using sim::SaveBuildingEntry;
using sim::SimClock;
using sim::SimControlMsg;
using sim::SimOutputMsg;
using sim::SubType;
using sim::TimeSource;
using sim::TrafficInfo;
using sim::UtilInfo;
using sim::VisualPaths;

// Every tile-keyed table of the front state is a hash table; nothing reads them in order. Open
// addressing keeps each entry inline, so a probe costs one cache line rather than a bucket and a node.
// An entry may move on any insertion or erasure: hold no reference into a table across a change.
template <class V>
using TileMap = tsl::robin_map<TilePos, V>;
using TileSet = tsl::robin_set<TilePos>;

} // namespace quarvane::front_state
