#pragma once

#include <filesystem>
#include <system_error>

#include "platform/FileDescriptor.h"

// Folders and files that only their owner may read: the books, their backups and documents, the
// signal folder. Modes are set explicitly after creating, so the umask neither widens nor narrows
// them. What exists already is left as it is.
namespace varnolt {

// Creates `folder` and its missing parents, each folder it creates with mode 0700. Throws
// std::filesystem::filesystem_error when one cannot be created or something that is not a folder
// is in the way.
void createPrivateDirectories(const std::filesystem::path& folder);
// The same, reporting a failure in `error` instead; true when the folder exists afterwards.
bool createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error) noexcept;

// Creates `file` empty with mode 0600 when nothing is at that path (a link is not followed).
// True when it was created; false when something was there already or it could not be created
// (then `error` says why).
bool createPrivateFile(const std::filesystem::path& file, std::error_code& error) noexcept;

// Opens `folder`, creating it with mode 0700 when missing, for folders that others must not be
// able to write to. Throws PlatformError::UnsafeFolder when it is a symbolic link, not a folder or
// someone else's; takes group and other permissions away when it has any; throws
// std::filesystem::filesystem_error when it cannot be created, opened or changed.
[[nodiscard]] UniqueFd openPrivateFolder(const std::filesystem::path& folder);

} // namespace varnolt
