#include "core/base/heap_settings.h"

#include <malloc.h>

namespace quarvane {

void keep_freed_heap_for_reuse() {
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    // Setting either value fixes both: without the mapping threshold the allocator would keep the
    // default 128 KiB one, which it otherwise raises by itself as large blocks come and go.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

} // namespace quarvane
