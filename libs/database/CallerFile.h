#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/foundation/Error.h"

// The one way a file that someone outside the program named is read: a document to import (the
// document import, a drop or a paste of files, add_attachment's path), an SIE file, a bank file.
// Such a path may name the company's own database, its log or shared memory, also through a link
// or /proc/self/fd/N. SQLite's locks survive any open and close of those (sqlite/FileLocks.h), but
// the books are no document to import, and only SQLite reads them. So the file's identity (device
// and inode, links followed) is taken on a descriptor that reads nothing (O_PATH), and the file is
// opened for reading only through that descriptor once it is known not to be one of this
// process's own books (see internal/OwnFiles.h). The layer check refuses any other open in the
// files that read such paths.
namespace varnolt {

struct CallerFileErrorCases
{
    // The company's database, its log, shared memory or journal, or a file this process's SQLite
    // has open.
    struct OwnCompanyFile
    {
        friend bool operator==(const OwnCompanyFile&, const OwnCompanyFile&) = default;
    };

    // A folder, a device, a pipe or a socket; `path` as it was given.
    struct NotAFile
    {
        std::string path;
        friend bool operator==(const NotAFile&, const NotAFile&) = default;
    };

    // Holds more than `maximumBytes`.
    struct TooLarge
    {
        std::int64_t maximumBytes = 0;
        friend bool operator==(const TooLarge&, const TooLarge&) = default;
    };
};

using CallerFileErrorCase = std::variant<CallerFileErrorCases::OwnCompanyFile,
                                         CallerFileErrorCases::NotAFile,
                                         CallerFileErrorCases::TooLarge>;

class CallerFileError : public CasedError<CallerFileErrorCase>, public CallerFileErrorCases
{
public:
    explicit CallerFileError(CallerFileErrorCase errorCase);
};

// The bytes of the regular file at `path`, which someone outside the program named. Refuses,
// before the file is opened for reading, one of this process's own books and anything that is not
// a regular file, and a file larger than `maximumBytes` when given (also one that grows past it
// while it is read): CallerFileError. Throws std::filesystem::filesystem_error when the file
// cannot be found, opened or read.
[[nodiscard]] std::string readCallerFile(const std::filesystem::path& path,
                                         std::optional<std::int64_t> maximumBytes = std::nullopt);

} // namespace varnolt
