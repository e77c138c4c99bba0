#pragma once

// What a company folder that cannot be used is told as: the refusals, the reasons a read failed
// and the notices of a log set aside, all in Swedish.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "database/internal/CompanyFile.h"

namespace varnolt::companyfile {

// What a failure to read a company's books means: damage only when SQLite reports the file
// corrupt or not a database; anything else is a reason, in Swedish, why it could not be read just
// now.
struct ReadFailure
{
    bool isDamage = false;
    std::string reason{};
};

[[nodiscard]] ReadFailure describeFailure(const std::exception_ptr& failure) noexcept;

// Whether "Backups" in `folder` holds a file: the refusals then point at the backups.
[[nodiscard]] bool holdsBackups(const std::filesystem::path& folder) noexcept;

// What the user is told of a log set aside (setLogAside), in Swedish: why, where it went (`name` in
// the company's folder), what it held (its committed frames, and when it was last written:
// "2026-03-05 14:15", empty when not known).
[[nodiscard]] std::string logSetAsideNotice(LogFate fate,
                                            const std::string& name,
                                            std::uint32_t frames,
                                            const std::string& written,
                                            const std::optional<Inspection::Company>& logCompany);
[[nodiscard]] std::string
replacedLogNotice(const std::string& name, std::uint32_t frames, const std::string& written);

// Throws the StoreError that refuses to open the database of `folder` as inspected (its advice
// names the backups only when "Backups" holds any); returns for absent, blank, ours and
// beingChecked.
void refuseUnusable(const Inspection& inspection, const std::filesystem::path& folder);

} // namespace varnolt::companyfile
