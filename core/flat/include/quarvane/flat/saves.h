#ifndef QUARVANE_FLAT_SAVES_H
#define QUARVANE_FLAT_SAVES_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The path of the most recent save below `save_dir` (UTF-8; invalid bytes become U+FFFD), or null
   when there is none. Release it with pickers_free_c_string. */
char* most_recent_save_path(const char* save_dir);

/* Every save below a directory with whether it loads. */
typedef struct SavesList SavesList;

/* One entry taken from a list: `path` belongs to the caller until saves_list_entry_free. */
typedef struct SavesListEntry {
    char* path;
    bool loads;
} SavesListEntry;

/* Lists and loads every .json / .json.gz file below `save_dir`. */
SavesList* saves_list_new(const char* save_dir);
/* Takes the last entry into `entry`; false, with `entry` untouched, when the list is empty. */
bool saves_list_pop(SavesList* list, SavesListEntry* entry);
void saves_list_entry_free(SavesListEntry* entry);
/* Releases the list and the entries left in it. */
void saves_list_free(SavesList* list);

#ifdef __cplusplus
}
#endif

#endif
