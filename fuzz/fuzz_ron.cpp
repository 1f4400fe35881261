// fuzz-deps: quarvane_ui
// Reads arbitrary text as a generic value and as a UI definition file in both configurations.
// Properties: no crash, hang or unbounded allocation; whatever reads as a value writes in the pretty
// form, and that text reads back to a value that writes to the same text; skipping a value agrees
// with reading it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/ron/parser.h"
#include "core/base/ron/writer.h"
#include "core/ui/ui_defs.h"

using namespace quarvane;

namespace {

void check_round_trip(const ron::Value& value) {
    const auto text = ron::to_pretty_string(value);
    if (!text) std::abort(); // the reader's limits are the writer's
    const auto back = ron::parse_value(*text, ron::Config::settings());
    if (!back) std::abort();
    const auto again = ron::to_pretty_string(*back);
    if (!again || *again != *text) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const ron::Config& config : {ron::Config::settings(), ron::Config::ui_definitions()}) {
        const auto value = ron::parse_value(text, config);
        if (value) {
            check_round_trip(*value);
        } else if (value.error().line == 0 || value.error().column == 0) {
            std::abort();
        }
        // Skipping (an unknown field) accepts and refuses exactly what reading does, with the same error.
        const auto skipped = ron::read_document(text, config, [](ron::Parser& p) { return p.skip_value(); });
        if (skipped.has_value() != value.has_value()) std::abort();
        if (!skipped && skipped.error() != value.error()) std::abort();
    }
    (void)parse_ui_def_text(text);
    return 0;
}
