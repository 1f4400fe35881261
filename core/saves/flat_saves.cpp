// The flat interface's saves functions.
#include "quarvane/flat/saves.h"

#include "core/base/utf8.h"
#include "core/saves/listing.h"

#include <cstdlib>
#include <cstring>

// Owns the listing that the C caller drains through saves_list_pop; entries leave from the back,
// so they come out in reverse of the order they were collected, and the handle must end in
// saves_list_free.
struct SavesList {
    std::vector<quarvane::saves::SaveListEntry> entries;
};

namespace {

// A malloc'd copy that the caller releases with free (saves_list_entry_free does so for list
// entries); null when the allocation fails.
char* copy_c_string(std::string_view s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

} // namespace

extern "C" char* most_recent_save_path(const char* save_dir) {
    if (save_dir == nullptr) return nullptr;
    // A recorded name with a NUL is refused when it is read, so the answer always fits a C string.
    auto path = quarvane::saves::read_most_recent_save(quarvane::utf8_lossy(save_dir));
    if (!path) return nullptr;
    return copy_c_string(*path);
}

// A null directory gives an empty list rather than a null handle, so the first pop simply returns
// false.
extern "C" SavesList* saves_list_new(const char* save_dir) {
    auto* list = new SavesList;
    if (save_dir != nullptr)
        list->entries = quarvane::saves::collect_saves_with_validity(quarvane::utf8_lossy(save_dir));
    return list;
}

// The copied path belongs to `entry` until saves_list_entry_free; it may be null if the copy's
// allocation failed, while the entry is still removed.
extern "C" bool saves_list_pop(SavesList* list, SavesListEntry* entry) {
    if (list == nullptr || entry == nullptr || list->entries.empty()) return false;
    quarvane::saves::SaveListEntry& last = list->entries.back();
    entry->path = copy_c_string(last.path);
    entry->loads = last.loads;
    list->entries.pop_back();
    return true;
}

extern "C" void saves_list_entry_free(SavesListEntry* entry) {
    if (entry == nullptr) return;
    std::free(entry->path);
    // Cleared so that freeing the same entry twice releases nothing the second time.
    entry->path = nullptr;
}

extern "C" void saves_list_free(SavesList* list) {
    delete list;
}
