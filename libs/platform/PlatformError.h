#pragma once

#include <string>
#include <variant>

#include "core/foundation/Error.h"

namespace varnolt {

struct PlatformErrorCases
{
    // Neither the environment nor the account database names an absolute home folder.
    struct NoHomeFolder
    {
        bool operator==(const NoHomeFolder&) const = default;
    };

    // A signal name must be usable as one file name: not empty, no "/" or NUL, not "." or "..",
    // at most 255 bytes.
    struct InvalidSignalName
    {
        std::string name;
        bool operator==(const InvalidSignalName&) const = default;
    };

    // A folder that must be private to the user is a symbolic link, not a folder, or someone
    // else's.
    struct UnsafeFolder
    {
        std::string path;
        bool operator==(const UnsafeFolder&) const = default;
    };
};

using PlatformErrorCase = std::variant<PlatformErrorCases::NoHomeFolder,
                                       PlatformErrorCases::InvalidSignalName,
                                       PlatformErrorCases::UnsafeFolder>;

// Refusals of the platform layer. Failing system calls are reported as std::system_error or
// std::filesystem::filesystem_error instead, unchanged.
class PlatformError : public CasedError<PlatformErrorCase>
{
public:
    using NoHomeFolder = PlatformErrorCases::NoHomeFolder;
    using InvalidSignalName = PlatformErrorCases::InvalidSignalName;
    using UnsafeFolder = PlatformErrorCases::UnsafeFolder;

    explicit PlatformError(PlatformErrorCase errorCase);
};

} // namespace varnolt
