#pragma once

#include <filesystem>

namespace varnolt {

// Whether a file written at `path` (links followed) would land on one of this process's books: a
// company database, its log, shared memory or journal, or a file this process's SQLite has open.
// False where nothing is there yet, unless the name is a journal file beside a company database.
// Every save the user chooses asks this before it writes.
[[nodiscard]] bool isCompanyFile(const std::filesystem::path& path);

// Whether the folder `folder` (links followed; it need not exist) is, or lies inside, one of the
// books' own folders: a company's folder with its "Underlag" and "Backups", the library of
// companies, the data root's ".kontroll" and ".kopior". Nothing the user chooses is saved there.
[[nodiscard]] bool isCompanyFolder(const std::filesystem::path& folder);

} // namespace varnolt
