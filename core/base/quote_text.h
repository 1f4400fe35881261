#pragma once

#include <string>
#include <string_view>

namespace quarvane {

// Whether C1 control characters (U+0080..U+009F, the bytes 0xC2 0x80..0x9F) are escaped as well.
enum class C1Controls { Keep, Escape };

// `text` in double quotes: `"` and `\` after a backslash, line feed, carriage return, tab and NUL by
// their letters (\n \r \t \0), the other control characters as \u{hex}. Both the object notation's
// strings and the JSON debug form are written this way.
std::string quote_text(std::string_view text, C1Controls c1);

} // namespace quarvane
