#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "database/CompanyLibrary.h"

namespace varnolt::detail {

// The ids of the library's companies (RelayFrames::companyIds, and books whose file went empty or
// missing), which every relayed call is checked against. Listing the library opens every company's
// database, so the list is kept and listed again only when the library may have changed: when the
// library folder changed (a company added or removed) or a company that was not set up changed its
// folder or database (it may have been set up or mended since). A set-up company stays set up while
// its folder stays. Not thread-safe: one thread uses it.
class LibraryIds
{
public:
    using Ids = std::set<std::string, std::less<>>;

    explicit LibraryIds(CompanyLibrary library);

    // The kept list while nothing it rests on has changed, else a new one. Throws when the
    // library cannot be listed.
    const Ids& ids();
    // A new list whatever the files say: for a company named that the kept list lacks, which may
    // have been set up a moment ago.
    const Ids& listed();

    // How often the library was listed.
    std::uint64_t listings() const { return m_listings; }

private:
    // What a file or folder looked like: a change of any of it means the list may be stale.
    struct Stamp
    {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool exists = false;
        bool operator==(const Stamp&) const = default;
    };

    std::vector<Stamp> stamps() const;

    CompanyLibrary m_library;
    std::filesystem::path m_folder;
    Ids m_ids;
    // The companies listed without a name.
    std::vector<std::string> m_unnamed;
    std::vector<Stamp> m_stamps;
    bool m_valid = false;
    std::uint64_t m_listings = 0;
};

} // namespace varnolt::detail
