#pragma once

// Finding the soundtrack: every file below a directory whose name ends in ".ogg".

#include <string>
#include <vector>

namespace quarvane {

// Appends the songs below `directory`, depth first in the order the system lists the entries. A
// sub-directory is scanned where its entry comes; symbolic links are not followed (a link counts as a
// song by its own name). A name must end in ".ogg" exactly (case included). A song whose path is not
// UTF-8 is skipped with a line, since the converted path could not be opened. A directory that cannot
// be read prints "Failed to read directory '…' for soundtrack scan" and adds nothing; an entry whose
// type cannot be read is skipped, and a failure while listing ends that directory's scan the same way.
void scan_soundtrack_dir(const std::string& directory, std::vector<std::string>& songs);

// The songs below `directory`; prints "Songs: " and the list, one quoted path a line.
std::vector<std::string> find_songs(const std::string& directory);

// The list's multi-line debug form: "[\n    \"a\",\n]", or "[]" when it is empty.
std::string multi_line_list(const std::vector<std::string>& strings);

} // namespace quarvane
