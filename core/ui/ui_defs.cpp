/*
 * Decodes the text of one UI definition file into a map of node definitions, using the UI
 * definitions decoding settings.
 */
#include "core/ui/ui_defs.h"

#include "core/base/ron/typed.h"

namespace quarvane {

std::expected<NodeDefMap, ron::Error> parse_ui_def_text(std::string_view text) {
    return ron::decode<NodeDefMap>(text, ron::Config::ui_definitions());
}

} // namespace quarvane
