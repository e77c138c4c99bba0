#pragma once

#include <filesystem>

namespace varnolt {

// Whether a file written at `path` (links followed) would land on one of this process's books: a
// company database, its log, shared memory or journal, or a file this process's SQLite has open.
// False where nothing is there yet, unless the name is a journal file beside a company database.
// Every save the user chooses asks this before it writes.
[[nodiscard]] bool isCompanyFile(const std::filesystem::path& path);

} // namespace varnolt
