#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The relay's device token in its file in the data root: "relä-" + account + ".nyckel", holding
// the device id, a point and the device secret as UTF-8 without a line end, readable and writable
// by the owner only.
namespace varnolt::DeviceToken {

std::filesystem::path file(const std::filesystem::path& root, std::string_view account);

// The file's text exactly as stored; absent when it is missing, unreadable or not UTF-8.
std::optional<std::string> read(const std::filesystem::path& root, std::string_view account);

// Writes the file (creating the root when missing), replacing an earlier one. The file is never
// visible with wider permissions than 0600 nor half written. Failures are ignored: the token is
// then used for this connection only and the device registers again next time.
void save(std::string_view token, const std::filesystem::path& root, std::string_view account);

// Removes the file; a failure (no such file) is ignored.
void remove(const std::filesystem::path& root, std::string_view account);

} // namespace varnolt::DeviceToken
