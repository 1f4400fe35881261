/*
 * Counts and deletes StringList handles for C callers, and pairs new_c_string's malloc with the
 * free in proto_query_free_c_string.
 */
#include "core/base/string_list.h"

#include "quarvane/flat/string_list.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quarvane {

char* new_c_string(std::string_view text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    // Out of memory throws, as new would, and never returns null.
    if (out == nullptr) throw std::bad_alloc();
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

} // namespace quarvane

extern "C" {

size_t string_list_count(const StringList* list) {
    // A null handle counts as empty.
    return list != nullptr ? list->strings.size() : 0;
}

void string_list_free(StringList* list) {
    delete list;
}

void proto_query_free_c_string(char* text) {
    std::free(text);
}

} // extern "C"
