#pragma once

#include <cstdint>
#include <map>

#include "core/base/util_id.h"

namespace quarvane {

struct ProviderInfo {
    std::uint64_t provider_used_capacity = 0;
    std::uint64_t provider_total_capacity = 0;

    friend bool operator==(const ProviderInfo&, const ProviderInfo&) = default;
};

struct ConsumerInfo {
    std::uint64_t consumer_requirement = 0;
    std::uint64_t consumer_receiving = 0;

    friend bool operator==(const ConsumerInfo&, const ConsumerInfo&) = default;
};

// What a building at one utility tile provides and receives, per utility.
struct UtilInfo {
    std::map<UtilId, ProviderInfo> provide_per_util;
    std::map<UtilId, ConsumerInfo> consume_per_util;

    friend bool operator==(const UtilInfo&, const UtilInfo&) = default;
};

} // namespace quarvane
