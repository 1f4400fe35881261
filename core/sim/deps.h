#pragma once

// The facilities of other folders that the simulation thread uses, named once here.

#include "core/base/channel.h"
#include "core/base/survey_market_type.h"
#include "core/base/thread.h"
#include "core/base/tile_pos.h"
#include "core/base/transit_mode.h"
#include "core/base/util_id.h"
#include "core/base/zone_type.h"
#include "core/protos/bldg_proto.h"
#include "core/protos/load_protos.h"

namespace quarvane::sim {

using quarvane::AllProtos;
using quarvane::BldgProto;
using quarvane::BldgProtoRef;
using quarvane::JoinHandle;
using quarvane::make_channel;
using quarvane::Receiver;
using quarvane::RecvTimeoutError;
using quarvane::Sender;
using quarvane::SurveyMarketType;
using quarvane::TilePos;
using quarvane::TransitMode;
using quarvane::UtilId;
using quarvane::ZoneType;

} // namespace quarvane::sim
