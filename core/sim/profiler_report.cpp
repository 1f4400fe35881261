/*
 * Serializes a tag report to pretty-printed JSON, passing on any encoding error.
 */
#include "core/sim/profiler.h"

#include "core/base/json/codec.h"

namespace quarvane::sim {

std::expected<std::string, json::Error> tag_report_json(const TagReport& report) {
    return json::encode_pretty(report);
}

} // namespace quarvane::sim
