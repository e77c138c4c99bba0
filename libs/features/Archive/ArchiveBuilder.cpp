/*
 * Builds the yearly archive of a fiscal year as a folder and a zip of it, inside a temporary
 * folder that the result keeps alive. build() reads the year from the database, has contents()
 * compute the reports and the SIE file, and writes these before the stored documents, invoices and
 * reminder letters. The database backup and the readme follow, and pack() runs last, because it
 * takes whatever the folder then holds. A file or zip step that fails throws, so a partly written
 * archive is never returned.
 */
#include "features/Archive/ArchiveBuilder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "core/books/LegalFormRules.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "core/reports/Reports.h"
#include "core/reports/SystemDocumentation.h"
#include "core/reports/TaxFormDocuments.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReport.h"
#include "database/DatabaseError.h"
#include "platform/AppInfo.h"
#include "ui/FileExport.h"
#include "ui/ReportPages.h"
#include "ui/UserMessage.h"

namespace varnolt {

namespace {

// A file step of the build failed; the message names the file for the user.
class ArchiveFileError : public VarnoltError
{
public:
    explicit ArchiveFileError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

QString qPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Creates each missing folder from `root` down to `folder`, each for the owner alone.
void makeFolder(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    // The walk covers only the parts below `root`, so the permissions of `root` itself are left
    // alone. For root /a and folder /a/SIE/x it makes /a/SIE and then /a/SIE/x; when both are the
    // same folder the relative path is "." and nothing is done.
    std::filesystem::path current = root;
    for (const auto& part : folder.lexically_relative(root)) {
        if (part == ".")
            continue;
        current /= part;
        if (!QDir().mkpath(qPath(current)))
            throw ArchiveFileError("Det gick inte att skapa mappen " + current.string() + ".");
        // mkpath() also succeeds for a folder that exists, so the permissions are set again on
        // each call.
        QFile::setPermissions(qPath(current),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }
}

// One plain write that replaces a file of the same name; the parent folders are made first.
void writeFile(const std::filesystem::path& root,
               const std::filesystem::path& file,
               std::string_view bytes)
{
    makeFolder(root, file.parent_path());
    // Must come before the open below, because Truncate empties an existing file as soon as it is
    // opened.
    refuseCompanyFile(qPath(file));
    QFile out(qPath(file));
    // QFile buffers what it is given, so a failure to store the bytes may not show until flush().
    // Without that last test a short file could pass as written.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(bytes.data(), static_cast<qint64>(bytes.size()))
               != static_cast<qint64>(bytes.size())
        || !out.flush()) {
        // A full disk gets an error type of its own, so that callers can tell it from other write
        // failures, which name the file and the reason.
        if (isDiskFull(out.error(), out.errorString()))
            throw DiskError(DiskError::Kind::full, out.errorString().toStdString());
        throw ArchiveFileError(
            "Det gick inte att skriva filen " + file.filename().string() + ": "
            + writeFailureReason(qPath(file), out.error(), out.errorString()).toStdString() + ".");
    }
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::string readStored(const std::filesystem::path& file, const std::string& name)
{
    QFile in(qPath(file));
    if (!in.open(QIODevice::ReadOnly)) {
        throw ArchiveFileError("Underlaget " + name + " saknas eller kan inte läsas ("
                               + file.string() + ").");
    }
    const QByteArray bytes = in.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a cut-off
    // document from a whole one.
    if (in.error() != QFileDevice::NoError) {
        throw ArchiveFileError("Underlaget " + name + " kan inte läsas (" + file.string() + ").");
    }
    return bytes.toStdString();
}

// "A1 kvitto.pdf", then "A1 kvitto (2).pdf" … for names already taken, letter case ignored.
class UniqueNames
{
public:
    // Splits the name in front of the dot of its extension: "A1 kvitto.pdf" has 13 characters, and
    // 13 - 3 - 1 = 9 gives the stem "A1 kvitto" and the suffix ".pdf". The suffix is cut from the
    // name itself, so its letter case is kept.
    std::string take(const std::string& name)
    {
        Attachment probe;
        probe.originalFilename = name;
        const std::string extension = probe.fileExtension();
        const std::string stem =
            extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
        const std::string suffix =
            extension.empty() ? std::string() : name.substr(name.size() - extension.size() - 1);
        std::string candidate = name;
        // Each try starts again from the stem, so the numbers replace one another instead of
        // piling up.
        for (int n = 2; m_taken.contains(folded(candidate)); ++n) {
            candidate = stem;
            candidate.append(" (").append(std::to_string(n)).append(")").append(suffix);
        }
        // The name handed out is recorded, numbered or not. A later file that is really called "A1
        // kvitto (2).pdf" then becomes "A1 kvitto (2) (2).pdf" instead of overwriting this one.
        m_taken.insert(folded(candidate));
        return candidate;
    }

private:
    static std::string folded(const std::string& name)
    {
        // Names that differ only in case would land on the same file when unpacked on a file
        // system that ignores case, so "Kvitto.pdf" and "kvitto.pdf" count as one name.
        return QString::fromStdString(name).toCaseFolded().toStdString();
    }

    std::set<std::string> m_taken;
};

// An instant as a zip entry's date and time, which have no zone and are read as the reader's wall
// clock: in Swedish time, as "LÄS MIG.txt" says it. Two-second steps, years from 1980.
std::pair<zip_uint16_t, zip_uint16_t> dosTime(Instant instant)
{
    using namespace std::chrono;
    // The offset is looked up for the instant itself, so summer and winter time each get their
    // own.
    const auto local = floor<seconds>(instant + swedishCalendar().offsetAt(instant));
    const auto midnight = floor<days>(local);
    const year_month_day date(midnight);
    const hh_mm_ss<seconds> time(local - midnight);
    // The year field has seven bits, hence 0 to 127. An unclamped year before 1980 would turn into
    // a huge unsigned number and spill over the other fields.
    const auto yearsSince1980 =
        static_cast<unsigned>(std::clamp(static_cast<int>(date.year()) - 1980, 0, 127));
    // Year, month and day are packed into 7, 4 and 5 bits: 14 March 2025 gives (45 << 9) + (3 <<
    // 5) + 14 = 23150.
    const auto dosDate =
        static_cast<zip_uint16_t>((yearsSince1980 << 9) | (static_cast<unsigned>(date.month()) << 5)
                                  | static_cast<unsigned>(date.day()));
    // Hours, minutes and halved seconds take 5, 6 and 5 bits: 13:45:31 gives (13 << 11) + (45 <<
    // 5) + 15 = 28079, which reads back as 13:45:30.
    const auto dosClock =
        static_cast<zip_uint16_t>((time.hours().count() << 11) | (time.minutes().count() << 5)
                                  | (time.seconds().count() / 2));
    return {dosClock, dosDate};
}

// Packs `folder` into `zip` with the folder itself as the top entry: explicit folder entries,
// UTF-8 names, deflated files, each dated `made`.
void pack(const std::filesystem::path& folder, const std::filesystem::path& zip, Instant made)
{
    const auto [dosClock, dosDate] = dosTime(made);
    // Entry names are made relative to the parent, which is what puts the folder's own name at the
    // top of the zip.
    const std::filesystem::path base = folder.parent_path();
    // The directory iterator does not yield the folder it starts from, so that one is added by
    // hand.
    std::vector<std::filesystem::path> entries{folder};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(entry.path());
    // Directory iteration has no set order. Sorting gives the zip a fixed one and puts each folder
    // ahead of what it holds.
    std::sort(entries.begin(), entries.end());

    int openError = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    // Nothing was opened, so there is nothing to discard; this is why the `fail` helper is defined
    // only after this test.
    if (!archive)
        throw ArchiveError();
    // zip_discard() frees the archive without writing it. It has to run before the throw, since
    // nothing else owns the raw pointer.
    const auto fail = [archive] {
        zip_discard(archive);
        throw ArchiveError();
    };
    for (const auto& path : entries) {
        const std::string name = path.lexically_relative(base).generic_string();
        if (std::filesystem::is_directory(path)) {
            const zip_int64_t index = zip_dir_add(archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0
                || zip_file_set_dostime(
                       archive, static_cast<zip_uint64_t>(index), dosClock, dosDate, 0)
                       < 0)
                fail();
            continue;
        }
        // This only describes the file. libzip reads the contents in zip_close(), so the files
        // must stay in place, unchanged, until then.
        zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
        if (!source)
            fail();
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // The archive takes over the source only when the add succeeds. After a failure it is
        // still ours to free, and after a success it must not be freed here.
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0)
                < 0
            || zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), dosClock, dosDate, 0)
                   < 0)
            fail();
    }
    // Compressing and writing happen here, so a full disk or an unreadable file shows up at this
    // point. A failed close leaves the archive open, and discarding it is still valid.
    if (zip_close(archive) < 0)
        fail();
}

} // namespace

std::string ArchiveBuilder::archiveName(const ArchiveSource& source)
{
    return "Varnolt arkiv " + cleanedFilename(source.company.name) + " " + source.year.title();
}

std::string ArchiveBuilder::sieFilename(const Company& company, const FiscalYear& year)
{
    return cleanedFilename(company.name) + " " + year.title() + ".se";
}

// Two reminders for one invoice on the same day give the same name; build() passes the result
// through UniqueNames to keep both letters.
std::string ArchiveBuilder::reminderFilename(const Invoice& invoice,
                                             const InvoiceReminder& reminder)
{
    return "Påminnelse " + text::lowercased(invoice.title()) + " " + reminder.date.description()
           + " " + cleanedFilename(invoice.buyer.name) + ".pdf";
}

std::string ArchiveBuilder::exportSummary(const FiscalYear& year)
{
    return "Skapade årsarkiv för räkenskapsår " + year.title();
}

Day ArchiveBuilder::keepUntil(const FiscalYear& year)
{
    // Counts from the calendar year in which the fiscal year ends: one ending 30 June 2024 gives
    // 31 December 2031. The result is dereferenced unchecked because every year has a 31 December.
    return *Day::fromYmd(year.end.year() + 7, 12, 31);
}

// Computes the reports and the SIE data in memory and writes nothing. Report names may carry a
// folder prefix such as "Moms/", which build() turns into a subfolder of Rapporter.
ArchiveBuilder::Contents ArchiveBuilder::contents(const ArchiveSource& source) const
{
    const Clock& clock = m_database.clock();
    const Company& company = source.company;
    const FiscalYear& year = source.year;
    const LedgerSnapshot& ledger = source.ledger;
    Contents result;
    auto& reports = result.reports;
    // Each report under the name it is offered under when saved from its screen.
    auto add = [&](ReportDocument document, const std::string& folder = {}) {
        // Built in a statement of its own, because the title is read from the document that the
        // next line moves away.
        std::string name = folder + ReportPDF::filename(document.title);
        reports.emplace_back(std::move(name), std::move(document));
    };
    add(Reports::journal(source.vouchers, ledger.accounts(), company, year, clock));
    add(Reports::generalLedger(ledger, company, year, std::nullopt, clock));
    add(Reports::trialBalance(ledger, company, year, std::nullopt, clock));
    add(Reports::incomeStatement(ledger, company, year, std::nullopt, clock));
    add(Reports::balanceSheet(ledger, company, year, std::nullopt, clock));
    // "INK2 underlag.pdf" or "NE-bilaga underlag.pdf".
    add(Reports::taxForm(ledger, source.tax, company, year, clock));
    add(Reports::auditLog(source.auditEvents, company, DayInterval{year.start, year.end}, clock));
    add(Reports::systemDocumentation(company,
                                     ledger.accounts(),
                                     source.vat.codes,
                                     source.templates,
                                     source.years,
                                     source.auditEvents,
                                     AppDatabase::directory().string(),
                                     clock,
                                     AppInfo::version()));
    if (company.isVatRegistered()) {
        for (const VatReportingPeriod& period :
             VatReportingPeriod::periods(year, company.vatPeriod)) {
            // Only periods that have ended; one ending today is still running.
            if (!(period.interval.end < Day::today(clock)))
                continue;
            try {
                // Anything that throws while the report is computed does so before add() appends,
                // so a skipped period leaves no partial entry. Only VatMappingError is caught;
                // other errors end the build.
                VatReport report = source.vat.report(period.interval);
                add(Reports::vatReport(
                        report, period, company, source.vat.filedReturn(period.interval), clock),
                    "Moms/");
            } catch (const VatMappingError&) {
                // A period that cannot be computed is left out; the archive is still whole.
            }
        }
    }
    result.sie = SIEExport::data(SIEExport::text(company,
                                                 source.sieYear(),
                                                 source.previous,
                                                 source.vouchers,
                                                 Day::today(clock),
                                                 AppInfo::version()));
    return result;
}

namespace {

// "INK2 underlag" or "NE-bilaga underlag", as the archive names the tax form's basis.
std::string taxFormBasis(const Company& company)
{
    return rules(company.legalForm).taxForm() == TaxForm::ink2 ? "INK2 underlag"
                                                               : "NE-bilaga underlag";
}

} // namespace

// Lists only what the archive will hold. The reminders are not part of `source`, so the caller has
// to say whether any letter was written.
std::string
ArchiveBuilder::readme(const ArchiveSource& source, const Clock& clock, bool holdsReminders)
{
    const FiscalYear& year = source.year;
    const auto posted = std::count_if(source.vouchers.begin(),
                                      source.vouchers.end(),
                                      [](const VoucherDetail& v) { return v.voucher.isPosted(); });
    // Lower-cased through QString, which also handles letters outside ASCII such as å, ä and ö.
    const std::string status = QString::fromUtf8(title(year.status).data(),
                                                 static_cast<qsizetype>(title(year.status).size()))
                                   .toLower()
                                   .toStdString();
    // Only the folders the archive holds: a year without documents or issued invoices has none.
    const bool hasDocuments =
        std::any_of(source.vouchers.begin(), source.vouchers.end(), [](const VoucherDetail& v) {
            // The same condition as the Underlag loop in build(): attachments of vouchers that are
            // not posted are left out there, so they must not count here. The two need to change
            // together.
            return v.voucher.isPosted() && !v.attachments.empty();
        });
    const bool hasInvoices =
        std::any_of(source.invoices.begin(), source.invoices.end(), [](const InvoiceSummary& s) {
            // Matches the invoice loop in build(), which skips invoices without a stored document.
            return s.document.has_value();
        });
    std::vector<std::string> lines{
        "Räkenskapsinformation för " + source.company.name + " ("
            + swedishOrganizationNumber(source.company.organizationNumber) + ")",
        "Räkenskapsår " + year.start.description() + " – " + year.end.description() + " (" + status
            + ")",
        "Skapad " + swedishTimestamp(clock.now()) + " med " + AppInfo::name() + " "
            + AppInfo::version(),
        "",
        "Spara arkivet till och med " + keepUntil(year).description()
            + " (bokföringslagen 7 kap 2 §), gärna på två platser.",
        "",
        "Innehåll",
        // One line of the file, split for the source's width.
        ("- Rapporter/: grundbok, huvudbok, saldobalans, resultat- och balansräkning, "
         "momsrapporter,"),
        // The tax form's basis under its file's own name ("INK2 underlag.pdf").
        "  " + taxFormBasis(source.company)
            + ", behandlingshistorik och systemdokumentation (PDF).",
    };
    if (hasDocuments)
        lines.emplace_back("- Underlag/: kvitton och fakturor i originalformat, namngivna efter "
                           "verifikationen de hör till.");
    if (holdsReminders)
        lines.emplace_back("- Kundfakturor/: utfärdade fakturor och skickade påminnelser som PDF, "
                           "exakt som de skickades.");
    else if (hasInvoices)
        lines.emplace_back("- Kundfakturor/: utfärdade fakturor som PDF, exakt som de skickades.");
    lines.insert(lines.end(),
                 {
                     "- SIE/: hela räkenskapsåret i SIE 4-format, för import i andra "
                     "bokföringsprogram.",
                     "- Databas/: säkerhetskopia av hela Varnolt-databasen (SQLite).",
                     "",
                     "Antal bokförda verifikationer: " + std::to_string(posted),
                 });
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Runs its steps in a fixed order: everything that belongs in the folder is written before the
// readme, whose text depends on the reminders found, and the zip is made at the end.
BuiltArchive ArchiveBuilder::build(const Uuid& fiscalYearId) const
{
    const ArchiveSource source = m_database.archiveSource(fiscalYearId);
    const std::string name = archiveName(source);

    // A private folder of its own: it will hold a copy of the whole database.
    auto working = std::make_shared<QTemporaryDir>(QDir::tempPath()
                                                   + QStringLiteral("/VarnoltArchive-XXXXXX"));
    // QTemporaryDir deletes its folder when the last owner lets go, so an exception anywhere below
    // also removes what was written so far. It reports its own failure only as text, hence the
    // NoError passed along with it.
    if (!working->isValid()) {
        if (isDiskFull(QFileDevice::NoError, working->errorString()))
            throw DiskError(DiskError::Kind::full, working->errorString().toStdString());
        throw ArchiveFileError(
            "Det gick inte att skapa en arbetsmapp för arkivet: "
            + writeFailureReason(working->path(), QFileDevice::NoError, working->errorString())
                  .toStdString()
            + ".");
    }
    const std::filesystem::path root = working->path().toStdString();
    const std::filesystem::path folder = root / name;
    makeFolder(root, folder);

    const Contents documents = contents(source);
    writeFile(folder, folder / "SIE" / sieFilename(source.company, source.year), documents.sie);
    for (const auto& [filename, document] : documents.reports) {
        const QByteArray pdf = ReportPDF::render(document);
        // An empty result is taken as a failed rendering and stops the build, so that no empty
        // report ends up in the archive.
        if (pdf.isEmpty())
            throw ArchiveFileError("Det gick inte att skapa " + filename + ".");
        writeFile(folder,
                  folder / "Rapporter" / filename,
                  std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
    }

    // One set of names for the whole year, since the attachments of all posted vouchers share the
    // Underlag folder. Two files called "kvitto.pdf" on voucher A1 become "A1 kvitto.pdf" and "A1
    // kvitto (2).pdf".
    UniqueNames documentNames;
    for (const VoucherDetail& voucher : source.vouchers) {
        if (!voucher.voucher.isPosted())
            continue;
        const std::string reference = voucher.voucher.reference().value_or(std::string());
        for (const Attachment& attachment : voucher.attachments) {
            // A stored file that is missing or cannot be read throws and ends the build, so no
            // posted document is silently left out.
            const std::string bytes =
                readStored(m_database.fileURL(attachment), attachment.originalFilename);
            const std::string target =
                documentNames.take(reference + " " + cleanedFilename(attachment.originalFilename));
            writeFile(folder, folder / "Underlag" / target, bytes);
        }
    }

    for (const InvoiceSummary& summary : source.invoices) {
        if (!summary.document)
            continue;
        // The stored bytes are copied as they are; rendering the invoice anew could give something
        // other than what was issued.
        const std::string bytes =
            readStored(m_database.fileURL(*summary.document), summary.document->originalFilename);
        writeFile(folder,
                  folder / "Kundfakturor"
                      / (summary.invoice().title() + " "
                         + cleanedFilename(summary.invoice().buyer.name) + ".pdf"),
                  bytes);
    }
    // What was sent is kept as it was sent: the letters of the reminders made within the year,
    // beside the invoices (whose own year may be earlier). A stored letter is final, so reading
    // them after the rest misses nothing of the year.
    UniqueNames reminderNames;
    bool holdsReminders = false;
    for (const InvoiceReminder& reminder : m_database.observeReminders().current()) {
        // The year is tested against the reminder's own date, and a reminder without a stored
        // letter has nothing to copy.
        if (!reminder.attachmentId || !source.year.contains(reminder.date))
            continue;
        const std::optional<Attachment> letter = m_database.attachment(*reminder.attachmentId);
        const std::optional<InvoiceSummary> invoice = m_database.invoiceSummary(reminder.invoiceId);
        if (!letter || !invoice)
            continue;
        const std::string bytes = readStored(m_database.fileURL(*letter), letter->originalFilename);
        writeFile(folder,
                  folder / "Kundfakturor"
                      / reminderNames.take(reminderFilename(invoice->invoice(), reminder)),
                  bytes);
        // Set only after a letter was written, so the readme never mentions reminders when each
        // one was skipped.
        holdsReminders = true;
    }

    // The backup writes its file without going through writeFile(), which would otherwise have
    // made the parent folder.
    makeFolder(folder, folder / "Databas");
    m_database.backup(folder / "Databas" / AppDatabase::databaseFilename);

    writeFile(folder, folder / "LÄS MIG.txt", readme(source, m_database.clock(), holdsReminders));

    // Placed beside the folder, not in it, so that pack() does not come across its own output
    // while listing the files.
    const std::filesystem::path zip = root / (name + ".zip");
    pack(folder, zip, m_database.clock().now());
    // Both paths point into the temporary folder, so they are valid only as long as the owner
    // handed over with them is kept.
    return BuiltArchive{std::move(working), folder, zip};
}

} // namespace varnolt
