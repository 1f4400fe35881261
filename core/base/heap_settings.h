#pragma once

namespace quarvane {

// Sets how the C library's allocator hands freed memory back to the system; called once, first thing
// in the program. By default the heap's top is given back as soon as 128 KiB of it are free, so a
// thread that frees a few answers of tens of kilobytes shrinks the heap with a system call (which, in a
// program with many threads, interrupts every processor the program runs on to flush its address
// cache) and the next answers fault the same pages in again. Up to 32 MiB of free top are kept for
// reuse; blocks of 4 MiB and more are mapped on their own and given back when freed.
void keep_freed_heap_for_reuse();

} // namespace quarvane
