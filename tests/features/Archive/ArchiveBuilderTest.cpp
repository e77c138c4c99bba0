/*
 * Builds yearly archives from a real company database and checks what comes out by opening the zip
 * with libzip, the reports with Poppler and the database copy with SQLite. The tests fill the
 * company through the fixture's helpers, set its clock and then call the builder, since the clock
 * decides which VAT periods have ended and what times the archive carries. Some tests take a whole
 * zip from build, others ask contents or the static naming and read-me functions directly. A built
 * archive's folder lives only as long as the result that build returned, so files are read while
 * that result exists.
 */
#include "features/Archive/ArchiveBuilder.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <QPainter>
#include <QTemporaryDir>

#include "core/books/BookkeepingError.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/LatePayment.h"
#include "platform/AppInfo.h"
#include "support/CompanyFixture.h"
#include "ui/PDFPages.h"
#include <poppler-document.h>
#include <poppler-page.h>
#include <time.h>

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::utc;
namespace fs = std::filesystem;

// The entries of a zip with their bytes (folders with a trailing "/" and no bytes). Names are
// read strictly: a name without the UTF-8 flag would come back as code page 437.
std::map<std::string, std::string> readZip(const fs::path& file)
{
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void. The caller gets an empty map instead, and its own comparisons
    // fail after this message.
    EXPECT_TRUE(archive) << "zip_open " << error;
    std::map<std::string, std::string> entries;
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const std::string name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        // Sized by the uncompressed length, so that one zip_fread can fill it. The read below must
        // return exactly this many bytes.
        std::string bytes(stat.size, '\0');
        // Folders and empty entries have nothing to decompress, so they are neither opened nor
        // held to the deflate method.
        if (stat.size > 0) {
            EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << name;
            zip_file_t* entry = zip_fopen_index(archive, index, 0);
            EXPECT_EQ(zip_fread(entry, bytes.data(), stat.size),
                      static_cast<zip_int64_t>(stat.size));
            zip_fclose(entry);
        }
        // The map sorts by the bytes of the name, not by the order in the zip, so expected lists
        // must be written in that order: capitals before small letters, and a space before a full
        // stop.
        entries.emplace(name, std::move(bytes));
    }
    zip_close(archive);
    return entries;
}

// Returns the first row of SQLite's own check, which is "ok" for an intact database. When the file
// is missing or is no database there is no row, and the empty result fails the comparison with
// "ok". Opening read-only also means that a missing file is not created by the check.
std::string integrityCheck(const fs::path& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    std::string result;
    if (sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Renders the text through the application's own PDF code, so a receipt in the tests is a real
// PDF. Different texts give different bytes, which lets a test tell apart documents that share a
// name.
std::string pdfWithText(const QString& text)
{
    return PDFPages::render({[text](QPainter& painter, const QRectF& page) {
               painter.drawText(page.adjusted(60, 60, -60, -60), text);
           }})
        .toStdString();
}

// One company and one builder for each test, as GoogleTest makes a new fixture object every time.
// The helpers write through the database's own operations, so the archive meets records made the
// way the application makes them.
class ArchiveBuilderTest : public ::testing::Test
{
protected:
    CompanyFixture company;
    // Must stay declared after company: members are constructed in order of declaration, and the
    // builder is given the company's database.
    ArchiveBuilder builder{company.database};

    // Writes the bytes to a file under "in" and imports that file, leaving the attachment in the
    // inbox until a voucher takes it. A second call with the same name overwrites the source file,
    // but not what was imported before: the first test stores kvitto.pdf twice and finds both
    // contents in the archive.
    Attachment store(const std::string& name, const std::string& bytes)
    {
        const fs::path file = company.folder / "in" / name;
        fs::create_directories(file.parent_path());
        testing::writeFile(file, bytes);
        return company.database.importAttachment(file).attachment;
    }

    // Posts a purchase that balances: 100 and 25 kronor in debit against 125 in credit. The first
    // test looks for these amounts in the printed processing history, so changing them here means
    // changing them there.
    Voucher post(Day date, std::vector<Attachment> attachments, std::string text = "Inköp")
    {
        VoucherDetail detail = company.draft(
            date,
            {{6110, Money::kronor(100)}, {2641, Money::kronor(25)}, {1930, Money::kronor(-125)}},
            std::move(text));
        detail.attachments = std::move(attachments);
        return company.database.post(detail);
    }

    // The name has a colon and quotation marks on purpose. They can't stay in a file name, and the
    // archive is expected to show this customer as "Kund- -Nord- AB".
    Customer customer()
    {
        Customer result;
        result.id = Uuid::random();
        result.name = "Kund: \"Nord\" AB";
        result.organizationNumber = "556000-0001";
        result.streetAddress = "Kundvägen 2";
        result.postalCode = "111 11";
        result.city = "Stockholm";
        result.email = "ekonomi@kund.se";
        company.database.save(result);
        return result;
    }

    // The draft is saved first because issuing takes nothing but its id. Credit notes go the same
    // way, since makeCreditNote hands back a draft too.
    Invoice issue(InvoiceDetail detail)
    {
        company.database.saveInvoiceDraft(detail);
        return company.database.issueInvoice(detail.id());
    }

    // Builds the draft in memory only; issue saves it. The line refers to the invoice's id, so the
    // invoice has to be made before the line is added.
    InvoiceDetail invoiceDraft(const Customer& buyer, Day issued)
    {
        InvoiceDetail detail;
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              buyer,
                                              company.company,
                                              issued,
                                              std::nullopt,
                                              std::nullopt,
                                              "",
                                              "",
                                              "",
                                              false,
                                              company.clock.now(),
                                              std::nullopt);
        detail.lines.push_back(InvoiceLine{Uuid::random(),
                                           detail.invoice.id,
                                           0,
                                           "Konsulttimme",
                                           Quantity::units(1),
                                           "st",
                                           Money::kronor(1000),
                                           "MP1"});
        return detail;
    }
};

TEST_F(ArchiveBuilderTest, TheYearOfAQuarterlyVatCompanyInOneZip)
{
    // In October three quarters of 2025 have ended, hence three VAT reports below and no fourth.
    // 10:00 UTC is 12:00 in Swedish summer time, the hour the read-me must print.
    company.clock.set(utc("2025-10-15 10:00:00"));
    const std::string receipt = pdfWithText(QStringLiteral("Kvitto"));
    const std::string sameName = pdfWithText(QStringLiteral("Kvitto två"));
    const std::string third = pdfWithText(QStringLiteral("Tre"));
    // These three names differ at most in the case of their letters, and all belong to voucher A1.
    // They would collide on a file system that ignores case, so the second and third get (2) and
    // (3), while each keeps its own spelling and extension.
    const Attachment a = store("kvitto.pdf", receipt);
    const Attachment b = store("Kvitto.PDF", sameName);
    const Attachment c = store("kvitto.pdf", third);
    const Attachment slashed = store("hyra: mars?.png", "png-bytes");
    post(day("2025-02-01"), {a, b, c});
    post(day("2025-05-01"), {slashed}, "Hyra");
    // Neither a draft's document nor an inbox document goes into the archive.
    VoucherDetail draft = company.draft(day("2025-06-01"), {{6110, Money::kronor(1)}}, "Utkast");
    draft.attachments = {store("utkast.pdf", "draft")};
    company.database.saveDraft(draft);
    store("inkorg.pdf", "inbox");
    const Customer buyer = customer();
    const Invoice invoice = issue(invoiceDraft(buyer, day("2025-04-10")));
    // Two bytes that are no PDF are enough here: the archive is to hold the stored document
    // unchanged, not to render the invoice anew.
    company.database.storeInvoiceDocument(invoice.id, std::vector<std::uint8_t>{'f', '1'});
    const Invoice credit = issue(company.database.makeCreditNote(invoice.id));
    company.database.storeInvoiceDocument(credit.id, std::vector<std::uint8_t>{'k', '1'});
    // Counted after all the setup, so that whatever is logged later could only come from the
    // build.
    const std::size_t auditRows = company.auditLog().size();

    const BuiltArchive built = builder.build(company.year.id);

    const std::string top = "Varnolt arkiv Exempel AB 2025/";
    EXPECT_EQ(built.zip.filename(), "Varnolt arkiv Exempel AB 2025.zip");
    EXPECT_EQ(built.zip.parent_path(), built.archiveFolder.parent_path());
    const auto entries = readZip(built.zip);
    std::vector<std::string> names;
    // Strips the top folder, which itself becomes the empty name first in the list. An entry
    // outside that folder gets a "!" instead, so it shows up as a difference rather than passing
    // for one inside.
    for (const auto& [name, bytes] : entries)
        names.push_back(name.substr(0, top.size()) == top ? name.substr(top.size()) : "!" + name);
    // The whole list is compared, so an extra entry fails as surely as a missing one. That is how
    // the draft's utkast.pdf and the inbox's inkorg.pdf are shown to be left out.
    EXPECT_EQ(names,
              (std::vector<std::string>{"",
                                        "Databas/",
                                        "Databas/varnolt.sqlite",
                                        "Kundfakturor/",
                                        "Kundfakturor/Faktura 1 Kund- -Nord- AB.pdf",
                                        "Kundfakturor/Kreditfaktura 2 Kund- -Nord- AB.pdf",
                                        "LÄS MIG.txt",
                                        "Rapporter/",
                                        "Rapporter/Balansräkning.pdf",
                                        "Rapporter/Behandlingshistorik.pdf",
                                        "Rapporter/Grundbok.pdf",
                                        "Rapporter/Huvudbok.pdf",
                                        "Rapporter/INK2 underlag.pdf",
                                        "Rapporter/Moms/",
                                        "Rapporter/Moms/Momsrapport Kvartal 1 2025.pdf",
                                        "Rapporter/Moms/Momsrapport Kvartal 2 2025.pdf",
                                        "Rapporter/Moms/Momsrapport Kvartal 3 2025.pdf",
                                        "Rapporter/Resultaträkning.pdf",
                                        "Rapporter/Saldobalans.pdf",
                                        "Rapporter/Systemdokumentation.pdf",
                                        "SIE/",
                                        "SIE/Exempel AB 2025.se",
                                        "Underlag/",
                                        "Underlag/A1 Kvitto (2).PDF",
                                        "Underlag/A1 kvitto (3).pdf",
                                        "Underlag/A1 kvitto.pdf",
                                        "Underlag/A2 hyra- mars-.png"}));

    // Documents go in exactly as stored.
    EXPECT_EQ(entries.at(top + "Underlag/A1 kvitto.pdf"), receipt);
    EXPECT_EQ(entries.at(top + "Underlag/A1 Kvitto (2).PDF"), sameName);
    EXPECT_EQ(entries.at(top + "Underlag/A1 kvitto (3).pdf"), third);
    EXPECT_EQ(entries.at(top + "Underlag/A2 hyra- mars-.png"), "png-bytes");
    EXPECT_EQ(entries.at(top + "Kundfakturor/Kreditfaktura 2 Kund- -Nord- AB.pdf"), "k1");
    // Makes the contents a second time from the same books. The clock hasn't moved since the
    // build, so the SIE file must come out byte for byte the same.
    const ArchiveSource source = company.database.archiveSource(company.year.id);
    EXPECT_EQ(entries.at(top + "SIE/Exempel AB 2025.se"), builder.contents(source).sie);

    // The read-me is compared in full, so any change of wording has to be made here too. The last
    // day to keep the archive is the end of the seventh year after 2025. The count of 2 is the two
    // vouchers posted above; the saved draft is not among them.
    EXPECT_EQ(entries.at(top + "LÄS MIG.txt"),
              "Räkenskapsinformation för Exempel AB (556677-8899)\n"
              "Räkenskapsår 2025-01-01 – 2025-12-31 (öppet)\n"
              "Skapad 2025-10-15 12:00 med Varnolt "
                  + AppInfo::version()
                  + "\n"
                    "\n"
                    "Spara arkivet till och med 2032-12-31 (bokföringslagen 7 kap 2 §), gärna på "
                    "två platser.\n"
                    "\n"
                    "Innehåll\n"
                    "- Rapporter/: grundbok, huvudbok, saldobalans, resultat- och balansräkning, "
                    "momsrapporter,\n"
                    "  INK2 underlag, behandlingshistorik och systemdokumentation (PDF).\n"
                    "- Underlag/: kvitton och fakturor i originalformat, namngivna efter "
                    "verifikationen de hör till.\n"
                    "- Kundfakturor/: utfärdade fakturor som PDF, exakt som de skickades.\n"
                    "- SIE/: hela räkenskapsåret i SIE 4-format, för import i andra "
                    "bokföringsprogram.\n"
                    "- Databas/: säkerhetskopia av hela Varnolt-databasen (SQLite).\n"
                    "\n"
                    "Antal bokförda verifikationer: 2\n");

    // Only the reports, those under Moms/ included, are opened as PDFs. The invoice documents here
    // are placeholder bytes that would not load.
    for (const auto& [name, bytes] : entries) {
        if (!name.ends_with(".pdf") || name.find("/Rapporter/") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        // Poppler reads from these bytes without taking them over, so entries must outlive the
        // document.
        std::unique_ptr<poppler::document> pdf(
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
        // Fatal, as the lines below would otherwise go through a null pointer.
        ASSERT_TRUE(pdf);
        ASSERT_GE(pdf->pages(), 1);
        std::unique_ptr<poppler::page> page(pdf->create_page(0));
        // A4 in points is about 595.28 by 841.89, hence the rounding before the comparison.
        EXPECT_EQ(std::lround(page->page_rect().width()), 595);
        EXPECT_EQ(std::lround(page->page_rect().height()), 842);
        if (name.ends_with("/Behandlingshistorik.pdf")) {
            // Stored amounts print in Swedish form, as Historik shows them.
            const auto text = page->text().to_utf8();
            // Poppler returns a byte array without a closing zero, so the string is made from its
            // two ends.
            const std::string printed(text.begin(), text.end());
            EXPECT_NE(printed.find("[6110: 100,00, 2641: 25,00"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("100.00"), std::string::npos) << printed;
        }
    }

    // Checks the copy in the archive folder, the one the zip's database entry corresponds to,
    // since SQLite needs a file on disk to open.
    EXPECT_EQ(integrityCheck(built.archiveFolder / "Databas" / "varnolt.sqlite"), "ok");

    // Private from the working folder down, as the copy holds the whole database.
    const auto ownerOnly = fs::perms::owner_all;
    // The parent is the build's working folder, which holds both the zip and the archive folder.
    // The walk below visits only what lies under the archive folder, so this one is checked by
    // itself.
    EXPECT_EQ(fs::status(built.archiveFolder.parent_path()).permissions(), ownerOnly);
    for (const auto& entry : fs::recursive_directory_iterator(built.archiveFolder)) {
        if (entry.is_directory()) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(entry.status().permissions(), ownerOnly);
        }
    }
    // A build records nothing: the archive is an export only once it is saved, by whoever saves it.
    EXPECT_TRUE(company.auditLogSince(auditRows).empty());
    EXPECT_EQ(ArchiveBuilder::exportSummary(company.year),
              "Skapade årsarkiv för räkenskapsår 2025");
}

// What was sent is kept as it was sent: each reminder's letter of the year beside the invoices, the
// invoice's own year whatever it is; a reminder whose letter was never stored has nothing to keep.
TEST_F(ArchiveBuilderTest, TheSentRemindersAreKeptBesideTheInvoices)
{
    company.clock.set(utc("2025-10-15 10:00:00"));
    const Invoice invoice = issue(invoiceDraft(customer(), day("2025-04-10")));
    company.database.storeInvoiceDocument(invoice.id, std::vector<std::uint8_t>{'f', '1'});
    for (const char* date : {"2025-06-01", "2025-07-01", "2025-08-01"}) {
        InvoiceReminder reminder;
        reminder.id = Uuid::random();
        reminder.invoiceId = invoice.id;
        reminder.date = day(date);
        reminder.newDueDate = day(date).addingDays(10);
        reminder.interestRate = VatRate{1050};
        company.database.createReminder(reminder);
        // The date is part of the letter's bytes, so the comparison below shows not only that both
        // letters are there but also that each lies under its own name.
        const std::string letter = std::string("p ") + date;
        // The August reminder is created like the others but gets no letter, and so must not
        // appear. The two stored letters share one file name; the archive has to add the
        // reminder's date to keep them apart.
        if (reminder.date != day("2025-08-01"))
            company.database.storeReminderDocument(
                reminder.id,
                std::span(reinterpret_cast<const std::uint8_t*>(letter.data()), letter.size()),
                "Påminnelse faktura 1.pdf");
    }

    // The temporary result lasts to the end of this full expression, so the zip is still on disk
    // while readZip reads it. Its folder goes afterwards, and only the copied entries remain.
    const auto entries = readZip(builder.build(company.year.id).zip);
    const std::string folder = "Varnolt arkiv Exempel AB 2025/Kundfakturor/";
    std::map<std::string, std::string> kept;
    // The length test leaves out the entry of the folder itself, whose name equals the prefix.
    for (const auto& [name, bytes] : entries)
        if (name.starts_with(folder) && name.size() > folder.size())
            kept.emplace(name.substr(folder.size()), bytes);
    EXPECT_EQ(kept,
              (std::map<std::string, std::string>{
                  {"Faktura 1 Kund- -Nord- AB.pdf", "f1"},
                  {"Påminnelse faktura 1 2025-06-01 Kund- -Nord- AB.pdf", "p 2025-06-01"},
                  {"Påminnelse faktura 1 2025-07-01 Kund- -Nord- AB.pdf", "p 2025-07-01"}}));
    // The read-me mentions reminders only when there are some: the first test, which has none,
    // expects this line with invoices alone.
    EXPECT_NE(entries.at("Varnolt arkiv Exempel AB 2025/LÄS MIG.txt")
                  .find("- Kundfakturor/: utfärdade fakturor och skickade påminnelser som PDF, "
                        "exakt som de skickades.\n"),
              std::string::npos);
}

TEST_F(ArchiveBuilderTest, VatReportsOnlyForPeriodsThatHaveEnded)
{
    struct Case
    {
        const char* today;
        std::vector<std::string> periods;
    };

    // The cases stand on either side of a boundary. On 31 March the first quarter is still running
    // and gives no report; on 1 April it does. Likewise the fourth quarter is absent on 31
    // December and present on 1 January.
    const std::vector<Case> cases{
        {"2025-03-31 12:00:00", {}},
        {"2025-04-01 12:00:00", {"Kvartal 1 2025"}},
        {"2025-12-31 12:00:00", {"Kvartal 1 2025", "Kvartal 2 2025", "Kvartal 3 2025"}},
        {"2026-01-01 12:00:00",
         {"Kvartal 1 2025", "Kvartal 2 2025", "Kvartal 3 2025", "Kvartal 4 2025"}},
    };
    // The only voucher lies in the first quarter, so the later cases also show that a quarter
    // without vouchers gets its report once it has ended.
    post(day("2025-02-01"), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today);
        company.clock.set(utc(c.today));
        const auto contents = builder.contents(company.database.archiveSource(company.year.id));
        std::vector<std::string> periods;
        for (const auto& [name, document] : contents.reports) {
            // Cuts the period out of the report's name: the prefix is 17 characters and ".pdf" is
            // 4, so "Moms/Momsrapport Kvartal 1 2025.pdf", 35 long, leaves the 14 of "Kvartal 1
            // 2025".
            if (name.starts_with("Moms/Momsrapport "))
                periods.push_back(name.substr(17, name.size() - 17 - 4));
        }
        EXPECT_EQ(periods, c.periods);
        // The 8 are the reports that don't depend on the period: those listed directly under
        // Rapporter/ in the first test. A new report of that kind changes this number here and
        // below.
        EXPECT_EQ(contents.reports.size(), 8 + c.periods.size());
    }

    // A company without a VAT number gets none.
    Company unregistered = company.company;
    // Blanks alone count as no VAT number. The clock still stands at 1 January 2026 from the last
    // case, when four quarters have ended, so it is the missing number that removes the reports.
    unregistered.vatNumber = "  ";
    company.database.save(unregistered);
    const auto contents = builder.contents(company.database.archiveSource(company.year.id));
    EXPECT_EQ(contents.reports.size(), 8u);
}

TEST_F(ArchiveBuilderTest, NamesFromTheBooksAreCleanedYearTitlesAreNot)
{
    struct Case
    {
        std::string name;
        FiscalYear year;
        std::string archive;
        std::string sie;
        std::string keepUntil;
    };

    // A fiscal year that doesn't follow the calendar is titled by its two dates, with a spaced
    // dash between them, instead of by a single year.
    FiscalYear broken{Uuid::random(), day("2024-07-01"), day("2025-06-30")};
    // Each character that is unfit for a file name becomes one "-", so "a//b" turns into "a--b".
    // The ampersand and Swedish letters stay, and so does the trailing blank of the second name,
    // which gives two spaces before the title. The time to keep the books runs from the calendar
    // year in which the fiscal year ends: 2024 gives 2031, and an end in June 2025 gives 2032.
    const std::vector<Case> cases{
        {"Bygg & Måleri A/S",
         FiscalYear::calendarYear(2024),
         "Varnolt arkiv Bygg & Måleri A-S 2024",
         "Bygg & Måleri A-S 2024.se",
         "2031-12-31"},
        {"a//b\\c:d?e*f\"g<h>i|j ",
         broken,
         "Varnolt arkiv a--b-c-d-e-f-g-h-i-j  2024-07-01 – 2025-06-30",
         "a--b-c-d-e-f-g-h-i-j  2024-07-01 – 2025-06-30.se",
         "2032-12-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by hand with just a name and a year; these static functions need no saved
        // company.
        ArchiveSource source;
        source.company.name = c.name;
        source.year = c.year;
        EXPECT_EQ(ArchiveBuilder::archiveName(source), c.archive);
        EXPECT_EQ(ArchiveBuilder::sieFilename(source.company, c.year), c.sie);
        EXPECT_EQ(ArchiveBuilder::keepUntil(c.year).description(), c.keepUntil);
    }

    ArchiveSource source;
    source.year = broken;
    source.year.status = FiscalYearStatus::closed;
    // A sole proprietorship files the NE form, where the limited company of the first test has
    // INK2, so the read-me must name the other basis.
    source.company.legalForm = LegalForm::soleProprietorship;
    const std::string readme = ArchiveBuilder::readme(source, company.clock);
    // The tax form's basis by the name of its file in Rapporter/.
    EXPECT_NE(readme.find("\n  NE-bilaga underlag, behandlingshistorik"), std::string::npos);
    EXPECT_NE(readme.find("\nRäkenskapsår 2024-07-01 – 2025-06-30 (stängt)\n"), std::string::npos);
    EXPECT_NE(readme.find("till och med 2032-12-31 "), std::string::npos);
    // A year without documents or issued invoices lists neither folder: the archive has none.
    EXPECT_EQ(readme.find("Underlag/"), std::string::npos);
    EXPECT_EQ(readme.find("Kundfakturor/"), std::string::npos);
    EXPECT_NE(readme.find("- SIE/"), std::string::npos);
    EXPECT_NE(readme.find("- Databas/"), std::string::npos);
}

// An archive that lacks a document must not be made at all. The test deletes the stored file
// behind the database's back, so the books still refer to a document that isn't there.
TEST_F(ArchiveBuilderTest, AMissingStoredDocumentStopsTheBuild)
{
    const Attachment receipt = store("kvitto.pdf", "bytes");
    post(day("2025-02-01"), {receipt});
    const fs::path stored = company.database.fileURL(receipt);
    fs::permissions(stored, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(stored);
    const std::size_t auditRows = company.auditLog().size();
    try {
        (void)builder.build(company.year.id);
        // Records the failure and returns from the test; it throws nothing, so the handler below
        // isn't reached this way.
        FAIL() << "built without the document";
    } catch (const VarnoltError& error) {
        // The message has to give the document by its file name, so that the user can tell which
        // one is gone.
        EXPECT_NE(std::string(error.what()).find("Underlaget kvitto.pdf saknas"), std::string::npos)
            << error.what();
    }
    // A build that fails leaves as little trace in the audit log as one that succeeds.
    EXPECT_EQ(company.auditLog().size(), auditRows);
}

TEST_F(ArchiveBuilderTest, EachBuildHasItsOwnFolderRemovedWithItsResult)
{
    // Held in an optional so that the test can destroy this result at a chosen moment, while the
    // second one lives on.
    std::optional<BuiltArchive> first = builder.build(company.year.id);
    const BuiltArchive second = builder.build(company.year.id);
    // Copied out now, because the result that holds the path is gone when the folder is looked for
    // below.
    const fs::path firstFolder = first->zip.parent_path();
    EXPECT_NE(firstFolder, second.zip.parent_path());
    // Both builds give the zip the same name, so only the separate folders keep the second from
    // overwriting the first.
    EXPECT_EQ(first->zip.filename(), second.zip.filename());
    EXPECT_TRUE(fs::exists(first->zip));
    first.reset();
    EXPECT_FALSE(fs::exists(firstFolder));
    EXPECT_TRUE(fs::exists(second.zip));
}

// A zip's times carry no zone and are read as the wall clock: every entry in Swedish time, as the
// read-me dates the archive, in summer and in winter, whatever zone the process runs in.
TEST_F(ArchiveBuilderTest, EntriesAreDatedInSwedishTime)
{
    // Copied into a string, since the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string zone = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Summer time is two hours ahead of UTC and winter time one. A zip stores its times in steps
    // of two seconds, so 10:00:01 comes back as 12:00:00. The second case also crosses midnight:
    // 23:30 on 31 December is already 00:30 on New Year's Day in Sweden.
    for (const auto& [now, swedish] : {std::pair{"2025-07-15 10:00:01", "2025-07-15 12:00:00"},
                                       std::pair{"2025-12-31 23:30:00", "2026-01-01 00:30:00"}}) {
        SCOPED_TRACE(now);
        company.clock.set(utc(now));
        const BuiltArchive built = builder.build(company.year.id);
        int error = 0;
        zip_t* archive = zip_open(built.zip.c_str(), ZIP_RDONLY, &error);
        ASSERT_TRUE(archive);
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        // Keeps the loop from passing without having compared anything, as it would for an empty
        // archive.
        EXPECT_GT(count, 3);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
            // Read back in UTC, the wall-clock fields show as they were written.
            EXPECT_EQ(std::chrono::sys_seconds(std::chrono::seconds(stat.mtime)),
                      std::chrono::floor<std::chrono::seconds>(utc(swedish)))
                << stat.name;
        }
        zip_close(archive);
    }
    // Puts the variable back for the tests that run later in the same process. One that was not
    // set before is removed again rather than left with an empty value.
    if (zone.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

// A freshly drawn id belongs to no fiscal year of the company, and the build must answer with the
// bookkeeping error instead of an empty archive.
TEST_F(ArchiveBuilderTest, AnUnknownYearIsNotFound)
{
    EXPECT_THROW((void)builder.build(Uuid::random()), BookkeepingError);
}

} // namespace
} // namespace varnolt
