#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foundation/Error.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/LatePayment.h"
#include "core/reports/ReportDocument.h"
#include "database/AppDatabase.h"
#include "database/ArchiveSource.h"

class QTemporaryDir;

namespace varnolt {

// The yearly archive could not be packed.
class ArchiveError : public VarnoltError
{
public:
    enum class Case { zipFailed };

    explicit ArchiveError(Case errorCase = Case::zipFailed)
        : VarnoltError("Det gick inte att packa arkivet.")
        , m_case(errorCase)
    {}

    Case errorCase() const noexcept { return m_case; }

    friend bool operator==(const ArchiveError& a, const ArchiveError& b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

// A built archive: the zip inside a private working folder (mode 0700) that holds the unpacked
// archive folder as well. The folder, with its copy of the whole database, is removed when the
// last copy of this value goes.
struct BuiltArchive
{
    std::shared_ptr<QTemporaryDir> workingFolder;
    std::filesystem::path archiveFolder;
    std::filesystem::path zip;
};

// Writes the archive of one fiscal year: the reports as PDF, the VAT reports of the periods that
// have ended, the documents of the posted vouchers, the issued invoices and the sent reminders as
// stored, the SIE file, a copy of the database and a read-me, packed as one zip whose top entry is
// the archive folder. Builds stand alone; each reads the books once. Safe to run on a worker
// thread. A build records nothing: the export is recorded (exportSummary) by whoever saves the zip,
// once it is saved.
class ArchiveBuilder
{
public:
    struct Contents
    {
        std::string sie;
        // Paths under "Rapporter", in order: the fixed reports, then "Moms/…" per period.
        std::vector<std::pair<std::string, ReportDocument>> reports;
    };

    explicit ArchiveBuilder(AppDatabase database)
        : m_database(std::move(database))
    {}

    // The documents of the archive before they are written. Reads only the clock.
    Contents contents(const ArchiveSource& source) const;
    // "LÄS MIG.txt": UTF-8, each line ended by a line feed; `holdsReminders` when sent reminders
    // lie beside the invoices.
    static std::string
    readme(const ArchiveSource& source, const Clock& clock, bool holdsReminders = false);
    // "Varnolt arkiv <cleaned company name> <year title>"
    static std::string archiveName(const ArchiveSource& source);
    // "<cleaned company name> <year title>.se"
    static std::string sieFilename(const Company& company, const FiscalYear& year);
    // A sent reminder's letter in "Kundfakturor": "Påminnelse faktura 12 2025-04-20 <cleaned buyer
    // name>.pdf".
    static std::string reminderFilename(const Invoice& invoice, const InvoiceReminder& reminder);
    // The audit log's text for a saved archive: "Skapade årsarkiv för räkenskapsår <title>".
    static std::string exportSummary(const FiscalYear& year);
    // The last day the archive must be kept: 31 December, seven years after the year's end.
    static Day keepUntil(const FiscalYear& year);

    BuiltArchive build(const Uuid& fiscalYearId) const;

private:
    AppDatabase m_database;
};

} // namespace varnolt
