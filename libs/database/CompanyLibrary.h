#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Instant.h"
#include "database/AppDatabase.h"

namespace varnolt {

// The companies under the data root: "Företag" holds one folder per company, named by its id
// (a UUID), the active company in "aktivt.txt" and four installation-wide switches as marker
// files. Nothing is kept in memory: the desktop app and varnolt-mcp each make their own library
// on the same root and always see the same companies and switches.
class CompanyLibrary
{
public:
    // One company as pickers and the MCP tools list it.
    struct Entry
    {
        // The company id, the name of its folder.
        std::string id;
        // Absent when the company cannot be read or has not been set up.
        std::optional<std::string> name;
        std::optional<std::string> organizationNumber;
        // What the listing could tell of the books.
        enum class Condition {
            // Read: named when set up, else a company still to be set up.
            readable,
            // SQLite or the file's header says the database (or the log beside it) cannot be
            // used: damaged, another program's file, a log that does not fit it ... Opening it is
            // refused; the folder holds books that must not be taken for a new company's.
            damaged,
            // This user may not read the company's folder or file: no verdict on the books.
            unreadable,
            // The database file has more than one name (a hard link): not opened, since programs
            // writing through two names would damage it.
            severalNames,
            // The database file holds another company's books than the folder's (a copy of
            // another company's file): not opened, so that no company is shown twice.
            otherCompany,
            // The books could not be read just now (too many open files, an I/O error, a lock held
            // past the wait, an unusable folder for the private copy ...): no verdict on them,
            // looked at again on the next listing.
            unreadableNow,
            // A write-ahead log that no program has open is being checked before the books are
            // listed; the next listing after the check has the verdict.
            beingChecked,
        };
        // Without a name unless readable.
        Condition condition = Condition::readable;
        // Why a damaged or unreadable company cannot be opened, in Swedish: what opening it says;
        // for books being checked, that they are.
        std::string problem{};

        [[nodiscard]] bool isSetUp() const { return name.has_value(); }

        // Books that are there but cannot be opened now: damaged or unreadable.
        [[nodiscard]] bool isUnusable() const
        {
            return condition != Condition::readable && condition != Condition::beingChecked;
        }

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Creates nothing. `clock` dates the backups of the companies it opens; it must outlive the
    // library. From now on no file a caller names is read when it is one of these companies'
    // files (readCallerFile).
    explicit CompanyLibrary(std::filesystem::path root, const Clock& clock = systemClock());

    [[nodiscard]] const std::filesystem::path& root() const noexcept { return m_root; }

    // Whether `id` can name a company: a UUID in either case. Everything else ("", ".", "..",
    // anything with a slash) is refused before a path is built from it.
    [[nodiscard]] static bool isCompanyId(std::string_view id);

    // "Företag"/<id> under the root. Creates nothing. Throws StoreError::InvalidCompanyId.
    [[nodiscard]] std::filesystem::path folder(std::string_view id) const;

    // Every company folder, named ones first by name (case-insensitive, digit runs by value, as
    // Swedish users sort), then unnamed ones by id. Folders whose name is not a company id and
    // files are not listed. Throws when "Företag" exists but cannot be listed. Never writes: no
    // checkpoint, no log folded in, no file created beside a database, no lock of this process's
    // connections dropped. A log that no program has open is judged on a private copy once per
    // state of the pair for all programs (companyfile::examine); the listing never waits for that
    // check: until its verdict is kept, the company is listed as being checked.
    [[nodiscard]] std::vector<Entry> entries() const;

    // Opens (creating and migrating when needed) the company's database. A file that is not a
    // Varnolt database, is damaged, or is empty beside stored documents or backups is refused
    // (StoreError) and left as it was, with its -wal and -shm.
    [[nodiscard]] AppDatabase open(std::string_view id) const;

    // A new company folder with a migrated, empty database; returns its id. When that fails, the
    // error is thrown and nothing of the new company is left.
    std::string create() const;

    // Removes the company's folder when it was never set up: when it holds no database file, or
    // when a read of its database (ours, waiting out a lock) shows no company row, and the folder
    // holds nothing else than what opening makes (no stored document, no backup). Anything else
    // is left in place. Returns whether the folder was removed; throws when the removal fails
    // (the folder may then be partly removed).
    bool removeIfNotSetUp(std::string_view id) const;

    // The saved active company (trimmed), absent when none is saved or it cannot be read.
    [[nodiscard]] std::optional<std::string> activeId() const;
    // Saves the active company atomically; absent changes nothing. Failures are ignored.
    void setActiveId(const std::optional<std::string>& id) const;

    // AI programs on this Mac may use the books.
    [[nodiscard]] bool allowsAIAccess() const;
    void setAllowsAIAccess(bool on) const;
    // The app's relay connection runs.
    [[nodiscard]] bool usesRelay() const;
    void setUsesRelay(bool on) const;
    // The relay may serve paired AI services.
    [[nodiscard]] bool relayAllowsAI() const;
    void setRelayAllowsAI(bool on) const;
    // The relay may accept uploads from a linked phone camera.
    [[nodiscard]] bool relayAllowsPhone() const;
    void setRelayAllowsPhone(bool on) const;
    // Switching on never reports a failure (the switch then stays off). Switching off usesRelay
    // ignores failures too; switching off one of the three that grant access throws
    // StoreError::SwitchNotTurnedOff when its marker stays.

    // Moves an older one-company layout ("varnolt.sqlite" with its companions, "Underlag",
    // "Backups" directly in the root) into a new company folder and makes it the active company.
    // The database's write-ahead log is folded into it first, so the two are never separated. The
    // root's file is looked at as a company folder's is: one that open() would refuse is neither
    // folded nor moved, and its StoreError is thrown.
    void moveSingleCompanyLayout() const;

private:
    [[nodiscard]] std::filesystem::path libraryFolder() const;
    [[nodiscard]] bool isOn(std::string_view marker) const;
    void setOn(std::string_view marker, bool on, bool grantsAccess) const;

    std::filesystem::path m_root;
    const Clock* m_clock;
};

} // namespace varnolt

template <>
struct std::hash<varnolt::CompanyLibrary::Entry>
{
    std::size_t operator()(const varnolt::CompanyLibrary::Entry& entry) const noexcept;
};
