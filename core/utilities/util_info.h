/*
 * Holds plain records of what one utility tile's building does per utility id: as a provider, its
 * used and total capacity; as a consumer, its requirement and what it is receiving. Each record
 * compares member by member through a defaulted operator==. Each describes itself to the json
 * layer through json_record, which names the record and binds each JSON key, spelled like its
 * member, to that member. UtilInfo nests the two other records in maps keyed by UtilId.
 */
#pragma once

#include <cstdint>
#include <map>

#include "core/base/json/describe.h"
#include "core/base/util_id.h"

namespace quarvane {

struct ProviderInfo {
    std::uint64_t provider_used_capacity = 0;
    std::uint64_t provider_total_capacity = 0;

    friend bool operator==(const ProviderInfo&, const ProviderInfo&) = default;

    // Being constexpr, the description can be built at compile time.
    static constexpr auto json_record() {
        return json::record<ProviderInfo>(
            "ProviderInfo", json::field("provider_used_capacity", &ProviderInfo::provider_used_capacity),
            json::field("provider_total_capacity", &ProviderInfo::provider_total_capacity));
    }
};

struct ConsumerInfo {
    std::uint64_t consumer_requirement = 0;
    std::uint64_t consumer_receiving = 0;

    friend bool operator==(const ConsumerInfo&, const ConsumerInfo&) = default;

    static constexpr auto json_record() {
        return json::record<ConsumerInfo>(
            "ConsumerInfo", json::field("consumer_requirement", &ConsumerInfo::consumer_requirement),
            json::field("consumer_receiving", &ConsumerInfo::consumer_receiving));
    }
};

// What a building at one utility tile provides and receives, per utility.
struct UtilInfo {
    std::map<UtilId, ProviderInfo> provide_per_util;
    std::map<UtilId, ConsumerInfo> consume_per_util;

    friend bool operator==(const UtilInfo&, const UtilInfo&) = default;

    static constexpr auto json_record() {
        return json::record<UtilInfo>("UtilInfo",
                                      json::field("provide_per_util", &UtilInfo::provide_per_util),
                                      json::field("consume_per_util", &UtilInfo::consume_per_util));
    }
};

} // namespace quarvane
