#ifndef QUARVANE_FLAT_STRING_LIST_H
#define QUARVANE_FLAT_STRING_LIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An owned list of NUL-terminated UTF-8 strings that the core hands out (for example the soundtrack's
   song paths). Read through the functions of the area that made it; freed with string_list_free. */
typedef struct StringList StringList;

/* The number of strings in the list; 0 for a null list. */
size_t string_list_count(const StringList* list);

/* Frees the list and its strings; a null list is ignored. */
void string_list_free(StringList* list);

/* Frees a string that the core copied out of a list (such as soundtrack_song_path's); null is
   ignored. */
void proto_query_free_c_string(char* text);

#ifdef __cplusplus
}
#endif

#endif
