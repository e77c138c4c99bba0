#include "relay/internal/LibraryIds.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "database/AppDatabase.h"
#include "mcp/VarnoltTools.h"
#include "relay/RelayFrames.h"

namespace varnolt::detail {

namespace fs = std::filesystem;

namespace {

// A change this close to a listing may share its time stamp with the state listed (file systems
// keep coarse times): such a list is used once and then made again.
constexpr std::chrono::milliseconds stampResolution{100};

} // namespace

LibraryIds::LibraryIds(CompanyLibrary library)
    : m_library(std::move(library))
    // Any company's folder names the library's folder above it.
    , m_folder(m_library.folder("00000000-0000-0000-0000-000000000000").parent_path())
{}

std::vector<LibraryIds::Stamp> LibraryIds::stamps() const
{
    auto stamp = [](const fs::path& path) {
        std::error_code error;
        Stamp made;
        made.time = fs::last_write_time(path, error);
        if (error)
            return Stamp{};
        made.exists = true;
        if (fs::is_regular_file(path, error))
            made.size = fs::file_size(path, error);
        return made;
    };
    std::vector<Stamp> made;
    made.reserve(1 + 3 * m_unnamed.size());
    made.push_back(stamp(m_folder));
    for (const std::string& id : m_unnamed) {
        const fs::path folder = m_folder / id;
        made.push_back(stamp(folder));
        const fs::path database = folder / AppDatabase::databaseFilename;
        made.push_back(stamp(database));
        made.push_back(stamp(fs::path(database).concat("-wal")));
    }
    return made;
}

const LibraryIds::Ids& LibraryIds::ids()
{
    if (m_valid && stamps() == m_stamps)
        return m_ids;
    return listed();
}

const LibraryIds::Ids& LibraryIds::listed()
{
    m_valid = false;
    const fs::file_time_type started = fs::file_time_type::clock::now();
    std::vector<CompanyLibrary::Entry> entries = m_library.entries();
    ++m_listings;
    m_ids = RelayFrames::companyIds(entries);
    m_unnamed.clear();
    for (const CompanyLibrary::Entry& entry : entries)
        if (!entry.isSetUp()) {
            m_unnamed.push_back(entry.id);
            // Books whose file went empty or missing: the tools tell a call naming them why.
            if (!entry.isUnusable() && VarnoltTools::missingBooks(m_library, entry.id))
                m_ids.insert(entry.id);
        }
    m_stamps = stamps();
    m_valid = std::none_of(m_stamps.begin(), m_stamps.end(), [&](const Stamp& stamp) {
        return stamp.exists && stamp.time + stampResolution >= started;
    });
    // A left log's check ends without a trace in the company's folder: listed again until then.
    m_valid =
        m_valid && std::none_of(entries.begin(), entries.end(), [](const CompanyLibrary::Entry& e) {
            return e.condition == CompanyLibrary::Entry::Condition::beingChecked;
        });
    return m_ids;
}

} // namespace varnolt::detail
