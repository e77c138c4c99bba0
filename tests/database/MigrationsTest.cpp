#include "database/Migrations.h"

#include <algorithm>
#include <latch>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "core/books/Account.h"
#include "core/books/TemplateCatalog.h"
#include "core/foundation/Coding.h"
#include "core/vat/VatCode.h"
#include "database/AppDatabase.h"
#include "database/BooksCheck.h"
#include "database/GuardsCheck.h"
#include "database/SchemaFixture.h"
#include "database/internal/Frame.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/sqlite/Transaction.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::isSound;
using testing::refusedByForeignKey;
using testing::refusedByTrigger;
using testing::SchemaDatabase;
using testing::TempDir;

// The order is part of what is tested. Tests take leading runs of this list as the expected state
// of a partly migrated file, and level n in the upgrade tests means that the first n entries have
// been applied.
const std::vector<std::string> allIds{
    "001_initial",
    "002_bas_seed",
    "003_ledger_invariants",
    "004_attachments_and_templates",
    "005_vat",
    "006_invoicing",
    "007_year_end",
    "008_bank_and_reminders",
    "009_reversals",
    "010_limited_company",
    "011_one_company",
    "012_company_mark",
    "013_ledger_sums",
    "014_posted_rows_not_replaced",
    "015_final_rows_not_replaced",
    "016_ledger_sums_kept_by_posting",
    "017_ledger_sums_gate_in_program",
    "018_final_rows_not_replaced_by_rowid",
    "019_own_writes_marked_and_rowids_above_zero",
    "020_first_page_indexes",
    "021_ledger_sums_never_null",
};

// The columns of a table as "name TYPE[ NOT NULL][ DEFAULT x][ PKn]", one per line.
std::string columnsOf(sqlite::Connection& db, const std::string& table)
{
    auto info =
        db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    info.bind(1, table);
    std::string text;
    while (info.step()) {
        text += info.column<std::string>(0) + " " + info.column<std::string>(1);
        if (info.column<bool>(2)) {
            text += " NOT NULL";
        }
        // SQLite gives the default as the SQL text it was declared with, so an empty text default
        // appears with its quotes as DEFAULT ''. A column without a default gives NULL and adds
        // nothing.
        if (const auto fallback = info.column<std::optional<std::string>>(3)) {
            text += " DEFAULT " + *fallback;
        }
        if (const auto pk = info.column<std::int64_t>(4); pk > 0) {
            text += " PK" + std::to_string(pk);
        }
        text += "\n";
    }
    return text;
}

// Every foreign key as "column -> table(column) RULE"; each must have no ON UPDATE rule.
std::set<std::string> foreignKeysOf(sqlite::Connection& db, const std::string& table)
{
    auto list = db.prepare("SELECT \"from\", \"table\", \"to\", on_update, on_delete, \"match\" "
                           "FROM pragma_foreign_key_list(?)");
    list.bind(1, table);
    std::set<std::string> keys;
    while (list.step()) {
        // NO ACTION is what SQLite reports when no update rule is declared. Checking it here keeps
        // the update rule out of the expected texts, which name only the delete rule.
        EXPECT_EQ(list.column<std::string>(3), "NO ACTION") << table;
        // NONE is likewise what a key without a MATCH clause reports.
        EXPECT_EQ(list.column<std::string>(5), "NONE") << table;
        keys.insert(list.column<std::string>(0) + " -> " + list.column<std::string>(1) + "("
                    + list.column<std::string>(2) + ") " + list.column<std::string>(4));
    }
    return keys;
}

// Every index as "index(columns)" for one created with CREATE INDEX, "unique(columns)" for a
// UNIQUE constraint and "pk(columns)" for a primary key that is not the row id.
std::set<std::string> indexesOf(sqlite::Connection& db, const std::string& table)
{
    // The origin tells where an index came from: c for a CREATE INDEX statement, u for a UNIQUE
    // constraint and pk for a primary key. A table keyed by its row id, such as account, has no
    // primary key index to list.
    auto list = db.prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)");
    list.bind(1, table);
    std::set<std::string> indexes;
    while (list.step()) {
        const auto name = list.column<std::string>(0);
        const auto origin = list.column<std::string>(2);
        const bool partial = list.column<bool>(3);
        // An index is unique exactly when it came from a constraint. A CREATE UNIQUE INDEX in a
        // migration would fail here, since the text built below could not tell it from a plain
        // one.
        EXPECT_EQ(list.column<bool>(1), origin != "c") << name;
        // Ordered by place in the index, because an index on (a,b) serves other searches than one
        // on (b,a) and the two must not look alike.
        const auto columns =
            db.fetchAll<std::string>("SELECT name FROM pragma_index_info(?) ORDER BY seqno", name);
        std::string text = origin == "c" ? "index(" : origin == "u" ? "unique(" : "pk(";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            text += (i ? "," : "") + columns[i];
        }
        text += ")";
        if (partial) {
            const auto sql =
                db.fetchOne<std::string>("SELECT sql FROM sqlite_master WHERE name = ?", name);
            // Takes the condition from the word WHERE onwards; the 1 steps over the blank before
            // it, which gives "index(fiscalYearId)WHERE reversesVoucherId IS NOT NULL". If no
            // condition were found, the position would wrap round to 0 and the whole statement be
            // appended, which matches no expected text.
            text += sql.value_or("").substr(sql.value_or("").find(" WHERE ") + 1);
        }
        indexes.insert(text);
    }
    return indexes;
}

// What one table must look like, in the text forms that columnsOf, foreignKeysOf and indexesOf
// produce. A change to the format in one of those functions must be followed in the expected
// values.
struct TableExpectation
{
    std::string name;
    // Columns in the order of the table, each ended by a newline. As one text it also fixes the
    // order, which matters to inserts without a column list and to reads by position.
    std::string columns;
    // A set, since the order in which SQLite lists keys carries no meaning; the same goes for the
    // indexes.
    std::set<std::string> foreignKeys;
    std::set<std::string> indexes;
};

const std::vector<TableExpectation>& expectedTables()
{
    // Built at the first call and kept for the run, so the reference that is returned stays valid.
    // The table appliedMigration is left out on purpose, and the test that compares the names
    // removes it before comparing.
    static const std::vector<TableExpectation> tables{
        {"company",
         "id BLOB NOT NULL PK1\nname TEXT NOT NULL\norganizationNumber TEXT NOT NULL\n"
         "legalForm TEXT NOT NULL\naccountingMethod TEXT NOT NULL\n"
         "streetAddress TEXT NOT NULL DEFAULT ''\npostalCode TEXT NOT NULL DEFAULT ''\n"
         "city TEXT NOT NULL DEFAULT ''\nemail TEXT NOT NULL DEFAULT ''\n"
         "phone TEXT NOT NULL DEFAULT ''\nvatNumber TEXT\nvatPeriod TEXT NOT NULL\n"
         "hasFTax BOOLEAN NOT NULL\nbankgiro TEXT NOT NULL DEFAULT ''\n"
         "plusgiro TEXT NOT NULL DEFAULT ''\niban TEXT NOT NULL DEFAULT ''\n"
         "bic TEXT NOT NULL DEFAULT ''\npaymentTermsDays INTEGER NOT NULL DEFAULT 30\n"
         "firstInvoiceNumber INTEGER NOT NULL DEFAULT 1\nregisteredOffice TEXT\n",
         {},
         {"pk(id)"}},
        {"fiscalYear",
         "id BLOB NOT NULL PK1\nstart TEXT NOT NULL\nend TEXT NOT NULL\nstatus TEXT NOT NULL\n",
         {},
         {"pk(id)", "unique(start)"}},
        {"account",
         "number INTEGER PK1\nname TEXT NOT NULL\nisActive BOOLEAN NOT NULL DEFAULT 1\n",
         {},
         {}},
        {"openingBalance",
         "fiscalYearId BLOB NOT NULL PK1\naccount INTEGER NOT NULL PK2\namount INTEGER NOT NULL\n",
         {"fiscalYearId -> fiscalYear(id) RESTRICT", "account -> account(number) RESTRICT"},
         {"pk(fiscalYearId,account)"}},
        {"voucher",
         "id BLOB NOT NULL PK1\nfiscalYearId BLOB NOT NULL\nseries TEXT NOT NULL\nnumber INTEGER\n"
         "date TEXT NOT NULL\ntext TEXT NOT NULL\ncounterparty TEXT NOT NULL\n"
         "status TEXT NOT NULL\ncreatedAt DATETIME NOT NULL\npostedAt DATETIME\n"
         "reversesVoucherId BLOB\n",
         {"fiscalYearId -> fiscalYear(id) RESTRICT", "reversesVoucherId -> voucher(id) RESTRICT"},
         {"pk(id)",
          "unique(reversesVoucherId)",
          "unique(fiscalYearId,series,number)",
          "index(fiscalYearId)",
          "index(date)",
          "index(fiscalYearId)WHERE reversesVoucherId IS NOT NULL",
          "index(fiscalYearId,postedAt,series,number)WHERE status = 'posted'"}},
        {"voucherLine",
         "id BLOB NOT NULL PK1\nvoucherId BLOB NOT NULL\nposition INTEGER NOT NULL\n"
         "account INTEGER NOT NULL\namount INTEGER NOT NULL\nnote TEXT NOT NULL DEFAULT ''\n",
         {"voucherId -> voucher(id) CASCADE", "account -> account(number) RESTRICT"},
         {"pk(id)", "index(voucherId)", "index(account)"}},
        {"auditEvent",
         "id BLOB NOT NULL PK1\ntimestamp DATETIME NOT NULL\nkind TEXT NOT NULL\n"
         "summary TEXT NOT NULL\nentityId TEXT\nappVersion TEXT NOT NULL\n",
         {},
         {"pk(id)", "index(timestamp)"}},
        {"attachment",
         "id BLOB NOT NULL PK1\nsha256 TEXT NOT NULL\noriginalFilename TEXT NOT NULL\n"
         "contentType TEXT NOT NULL\nbyteSize INTEGER NOT NULL\nimportedAt DATETIME NOT NULL\n"
         "voucherId BLOB\n",
         {"voucherId -> voucher(id) SET NULL"},
         {"pk(id)", "unique(sha256)", "index(voucherId)"}},
        {"bookingTemplate",
         "id BLOB NOT NULL PK1\nname TEXT NOT NULL\ncategory TEXT NOT NULL\n"
         "vatRate INTEGER NOT NULL\nlines TEXT NOT NULL\nisActive BOOLEAN NOT NULL DEFAULT 1\n"
         "sortOrder INTEGER NOT NULL\n",
         {},
         {"pk(id)"}},
        {"vatCode",
         "id TEXT NOT NULL PK1\nname TEXT NOT NULL\ndirection TEXT NOT NULL\nrate INTEGER NOT "
         "NULL\n"
         "baseAccount INTEGER\nbaseBox INTEGER\noutputVatAccount INTEGER\noutputVatBox INTEGER\n"
         "inputVatAccount INTEGER\ninvoiceText TEXT NOT NULL DEFAULT ''\nvalidFrom TEXT\n"
         "validTo TEXT\nisActive BOOLEAN NOT NULL DEFAULT 1\nsortOrder INTEGER NOT NULL\n",
         {},
         {"pk(id)"}},
        {"vatSettlement",
         "voucherId BLOB NOT NULL PK1\nstart TEXT NOT NULL\nend TEXT NOT NULL\n",
         {"voucherId -> voucher(id) RESTRICT"},
         {"pk(voucherId)"}},
        {"vatReturn",
         "id BLOB NOT NULL PK1\nstart TEXT NOT NULL\nend TEXT NOT NULL\n"
         "declaredBoxes TEXT NOT NULL\ndeclaredAt DATETIME NOT NULL\n",
         {},
         {"pk(id)", "unique(start)"}},
        {"customer",
         "id BLOB NOT NULL PK1\nname TEXT NOT NULL\norganizationNumber TEXT NOT NULL DEFAULT ''\n"
         "vatNumber TEXT NOT NULL DEFAULT ''\nstreetAddress TEXT NOT NULL DEFAULT ''\n"
         "postalCode TEXT NOT NULL DEFAULT ''\ncity TEXT NOT NULL DEFAULT ''\n"
         "country TEXT NOT NULL DEFAULT ''\nemail TEXT NOT NULL DEFAULT ''\n"
         "phone TEXT NOT NULL DEFAULT ''\ncontactPerson TEXT NOT NULL DEFAULT ''\n"
         "paymentTermsDays INTEGER\nisActive BOOLEAN NOT NULL DEFAULT 1\n",
         {},
         {"pk(id)"}},
        {"invoice",
         "id BLOB NOT NULL PK1\nnumber INTEGER\nstatus TEXT NOT NULL\ncreditsInvoiceId BLOB\n"
         "customerId BLOB NOT NULL\nbuyer TEXT NOT NULL\nseller TEXT NOT NULL\n"
         "issueDate TEXT NOT NULL\ndeliveryDate TEXT NOT NULL\ndueDate TEXT NOT NULL\n"
         "yourReference TEXT NOT NULL DEFAULT ''\nourReference TEXT NOT NULL DEFAULT ''\n"
         "note TEXT NOT NULL DEFAULT ''\nroundsToWholeKronor BOOLEAN NOT NULL\n"
         "createdAt DATETIME NOT NULL\nissuedAt DATETIME\n",
         {"creditsInvoiceId -> invoice(id) RESTRICT", "customerId -> customer(id) RESTRICT"},
         {"pk(id)", "unique(number)", "index(creditsInvoiceId)", "index(customerId)"}},
        {"invoiceLine",
         "id BLOB NOT NULL PK1\ninvoiceId BLOB NOT NULL\nposition INTEGER NOT NULL\n"
         "description TEXT NOT NULL\nquantity INTEGER NOT NULL\nunit TEXT NOT NULL\n"
         "unitPrice INTEGER NOT NULL\nvatCodeId TEXT NOT NULL\n",
         {"invoiceId -> invoice(id) CASCADE", "vatCodeId -> vatCode(id) RESTRICT"},
         {"pk(id)", "index(invoiceId)"}},
        {"invoiceDocument",
         "invoiceId BLOB NOT NULL PK1\nattachmentId BLOB NOT NULL\n",
         {"invoiceId -> invoice(id) RESTRICT", "attachmentId -> attachment(id) RESTRICT"},
         {"pk(invoiceId)"}},
        {"invoicePayment",
         "id BLOB NOT NULL PK1\ninvoiceId BLOB NOT NULL\ndate TEXT NOT NULL\n"
         "amount INTEGER NOT NULL\nvoucherId BLOB NOT NULL\n",
         {"invoiceId -> invoice(id) RESTRICT", "voucherId -> voucher(id) RESTRICT"},
         {"pk(id)", "unique(voucherId)", "index(invoiceId)"}},
        {"supplierBill",
         "id BLOB NOT NULL PK1\nsupplier TEXT NOT NULL\ninvoiceNumber TEXT NOT NULL DEFAULT ''\n"
         "invoiceDate TEXT NOT NULL\ndueDate TEXT NOT NULL\namount INTEGER NOT NULL\n"
         "paymentDetails TEXT NOT NULL DEFAULT ''\npaymentReference TEXT NOT NULL DEFAULT ''\n"
         "attachmentId BLOB\npaidVoucherId BLOB\ncreatedAt DATETIME NOT NULL\n",
         {"attachmentId -> attachment(id) SET NULL", "paidVoucherId -> voucher(id) RESTRICT"},
         {"pk(id)", "unique(attachmentId)", "unique(paidVoucherId)", "index(dueDate)"}},
        {"fixedAsset",
         "id BLOB NOT NULL PK1\nname TEXT NOT NULL\naccount INTEGER NOT NULL\n"
         "acquisitionDate TEXT NOT NULL\ncost INTEGER NOT NULL\nusefulLifeYears INTEGER NOT NULL\n"
         "disposedDate TEXT\nnote TEXT NOT NULL DEFAULT ''\n",
         {"account -> account(number) RESTRICT"},
         {"pk(id)"}},
        {"assetDepreciation",
         "assetId BLOB NOT NULL PK1\nfiscalYearId BLOB NOT NULL PK2\namount INTEGER NOT NULL\n"
         "voucherId BLOB NOT NULL PK3\n",
         {"assetId -> fixedAsset(id) RESTRICT",
          "fiscalYearId -> fiscalYear(id) RESTRICT",
          "voucherId -> voucher(id) RESTRICT"},
         {"pk(assetId,fiscalYearId,voucherId)", "index(assetId)"}},
        {"yearEndAccrual",
         "voucherId BLOB NOT NULL PK1\nfiscalYearId BLOB NOT NULL\nkind TEXT NOT NULL\n"
         "reversalVoucherId BLOB\n",
         {"voucherId -> voucher(id) RESTRICT",
          "fiscalYearId -> fiscalYear(id) RESTRICT",
          "reversalVoucherId -> voucher(id) RESTRICT"},
         {"pk(voucherId)", "index(fiscalYearId)"}},
        {"bankTransaction",
         "id BLOB NOT NULL PK1\naccount INTEGER NOT NULL\ndate TEXT NOT NULL\ntext TEXT NOT NULL\n"
         "amount INTEGER NOT NULL\nbalance INTEGER\nfingerprint TEXT NOT NULL\n"
         "importedAt DATETIME NOT NULL\nvoucherId BLOB\nisIgnored BOOLEAN NOT NULL DEFAULT 0\n",
         {"voucherId -> voucher(id) SET NULL"},
         {"pk(id)", "unique(fingerprint)", "index(date)", "index(voucherId)"}},
        {"invoiceReminder",
         "id BLOB NOT NULL PK1\ninvoiceId BLOB NOT NULL\ndate TEXT NOT NULL\n"
         "newDueDate TEXT NOT NULL\ninterestRate INTEGER NOT NULL\ninterest INTEGER NOT NULL\n"
         "fee INTEGER NOT NULL\nattachmentId BLOB\n",
         {"invoiceId -> invoice(id) RESTRICT", "attachmentId -> attachment(id) RESTRICT"},
         {"pk(id)", "index(invoiceId)"}},
        {"ledgerDaySum",
         "fiscalYearId BLOB NOT NULL PK1\ndate TEXT NOT NULL PK2\naccount INTEGER NOT NULL PK3\n"
         "amount INTEGER\nlineCount INTEGER NOT NULL\n",
         {},
         {"index(fiscalYearId,account,amount,lineCount)", "pk(fiscalYearId,date,account)"}},
        {"ledgerSumWrite", "isOpen INTEGER NOT NULL\n", {}, {}},
        {"ownWriteMark",
         "id INTEGER PK1\ncount INTEGER NOT NULL\notherSeenAt INTEGER NOT NULL\n",
         {},
         {}},
        {"yearEndTax",
         "fiscalYearId BLOB NOT NULL PK1\nstandardIncome INTEGER NOT NULL\n"
         "deficitBroughtForward INTEGER NOT NULL\nvoucherId BLOB\n",
         {"fiscalYearId -> fiscalYear(id) RESTRICT", "voucherId -> voucher(id) RESTRICT"},
         {"pk(fiscalYearId)"}},
    };
    return tables;
}

// Trigger name and the write it watches.
const std::vector<std::pair<std::string, std::string>> expectedTriggers{
    {"voucher_insert_as_draft", "BEFORE INSERT ON voucher"},
    {"voucher_posted_no_update", "BEFORE UPDATE ON voucher"},
    {"voucher_posted_no_delete", "BEFORE DELETE ON voucher"},
    {"voucher_draft_has_no_number", "BEFORE UPDATE ON voucher"},
    {"voucher_post_balanced", "BEFORE UPDATE ON voucher"},
    {"voucher_post_in_open_year", "BEFORE UPDATE ON voucher"},
    {"voucher_post_next_number", "BEFORE UPDATE ON voucher"},
    {"voucherLine_insert_draft_only", "BEFORE INSERT ON voucherLine"},
    {"voucherLine_update_draft_only", "BEFORE UPDATE ON voucherLine"},
    {"voucherLine_delete_draft_only", "BEFORE DELETE ON voucherLine"},
    {"fiscalYear_closed_is_final", "BEFORE UPDATE ON fiscalYear"},
    {"openingBalance_insert_open_year", "BEFORE INSERT ON openingBalance"},
    {"openingBalance_update_open_year", "BEFORE UPDATE ON openingBalance"},
    {"openingBalance_delete_open_year", "BEFORE DELETE ON openingBalance"},
    {"auditEvent_no_update", "BEFORE UPDATE ON auditEvent"},
    {"auditEvent_no_delete", "BEFORE DELETE ON auditEvent"},
    {"attachment_posted_no_update", "BEFORE UPDATE ON attachment"},
    {"attachment_posted_no_delete", "BEFORE DELETE ON attachment"},
    {"invoice_insert_as_draft", "BEFORE INSERT ON invoice"},
    {"invoice_issued_no_update", "BEFORE UPDATE ON invoice"},
    {"invoice_issued_no_delete", "BEFORE DELETE ON invoice"},
    {"invoice_issue_next_number", "BEFORE UPDATE ON invoice"},
    {"invoice_issue_has_lines", "BEFORE UPDATE ON invoice"},
    {"invoiceLine_insert_draft_only", "BEFORE INSERT ON invoiceLine"},
    {"invoiceLine_update_draft_only", "BEFORE UPDATE ON invoiceLine"},
    {"invoiceLine_delete_draft_only", "BEFORE DELETE ON invoiceLine"},
    {"invoiceDocument_no_update", "BEFORE UPDATE ON invoiceDocument"},
    {"invoiceDocument_no_delete", "BEFORE DELETE ON invoiceDocument"},
    {"invoicePayment_no_update", "BEFORE UPDATE ON invoicePayment"},
    {"invoicePayment_no_delete", "BEFORE DELETE ON invoicePayment"},
    {"supplierBill_paid_is_final", "BEFORE UPDATE ON supplierBill"},
    {"supplierBill_paid_no_delete", "BEFORE DELETE ON supplierBill"},
    {"assetDepreciation_no_update", "BEFORE UPDATE ON assetDepreciation"},
    {"assetDepreciation_no_delete", "BEFORE DELETE ON assetDepreciation"},
    {"company_only_one", "BEFORE INSERT ON company"},
    {"voucher_insert_keeps_posted", "BEFORE INSERT ON voucher"},
    {"voucher_update_keeps_posted", "BEFORE UPDATE ON voucher"},
    {"voucherLine_insert_keeps_posted", "BEFORE INSERT ON voucherLine"},
    {"voucherLine_update_keeps_posted", "BEFORE UPDATE ON voucherLine"},
    {"fiscalYear_closed_no_delete", "BEFORE DELETE ON fiscalYear"},
    {"fiscalYear_insert_keeps_closed", "BEFORE INSERT ON fiscalYear"},
    {"fiscalYear_update_keeps_closed", "BEFORE UPDATE ON fiscalYear"},
    {"auditEvent_insert_keeps_history", "BEFORE INSERT ON auditEvent"},
    {"attachment_insert_keeps_posted", "BEFORE INSERT ON attachment"},
    {"attachment_update_keeps_posted", "BEFORE UPDATE ON attachment"},
    {"invoice_insert_keeps_issued", "BEFORE INSERT ON invoice"},
    {"invoice_update_keeps_issued", "BEFORE UPDATE ON invoice"},
    {"invoiceLine_insert_keeps_issued", "BEFORE INSERT ON invoiceLine"},
    {"invoiceLine_update_keeps_issued", "BEFORE UPDATE ON invoiceLine"},
    {"invoiceDocument_insert_keeps_sent", "BEFORE INSERT ON invoiceDocument"},
    {"invoicePayment_insert_keeps_registered", "BEFORE INSERT ON invoicePayment"},
    {"invoiceReminder_insert_keeps_sent", "BEFORE INSERT ON invoiceReminder"},
    {"invoiceReminder_no_update", "BEFORE UPDATE ON invoiceReminder"},
    {"invoiceReminder_no_delete", "BEFORE DELETE ON invoiceReminder"},
    {"assetDepreciation_insert_keeps_booked", "BEFORE INSERT ON assetDepreciation"},
    {"supplierBill_insert_keeps_paid", "BEFORE INSERT ON supplierBill"},
    {"supplierBill_update_keeps_paid", "BEFORE UPDATE ON supplierBill"},
    {"ledgerDaySum_insert_by_posting", "BEFORE INSERT ON ledgerDaySum"},
    {"ledgerDaySum_update_by_posting", "BEFORE UPDATE ON ledgerDaySum"},
    {"ledgerDaySum_delete_by_posting", "BEFORE DELETE ON ledgerDaySum"},
    {"voucher_insert_rowid_keeps_posted", "BEFORE INSERT ON voucher"},
    {"voucher_update_rowid_keeps_posted", "BEFORE UPDATE ON voucher"},
    {"voucherLine_insert_rowid_keeps_posted", "BEFORE INSERT ON voucherLine"},
    {"voucherLine_update_rowid_keeps_posted", "BEFORE UPDATE ON voucherLine"},
    {"fiscalYear_insert_rowid_keeps_closed", "BEFORE INSERT ON fiscalYear"},
    {"fiscalYear_update_rowid_keeps_closed", "BEFORE UPDATE ON fiscalYear"},
    {"openingBalance_insert_rowid_keeps_closed", "BEFORE INSERT ON openingBalance"},
    {"openingBalance_update_rowid_keeps_closed", "BEFORE UPDATE ON openingBalance"},
    {"auditEvent_insert_rowid_keeps_history", "BEFORE INSERT ON auditEvent"},
    {"attachment_insert_rowid_keeps_posted", "BEFORE INSERT ON attachment"},
    {"attachment_update_rowid_keeps_posted", "BEFORE UPDATE ON attachment"},
    {"invoice_insert_rowid_keeps_issued", "BEFORE INSERT ON invoice"},
    {"invoice_update_rowid_keeps_issued", "BEFORE UPDATE ON invoice"},
    {"invoiceLine_insert_rowid_keeps_issued", "BEFORE INSERT ON invoiceLine"},
    {"invoiceLine_update_rowid_keeps_issued", "BEFORE UPDATE ON invoiceLine"},
    {"invoiceDocument_insert_rowid_keeps_sent", "BEFORE INSERT ON invoiceDocument"},
    {"invoicePayment_insert_rowid_keeps_registered", "BEFORE INSERT ON invoicePayment"},
    {"invoiceReminder_insert_rowid_keeps_sent", "BEFORE INSERT ON invoiceReminder"},
    {"invoiceReminder_update_rowid_keeps_sent", "BEFORE UPDATE ON invoiceReminder"},
    {"assetDepreciation_insert_rowid_keeps_booked", "BEFORE INSERT ON assetDepreciation"},
    {"supplierBill_insert_rowid_keeps_paid", "BEFORE INSERT ON supplierBill"},
    {"supplierBill_update_rowid_keeps_paid", "BEFORE UPDATE ON supplierBill"},
    {"ownWriteMark_insert_by_program", "BEFORE INSERT ON ownWriteMark"},
    {"ownWriteMark_update_by_program", "BEFORE UPDATE ON ownWriteMark"},
    {"ownWriteMark_no_delete", "BEFORE DELETE ON ownWriteMark"},
};

// Makes one blank of each run of blanks, tabs and newlines and drops such a run at the start.
// SQLite keeps the text of a trigger with its line breaks, and this lets the tests compare its
// head without knowing the layout of the migration.
std::string collapsedWhitespace(const std::string& text)
{
    std::string result;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank) {
            result += c;
        } else if (!result.empty() && result.back() != ' ') {
            // Reached only for the first blank of a run that follows other text. A run at the very
            // end thus leaves one blank behind, which does no harm to a comparison of beginnings.
            result += ' ';
        }
    }
    return result;
}

TEST(MigrationsTest, TheListIsTheNineteenNamedMigrationsInOrder)
{
    std::vector<std::string> ids;
    for (const auto& migration : migrations()) {
        ids.push_back(migration.id);
        EXPECT_FALSE(migration.sql.empty()) << migration.id;
    }
    // Compares names and order together, so a migration that is renamed, moved or put in between
    // others fails here before the tests that count on leading runs of the list.
    EXPECT_EQ(ids, allIds);
}

TEST(MigrationsTest, ANewFileGetsEveryTableColumnKeyAndIndex)
{
    SchemaDatabase database;
    auto& db = database.db();

    std::set<std::string> expectedNames;
    for (const auto& table : expectedTables()) {
        SCOPED_TRACE(table.name);
        // The names are collected on the way to be compared with the file's own list afterwards.
        // The loop alone would not notice a table that is in the file but not in the expectations.
        expectedNames.insert(table.name);
        EXPECT_EQ(columnsOf(db, table.name), table.columns);
        EXPECT_EQ(foreignKeysOf(db, table.name), table.foreignKeys);
        EXPECT_EQ(indexesOf(db, table.name), table.indexes);
    }
    // Names that begin with sqlite belong to SQLite's own tables and are left out.
    auto tables = db.fetchAll<std::string>(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
    EXPECT_EQ(tables.size(), 28u) << "27 tables and the applied migrations";
    // The migrations' own bookkeeping table is counted above but has no entry in expectedTables.
    std::erase(tables, "appliedMigration");
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), expectedNames);
    // Searches the stored text of tables, indexes and triggers alike. A trigger's "UPDATE ON" has
    // the words the other way round and is not caught by the pattern for an update rule.
    EXPECT_EQ(db.fetchOne<std::int64_t>(
                  "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%DEFERRABLE%' "
                  "OR sql LIKE '%CHECK%(%' OR sql LIKE '%ON UPDATE%'"),
              0);
}

TEST(MigrationsTest, ANewFileGetsTheEightySixTriggers)
{
    SchemaDatabase database;
    std::map<std::string, std::string> installed;
    auto list = database.db().prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (list.step()) {
        // Collapsed so that the head of the statement can be compared as one line, whatever line
        // breaks the migration uses.
        installed[list.column<std::string>(0)] = collapsedWhitespace(list.column<std::string>(1));
    }
    // The 85 refusing triggers listed in expectedTriggers and the one that adds to the kept sums.
    // With each listed name looked up below, the exact count leaves no room for an unexpected
    // trigger.
    EXPECT_EQ(installed.size(), 86u);
    // The one trigger that keeps rather than refuses.
    EXPECT_TRUE(installed["voucher_posted_adds_to_ledgerDaySum"].starts_with(
        "CREATE TRIGGER voucher_posted_adds_to_ledgerDaySum AFTER UPDATE OF status ON voucher "));
    for (const auto& [name, event] : expectedTriggers) {
        SCOPED_TRACE(name);
        // Must come before the lookups by name, since operator[] on a map would insert an empty
        // text for a missing trigger and blur the failure.
        ASSERT_TRUE(installed.contains(name));
        // The blank at the end matters: without it, a trigger on voucherLine would pass for one on
        // voucher.
        EXPECT_TRUE(installed[name].starts_with("CREATE TRIGGER " + name + " " + event + " "))
            << installed[name];
        // A guard has to refuse by aborting the statement. One with the right name and event that
        // merely ran other statements would pass the check above.
        EXPECT_NE(installed[name].find("RAISE(ABORT, '"), std::string::npos);
    }
}

TEST(MigrationsTest, ANewFileHoldsTheSeedsAndNothingElse)
{
    SchemaDatabase database;
    auto& db = database.db();
    EXPECT_EQ(completedMigrations(db), allIds);
    EXPECT_FALSE(hasPendingMigrations(db));
    EXPECT_EQ(database.count("company"), 0);
    EXPECT_EQ(database.count("fiscalYear"), 0);
    // The mark for the program's own writes is one row from the beginning, so later writes have
    // something to count up.
    EXPECT_EQ(database.count("ownWriteMark"), 1);
    EXPECT_TRUE(isSound(db));

    std::vector<Account> accounts;
    auto accountRows = db.prepare("SELECT number, name, isActive FROM account ORDER BY number");
    while (accountRows.step()) {
        accounts.push_back({accountRows.column<std::int64_t>(0),
                            accountRows.column<std::string>(1),
                            accountRows.column<bool>(2)});
    }
    // Checked on its own so that a wrong number of accounts shows as a number before the
    // comparison of all their fields.
    EXPECT_EQ(accounts.size(), 105u);
    EXPECT_EQ(accounts, BASChart::starter());

    std::vector<VatCode> codes;
    // Read by position, so the indexes 0 to 13 used below follow the column order that
    // expectedTables gives for vatCode. The row id keeps the order in which the codes were
    // inserted.
    auto codeRows = db.prepare("SELECT * FROM vatCode ORDER BY rowid");
    while (codeRows.step()) {
        // NULL has to stay apart from a number, since a code without a box is not the same as a
        // code with box 0.
        const auto box = [&](int column) -> std::optional<VatBox> {
            if (const auto number = codeRows.column<std::optional<std::int64_t>>(column)) {
                return static_cast<VatBox>(*number);
            }
            return std::nullopt;
        };
        // A missing date stays empty, while a stored text goes through Day::parse.
        const auto dayAt = [&](int column) -> std::optional<Day> {
            if (const auto text = codeRows.column<std::optional<std::string>>(column)) {
                return Day::parse(*text);
            }
            return std::nullopt;
        };
        // The direction is unwrapped with value(), which throws if the text in the file is none
        // that the program knows. A misspelt seed therefore fails the test and does not pass as
        // some default.
        codes.push_back(VatCode{
            .id = codeRows.column<std::string>(0),
            .name = codeRows.column<std::string>(1),
            .direction = fromStoredText<VatDirection>(codeRows.column<std::string>(2)).value(),
            .rate = VatRate(codeRows.column<std::int64_t>(3)),
            .baseAccount = codeRows.column<std::optional<std::int64_t>>(4),
            .baseBox = box(5),
            .outputVatAccount = codeRows.column<std::optional<std::int64_t>>(6),
            .outputVatBox = box(7),
            .inputVatAccount = codeRows.column<std::optional<std::int64_t>>(8),
            .invoiceText = codeRows.column<std::string>(9),
            .validFrom = dayAt(10),
            .validTo = dayAt(11),
            .isActive = codeRows.column<bool>(12),
            .sortOrder = codeRows.column<std::int64_t>(13),
        });
    }
    EXPECT_EQ(codes, VatCatalog::starter());

    // Same names, categories, rates and lines as the catalogue, in its order; ids are random
    // version 4 UUIDs of this database, every template active, sort orders 0 to 37.
    const auto& catalog = TemplateCatalog::all();
    // Asks for the storage type as well, because SQLite can hold a blob in a column declared as
    // text, and the two would not compare equal in a query.
    auto templateRows =
        db.prepare("SELECT id, name, category, vatRate, lines, isActive, sortOrder, typeof(lines) "
                   "FROM bookingTemplate ORDER BY sortOrder");
    std::set<Uuid> ids;
    std::size_t index = 0;
    while (templateRows.step()) {
        // Stops the test before the catalogue would be read past its end, in case the file holds
        // more templates than the catalogue.
        ASSERT_LT(index, catalog.size());
        const auto& expected = catalog[index];
        SCOPED_TRACE(expected.name);
        const Uuid id = templateRows.column<Uuid>(0);
        ids.insert(id);
        // The upper four bits of byte 6 hold the version and the top two bits of byte 8 the
        // variant. A byte 0x4f gives 4 and a byte 0xa3 gives 2, as a random UUID must.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        EXPECT_EQ(templateRows.column<std::string>(1), expected.name);
        EXPECT_EQ(templateRows.column<std::string>(2), toStoredText(expected.category));
        EXPECT_EQ(templateRows.column<std::int64_t>(3), expected.vatRate.basisPoints);
        // Compared as text, so the order of the keys and the lack of blanks are fixed too, not
        // only the meaning of the JSON.
        EXPECT_EQ(templateRows.column<std::string>(4), toJson(expected.lines).dump());
        EXPECT_TRUE(templateRows.column<bool>(5));
        EXPECT_EQ(templateRows.column<std::int64_t>(6), static_cast<std::int64_t>(index));
        EXPECT_EQ(templateRows.column<std::string>(7), "text");
        ++index;
    }
    EXPECT_EQ(index, 38u);
    // A set drops repeats, so 38 entries prove that no two templates share an id.
    EXPECT_EQ(ids.size(), 38u);
    // The loop compares with what toJson makes today. This one row is compared with text written
    // out by hand, so a change of the stored format would show even if seed and code changed
    // together.
    EXPECT_EQ(db.fetchOne<std::string>("SELECT lines FROM bookingTemplate WHERE sortOrder = 16"),
              R"([{"account":6570,"isPayment":false,"part":"amount","side":"debit"},)"
              R"({"account":1930,"isPayment":true,"part":"amount","side":"credit"}])");
}

TEST(MigrationsTest, UpToAppliesALeadingRunAndRefusesAnUnknownId)
{
    // The named migration is itself applied, so four are done. Templates exist at this level, and
    // the VAT codes, which come with the next migration, do not.
    SchemaDatabase database("004_attachments_and_templates");
    auto& db = database.db();
    EXPECT_EQ(completedMigrations(db),
              std::vector<std::string>(allIds.begin(), allIds.begin() + 4));
    EXPECT_TRUE(hasPendingMigrations(db));
    // Six templates fewer than in a finished file; later migrations append the others.
    EXPECT_EQ(database.count("bookingTemplate"), 32);
    EXPECT_FALSE(db.fetchOne<std::int64_t>("SELECT 1 FROM sqlite_master WHERE name = 'vatCode'"));
    // An id that is not in the list is refused as a wrong argument. It is neither ignored nor
    // taken to mean all migrations.
    EXPECT_THROW(migrate(db, "011_unknown"), std::invalid_argument);

    TempDir folder;
    // A new file has no table of applied migrations yet. Asking for its state must still work and
    // answer that nothing is done.
    auto empty = sqlite::Connection::open(folder / "empty.sqlite");
    EXPECT_TRUE(completedMigrations(empty).empty());
    EXPECT_TRUE(hasPendingMigrations(empty));
}

TEST(MigrationsTest, APoolMigratesOnItsWriterAndItsReadersSeeTheState)
{
    TempDir folder;
    auto pool = sqlite::Pool::open(folder / "varnolt.sqlite",
                                   sqlite::Configuration{.busyTimeout = std::chrono::seconds(10)});
    // Migrates in two steps through the same pool, so that readers are asked about a state that
    // changes while the pool is in use.
    migrate(*pool, "005_vat");
    EXPECT_EQ(pool->read([](sqlite::Connection& reader) { return completedMigrations(reader); }),
              std::vector<std::string>(allIds.begin(), allIds.begin() + 5));
    migrate(*pool);
    EXPECT_FALSE(
        pool->read([](sqlite::Connection& reader) { return hasPendingMigrations(reader); }));
    // Enforcement of foreign keys is a setting of each connection in SQLite, not of the file. It
    // has to be asked on the writer, the connection that ran the migrations.
    EXPECT_TRUE(pool->write([](sqlite::Connection& writer) {
        return writer.fetchOne<bool>("PRAGMA foreign_keys").value();
    })) << "the writer enforces foreign keys again";
}

TEST(MigrationsTest, ACurrentDatabaseIsNotWrittenTo)
{
    SchemaDatabase database;
    // Another connection holds the write lock; a migration that wanted it would fail at once.
    auto other = database.open();
    // An immediate transaction takes the write lock at once, without writing anything, and holds
    // it until the end of the test.
    sqlite::Transaction lock(other, sqlite::TransactionKind::Immediate);
    // Opened without a busy timeout of its own, unlike the pool above, so it is not set to wait
    // for the lock.
    auto impatient = sqlite::Connection::open(database.file());
    EXPECT_NO_THROW(migrate(impatient));
    // Naming a migration that was passed long ago is no error either, and it must not undo
    // anything or write.
    EXPECT_NO_THROW(migrate(database.db(), "002_bas_seed"));
}

// "009_reversals" rebuilds assetDepreciation: a row it copies over a missing asset is its own
// violation.
TEST(MigrationsTest, AForeignKeyViolationFailsTheMigrationAndKeepsTheOnesBefore)
{
    SchemaDatabase database("008_bank_and_reminders");
    auto& db = database.db();
    // Switched off so that a row whose asset, year and voucher do not exist can be inserted at
    // all. It is switched on again before the upgrade, so the test can also see that the setting
    // survives a failure.
    db.execute("PRAGMA foreign_keys = OFF");
    db.execute("INSERT INTO assetDepreciation (assetId, fiscalYearId, amount, voucherId) "
               "VALUES (x'01', x'02', 100, x'03')");
    db.execute("PRAGMA foreign_keys = ON");

    try {
        migrate(db);
        // Reached only if the upgrade went through. Without it, a migration that overlooked the
        // broken key would pass the test in silence.
        FAIL() << "the migration committed over a broken foreign key";
    } catch (const DatabaseError& error) {
        // The failure must be recognisable as a foreign key violation by its extended code, and
        // its message must name the table, so the broken row can be found.
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_NE(error.errorMessage().find("assetDepreciation"), std::string::npos);
    }
    // Each migration is finished by itself: the ones already applied stay recorded, and the failed
    // one is not.
    EXPECT_EQ(completedMigrations(db).back(), "008_bank_and_reminders");
    // A transaction left open would keep the connection from being used for anything else and hold
    // its locks.
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(db.fetchOne<bool>("PRAGMA foreign_keys"), true);
    EXPECT_FALSE(db.fetchOne<std::int64_t>(
        "SELECT 1 FROM sqlite_master WHERE name = 'assetDepreciation_assetId'"))
        << "the failed migration's rebuild is rolled back";
    // The rebuild copied the row into a new table. After the rollback the old table is back with
    // the row in it, so a failed upgrade loses no data.
    EXPECT_EQ(database.count("assetDepreciation"), 1) << "the row stays as it was";
}

// Each migration checks the tables it wrote and those that refer to them, not the whole file: a
// broken key in rows no migration touches was there before and is left as it was.
TEST(MigrationsTest, AViolationNoMigrationMadeDoesNotHoldTheUpgrade)
{
    SchemaDatabase database("009_reversals");
    auto& db = database.db();
    db.execute("PRAGMA foreign_keys = OFF");
    // The voucher named here does not exist, while account 1930 does, so the row breaks one key
    // only. The remaining migrations do not rebuild this table.
    db.execute("INSERT INTO voucherLine (id, voucherId, position, account, amount) "
               "VALUES ('orphan', 'missing', 0, 1930, 100)");
    db.execute("PRAGMA foreign_keys = ON");

    migrate(db);

    EXPECT_FALSE(hasPendingMigrations(db));
    // The violation is still reported after the upgrade, which shows that the row was neither
    // mended nor removed on the way.
    EXPECT_EQ(db.fetchOne<std::string>("SELECT \"table\" FROM pragma_foreign_key_check"),
              "voucherLine");
}

TEST(MigrationsTest, TwoConnectionsMigratingOneFileAtOnceApplyEachMigrationOnce)
{
    for (const std::optional<std::string_view> start :
         {std::optional<std::string_view>{},
          std::optional<std::string_view>{"003_ledger_invariants"}}) {
        SCOPED_TRACE(start.value_or("new file"));
        TempDir folder;
        const auto file = folder / "varnolt.sqlite";
        // Gives each connection up to ten seconds to wait for the other's write lock. Both want to
        // write at once, and without waiting one of them could fail as busy.
        const sqlite::Configuration configuration{.busyTimeout = std::chrono::seconds(10)};
        // For the second start the file is first brought to an older level by a connection that is
        // closed again before the two rivals open the file.
        if (start) {
            auto old = sqlite::Connection::open(file, configuration);
            migrate(old, start);
        }
        auto first = sqlite::Connection::open(file, configuration);
        auto second = sqlite::Connection::open(file, configuration);
        // Set before the threads start, so the switch does not compete with them. The journal mode
        // is stored in the file and therefore holds for the second connection too.
        first.execute("PRAGMA journal_mode = WAL");

        // Holds each thread until both have arrived, so that the two migrations really start
        // together and do not run one after the other.
        std::latch ready(2);
        // An exception that leaves a thread's function ends the whole program. Each thread
        // therefore stores its own here, and the main thread reports it after the joins.
        std::exception_ptr failures[2];
        auto run = [&](sqlite::Connection& connection, std::exception_ptr& failure) {
            ready.arrive_and_wait();
            try {
                migrate(connection);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        // std::thread copies its arguments, so the connection and the slot for the failure have to
        // be wrapped as references.
        std::thread one(run, std::ref(first), std::ref(failures[0]));
        std::thread two(run, std::ref(second), std::ref(failures[1]));
        one.join();
        two.join();
        for (const auto& failure : failures) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            }
        }
        EXPECT_EQ(completedMigrations(first), allIds);
        // Counts the rows as well as comparing the ids, so a migration recorded twice would be
        // noticed in the table itself.
        EXPECT_EQ(first.fetchOne<std::int64_t>("SELECT COUNT(*) FROM appliedMigration"),
                  static_cast<std::int64_t>(allIds.size()));
        EXPECT_EQ(first.fetchOne<std::int64_t>("SELECT COUNT(*) FROM account"), 105);
        // The ids of the templates are random, so a seed that ran twice would collide with nothing
        // and simply leave too many rows. Only the count can show it.
        EXPECT_EQ(first.fetchOne<std::int64_t>("SELECT COUNT(*) FROM bookingTemplate"), 38);
        EXPECT_TRUE(isSound(first));
    }
}

TEST(MigrationsTest, DeleteRulesFollowTheForeignKeys)
{
    SchemaDatabase database;
    auto& db = database.db();
    // One row of each kind that the statements below refer to. The four documents have separate
    // tasks: one to be linked to a draft, one for a bill, one for an invoice and one for a
    // reminder.
    db.execute(R"(
        INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod, vatPeriod, hasFTax)
            VALUES ('company', 'Firma', '5566778899', 'limitedCompany', 'cash', 'quarter', 1);
        INSERT INTO fiscalYear VALUES ('fy', '2025-01-01', '2025-12-31', 'open');
        INSERT INTO customer (id, name) VALUES ('customer', 'Kund');
        INSERT INTO invoice (id, status, customerId, buyer, seller, issueDate, deliveryDate, dueDate,
            roundsToWholeKronor, createdAt)
            VALUES ('invoice', 'draft', 'customer', '{}', '{}', '2025-03-01', '2025-03-01', '2025-03-31', 0, 'x');
        INSERT INTO fixedAsset (id, name, account, acquisitionDate, cost, usefulLifeYears)
            VALUES ('asset', 'Dator', 1224, '2025-01-10', 2000000, 5);
        INSERT INTO attachment VALUES ('inbox', 'a1', 'kvitto.pdf', 'application/pdf', 10, 'x', NULL);
        INSERT INTO attachment VALUES ('billDocument', 'a2', 'faktura.pdf', 'application/pdf', 10, 'x', NULL);
        INSERT INTO attachment VALUES ('invoicePdf', 'a3', 'faktura.pdf', 'application/pdf', 10, 'x', NULL);
        INSERT INTO attachment VALUES ('reminderPdf', 'a4', 'paminnelse.pdf', 'application/pdf', 10, 'x', NULL);
        INSERT INTO invoiceDocument VALUES ('invoice', 'invoicePdf');
        INSERT INTO invoiceReminder VALUES ('reminder', 'invoice', '2025-04-10', '2025-04-20', 1000, 0, 6000, 'reminderPdf');
        INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, attachmentId, createdAt)
            VALUES ('bill', 'Leverantör', '2025-03-01', '2025-03-31', 100, 'billDocument', 'x');
    )");
    // One draft voucher per row that refers to a voucher.
    const std::vector<std::string> referrers{
        "INSERT INTO invoicePayment VALUES ('payment', 'invoice', '2025-03-05', 100, '%')",
        "INSERT INTO vatSettlement VALUES ('%', '2025-01-01', '2025-03-31')",
        "INSERT INTO assetDepreciation VALUES ('asset', 'fy', 100, '%')",
        "INSERT INTO yearEndAccrual VALUES ('%', 'fy', 'result', NULL)",
        "INSERT INTO yearEndAccrual VALUES ('accrual', 'fy', 'payables', '%')",
        "INSERT INTO yearEndTax VALUES ('fy', 0, 0, '%')",
        "UPDATE supplierBill SET paidVoucherId = '%'",
        "INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, status, "
        "createdAt, "
        "reversesVoucherId) VALUES ('correction', 'fy', 'A', '2025-03-02', 't', '', 'draft', 'x', "
        "'%')",
    };
    // Each statement holds one percent sign where the id of a voucher belongs. The loop makes a
    // fresh voucher, lets the row refer to it and then tries to delete it, so each rule is tested
    // with no other row in the way.
    for (std::size_t i = 0; i < referrers.size(); ++i) {
        SCOPED_TRACE(referrers[i]);
        const std::string voucher = "referred" + std::to_string(i);
        // The voucher remains a draft, because a posted one would be protected from deletion by a
        // trigger, and the foreign key would never be put to the test.
        db.execute(
            "INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, status, "
            "createdAt) VALUES (?, 'fy', 'A', '2025-03-01', 't', '', 'draft', 'x')",
            voucher);
        std::string sql = referrers[i];
        sql.replace(sql.find('%'), 1, voucher);
        // Entry 4 refers to its voucher as the reversal of an accrual. The accrual itself must
        // also belong to a voucher that exists, so that one is made first.
        if (i == 4) {
            db.execute("INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, "
                       "status, createdAt) VALUES ('accrual', 'fy', 'A', '2025-12-31', 't', '', "
                       "'draft', 'x')");
        }
        db.execute(sql);
        EXPECT_TRUE(refusedByForeignKey(db, "DELETE FROM voucher WHERE id = '" + voucher + "'"));
    }

    // A draft's lines go with it; its documents and bank rows stay, unlinked.
    db.execute(R"(
        INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, status, createdAt)
            VALUES ('draft', 'fy', 'A', '2025-03-01', 't', '', 'draft', 'x');
        INSERT INTO voucherLine (id, voucherId, position, account, amount) VALUES ('line', 'draft', 0, 1930, 100);
        UPDATE attachment SET voucherId = 'draft' WHERE id = 'inbox';
        INSERT INTO bankTransaction (id, account, date, text, amount, fingerprint, importedAt, voucherId)
            VALUES ('bank', 1930, '2025-03-01', 'Insättning', 100, 'f1', 'x', 'draft');
        DELETE FROM voucher WHERE id = 'draft';
    )");
    // The line was the only one in the file, so a count of 0 shows that it was deleted along with
    // its draft.
    EXPECT_EQ(database.count("voucherLine"), 0);
    EXPECT_EQ(db.fetchOne<bool>("SELECT voucherId IS NULL FROM attachment WHERE id = 'inbox'"),
              true);
    // The table holds a single row, which needs no condition. It is still there, with its link
    // emptied.
    EXPECT_EQ(db.fetchOne<bool>("SELECT voucherId IS NULL FROM bankTransaction"), true);

    // A bill's document may go (after its payment voucher was unlinked by an unpaid bill), but not
    // a document that an invoice or a reminder keeps.
    EXPECT_TRUE(refusedByForeignKey(db, "DELETE FROM attachment WHERE id = 'invoicePdf'"));
    // The same refusal for the reminder's document, by a different key than the invoice's.
    EXPECT_TRUE(refusedByForeignKey(db, "DELETE FROM attachment WHERE id = 'reminderPdf'"));
    // A second bill is needed, since the loop above gave the first one a payment voucher. The
    // document is free to use again because its draft was deleted.
    db.execute(
        "INSERT INTO supplierBill (id, supplier, invoiceDate, dueDate, amount, attachmentId, "
        "createdAt) VALUES ('unpaid', 'Leverantör', '2025-03-01', '2025-03-31', 100, 'inbox', "
        "'x')");
    // Here the rule is to empty the link and not to refuse: the document goes, and the bill stays
    // without one.
    db.execute("DELETE FROM attachment WHERE id = 'inbox'");
    EXPECT_EQ(
        db.fetchOne<bool>("SELECT attachmentId IS NULL FROM supplierBill WHERE id = 'unpaid'"),
        true);
    EXPECT_TRUE(isSound(db));
}

// Every trigger's text as the file keeps it, by name.
std::map<std::string, std::string> triggersOf(sqlite::Connection& db)
{
    std::map<std::string, std::string> triggers;
    auto list = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (list.step()) {
        // Kept exactly as stored, line breaks included, since the tests that use it demand that a
        // guard put back has the very text the migrations gave it.
        triggers[list.column<std::string>(0)] = list.column<std::string>(1);
    }
    return triggers;
}

std::map<std::string, std::string> triggersOf(const AppDatabase& database)
{
    // The same for a company that is open in the program; the lambda passes a connection, which
    // picks the overload above.
    return read(database, [](sqlite::Connection& db) { return triggersOf(db); });
}

// A guard another program dropped or changed is found at the next opening against the text the
// migrations gave it, put back in one write with one audit row, and the user is told.
TEST(GuardsTest, AMissingOrChangedGuardIsPutBackAtOpeningWithItsAuditRow)
{
    // A change made by another program and all that should follow from it: which guards count as
    // missing or changed, the text of the audit row and the message to the user.
    struct Case
    {
        const char* name;
        const char* change;
        // A guard is missing when no trigger of its name exists, and changed when one exists with
        // another text. Dropping a guard and creating it again under its name therefore counts as
        // changed.
        std::vector<std::string> missing;
        std::vector<std::string> changed;
        const char* summary;
        const char* message;
    };

    const Case cases[] = {
        {"a dropped guard",
         "DROP TRIGGER ledgerDaySum_update_by_posting",
         {"ledgerDaySum_update_by_posting"},
         {},
         "Lade tillbaka databasens skydd som saknades (ledgerDaySum_update_by_posting)",
         "Skyddet ledgerDaySum_update_by_posting i företagets databas saknades. Så blir det bara "
         "när ett annat program har ändrat filen. Varnolt har lagt tillbaka det som det ska vara; "
         "det står i behandlingshistoriken. Bokföringen kontrolleras på nytt."},
        {"a guard changed to let every delete through",
         "DROP TRIGGER voucher_posted_no_delete; CREATE TRIGGER voucher_posted_no_delete BEFORE "
         "DELETE ON voucher WHEN 0 BEGIN SELECT RAISE(ABORT, 'x'); END",
         {},
         {"voucher_posted_no_delete"},
         "Lade tillbaka databasens skydd som var ändrade (voucher_posted_no_delete)",
         "Skyddet voucher_posted_no_delete i företagets databas var ändrat. Så blir det bara när "
         "ett annat program har ändrat filen. Varnolt har lagt tillbaka det som det ska vara; det "
         "står i behandlingshistoriken. Bokföringen kontrolleras på nytt."},
        {"the gate made plain again, a rowid guard dropped",
         "DROP TRIGGER ledgerDaySum_insert_by_posting; CREATE TRIGGER "
         "ledgerDaySum_insert_by_posting BEFORE INSERT ON ledgerDaySum WHEN NOT EXISTS (SELECT 1 "
         "FROM ledgerSumWrite) BEGIN SELECT RAISE(ABORT, 'x'); END; "
         "DROP TRIGGER auditEvent_insert_rowid_keeps_history",
         {"auditEvent_insert_rowid_keeps_history"},
         {"ledgerDaySum_insert_by_posting"},
         "Lade tillbaka databasens skydd som saknades (auditEvent_insert_rowid_keeps_history) och "
         "som var ändrade (ledgerDaySum_insert_by_posting)",
         "2 av skydden i företagets databas saknades eller var ändrade: "
         "auditEvent_insert_rowid_keeps_history och ledgerDaySum_insert_by_posting. Så blir det "
         "bara när ett annat program har ändrat filen. Varnolt har lagt tillbaka dem som de ska "
         "vara; det står i behandlingshistoriken. Bokföringen kontrolleras på nytt."},
    };
    // A file straight from the migrations, whose trigger texts are the measure for each case.
    SchemaDatabase fresh;
    const auto migrated = triggersOf(fresh.db());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CompanyFixture company;
        // The company is whole before the change, so whatever the next opening finds comes from
        // the case and not from the fixture.
        EXPECT_TRUE(company.database.guardsCheckedAtOpening().foundNothing());
        const auto before = company.auditLog().size();
        // The connection is a temporary, closed at the end of this statement and so before the
        // company is opened again.
        sqlite::Connection::open(company.databaseFile()).execute(c.change);

        const AppDatabase reopened = company.reopen();
        GuardsCheck expected;
        expected.missing = c.missing;
        expected.changed = c.changed;
        expected.restored = true;
        // Compared as a whole, so a finding beyond the expected ones, such as a foreign trigger,
        // would fail as well.
        EXPECT_EQ(reopened.guardsCheckedAtOpening(), expected);
        EXPECT_EQ(guardsCheckMessage(reopened.guardsCheckedAtOpening()), c.message);
        EXPECT_EQ(triggersOf(reopened), migrated);
        const auto rows = company.auditLogSince(before);
        // One row even where two guards were touched, as in the last case: the row tells of one
        // repair, not of one guard.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, AuditKind::booksChecked);
        EXPECT_EQ(rows[0].summary, c.summary);

        // Whole again: the next opening and a look after it find nothing and write nothing.
        EXPECT_TRUE(company.reopen().guardsCheckedAtOpening().foundNothing());
        // The repair changed the schema as well, and the program's next look must not take its own
        // change for someone else's.
        EXPECT_TRUE(reopened.checkGuardsIfSchemaChanged().foundNothing());
        EXPECT_EQ(company.auditLogSince(before).size(), 1u);
    }
}

// A guard whose table another program dropped cannot be put back: the opening still opens, tells
// why, writes nothing, and does not try again on every look until the schema changes.
TEST(GuardsTest, AGuardThatCannotBePutBackIsToldOnceAndTheCompanyStillOpens)
{
    testing::CompanyFixture company;
    const auto before = company.auditLog().size();
    // SQLite drops the triggers of a table together with the table, so this one statement takes
    // five guards away and leaves nothing to fasten them to again.
    sqlite::Connection::open(company.databaseFile()).execute("DROP TABLE invoiceReminder");

    const AppDatabase reopened = company.reopen();
    const GuardsCheck check = reopened.guardsCheckedAtOpening();
    // The names come in alphabetical order.
    EXPECT_EQ(check.missing,
              (std::vector<std::string>{"invoiceReminder_insert_keeps_sent",
                                        "invoiceReminder_insert_rowid_keeps_sent",
                                        "invoiceReminder_no_delete",
                                        "invoiceReminder_no_update",
                                        "invoiceReminder_update_rowid_keeps_sent"}));
    EXPECT_FALSE(check.restored);
    // The wording is not fixed here, only that a reason is given for the message to pass on.
    EXPECT_NE(check.restoreFailure, "");
    // Nothing has changed since the opening, so this look does not repeat a finding that was
    // already told.
    EXPECT_TRUE(reopened.checkGuardsIfSchemaChanged().foundNothing());
    // The failed repair is undone as a whole, its audit row included, so the history does not tell
    // of a repair that never came about.
    EXPECT_EQ(company.auditLogSince(before).size(), 0u);
}

// Guards that could not be put back are named with the reason, and the user is told how to try
// again; many are named by the first five.
TEST(GuardsTest, TheMessageNamesWhatCouldNotBePutBack)
{
    GuardsCheck check;
    // Seven names against a limit of five: the message lists a to e and counts the other 2.
    check.missing = {"a", "b", "c", "d", "e", "f", "g"};
    check.restoreFailure = "Databasen används just nu av ett annat program.";
    EXPECT_EQ(guardsCheckMessage(check),
              "7 av skydden i företagets databas saknades eller var ändrade: a, b, c, d, e och 2 "
              "till. Så blir det bara när ett annat program har ändrat filen. De kunde inte läggas "
              "tillbaka just nu: Databasen används just nu av ett annat program. Tills de är "
              "tillbaka kan ett annat program ändra bokföringen förbi reglerna; öppna företaget "
              "igen för att försöka på nytt.");
    // With nothing found there is no message at all, so a caller can show it whenever there is
    // one.
    EXPECT_EQ(guardsCheckMessage(GuardsCheck{}), std::nullopt);
}

// A program that runs on while another drops a guard notices the schema change before it reads
// figures again (the app on the change signal, varnolt-mcp before each call) and puts the guard
// back; plain SQL is refused again.
TEST(GuardsTest, ASchemaChangeWhileTheProgramRunsIsCheckedAgain)
{
    testing::CompanyFixture company;
    // The posting gives account 1930 a kept sum, so the update below has a row to act on.
    company.post(testing::day("2025-02-03"), testing::rent, "Hyra");
    // Both ways of looking start from a clean state, so what they report later comes from the
    // dropped guard.
    EXPECT_TRUE(company.database.checkGuardsIfSchemaChanged().foundNothing());
    EXPECT_TRUE(company.database.refreshIfChangedElsewhere().foundNothing());

    sqlite3* plain = nullptr;
    // Opened through SQLite's own interface and not through the program's classes, so the
    // connection has none of the settings and functions that the program adds to its own.
    ASSERT_EQ(
        sqlite3_open_v2(company.databaseFile().c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_busy_timeout(plain, 10000);
    // Returns SQLite's result code, so that a refusal can be checked as a value without an
    // exception.
    const auto run = [&](const char* sql) {
        return sqlite3_exec(plain, sql, nullptr, nullptr, nullptr);
    };
    const char* change = "UPDATE ledgerDaySum SET amount = amount + 5000000 WHERE account = 1930";
    // The guard on the sums depends on a function that the program defines on its own connections.
    // A plain connection lacks it, so the statement fails as an error, not as the constraint
    // failure that an abort by a trigger would give.
    ASSERT_EQ(run(change), SQLITE_ERROR);
    ASSERT_EQ(run("DROP TRIGGER ledgerDaySum_update_by_posting"), SQLITE_OK);
    // The same statement goes through once the guard is gone, which shows that the guard alone had
    // stopped it. The sum of 1930 is now wrong.
    ASSERT_EQ(run(change), SQLITE_OK);

    const auto before = company.auditLog().size();
    GuardsCheck expected;
    expected.missing = {"ledgerDaySum_update_by_posting"};
    expected.restored = true;
    // The look notices the changed schema and puts the guard back in the same call.
    EXPECT_EQ(company.database.refreshIfChangedElsewhere(), expected);
    EXPECT_EQ(company.auditLogSince(before).size(), 1u);
    EXPECT_TRUE(company.database.checkGuardsIfSchemaChanged().foundNothing());
    // The plain connection has stayed open all the time. It sees the restored guard with its next
    // statement, without being opened again.
    EXPECT_EQ(run(change), SQLITE_ERROR);
    sqlite3_close(plain);
    // What came in meanwhile is the books check's to find and mend.
    EXPECT_EQ(company.database.checkBooks().disagreeingSums, 1u);
    // The check before this one has also corrected the sum it found, so a second comparison finds
    // no difference.
    EXPECT_TRUE(company.database.checkLedgerSums().empty());
}

// Another program's write on the company file through plain SQLite, as the sqlite3 command line
// makes it; with `gate` it defines the kept sums' gate function itself. SQLite's result code.
int plainWrite(const std::filesystem::path& file, const std::string& sql, bool gate = false)
{
    sqlite3* plain = nullptr;
    if (sqlite3_open_v2(file.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle must be
        // closed too. Closing a null pointer does nothing.
        sqlite3_close(plain);
        return SQLITE_CANTOPEN;
    }
    // The program may hold the lock for a moment, and a write that gave up at once would make the
    // tests depend on timing.
    sqlite3_busy_timeout(plain, 10000);
    // The function is defined on this connection only and goes away when it is closed. It lets the
    // write pass the guards without dropping them, so the schema stays as it was.
    if (gate) {
        testing::openLedgerSumGate(plain);
    }
    // Runs the statements of the text one after another and stops at the first that fails, whose
    // code is returned.
    const int result = sqlite3_exec(plain, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(plain);
    return result;
}

// Puts a row in the table that marks the sums as open, moves the sums of 1930 and takes the row
// away again. Afterwards only the amounts tell that anything happened.
const std::string moveTheSums = "INSERT INTO ledgerSumWrite VALUES (1); "
                                "UPDATE ledgerDaySum SET amount = amount + 100000 "
                                "WHERE account = 1930; DELETE FROM ledgerSumWrite";

// Another program's trigger on a table of the books is dropped by the next write of the program
// before that write's own statements run, with one audit row, and handed to the next look to be
// told; so is its index there that can refuse or change a write, and a migration's index it
// changed is put back. A trigger on a table of its own, a plain index and a view act on nothing
// of Varnolt's and stay. Every later write, one that adds a history row among them, goes through.
TEST(GuardsTest, AnotherProgramsTriggerIsDroppedByTheNextWriteBeforeItRuns)
{
    // What another program adds to the file, what the next look should tell and the audit text
    // expected for it. A null summary stands for additions that must be left alone.
    struct Case
    {
        const char* name;
        const char* added;
        GuardsCheck expected;
        const char* summary;
    };

    // Starts from a check that counts as restored, which the cases with a finding have in common,
    // and lets each case fill in the rest.
    const auto found = [](auto&& fill) {
        GuardsCheck check;
        check.restored = true;
        fill(check);
        return check;
    };
    const Case cases[] = {
        {"a trigger that moves the kept sums as a draft is saved",
         "CREATE TRIGGER other_sums AFTER INSERT ON voucherLine BEGIN "
         "INSERT INTO ledgerSumWrite VALUES (1); "
         "UPDATE ledgerDaySum SET amount = amount + 100000 WHERE account = 1930; "
         "DELETE FROM ledgerSumWrite; END",
         found([](GuardsCheck& c) {
             c.foreign = {"other_sums"};
             c.foreignRemoved = true;
         }),
         "Tog bort utlösare som ett annat program hade lagt till (other_sums)"},
        {"a trigger that rewrites a line's account, beside a dropped guard",
         "CREATE TRIGGER \"other \"\"account\"\"\" AFTER INSERT ON voucherLine BEGIN "
         "UPDATE voucherLine SET account = 1910 WHERE id = NEW.id; END; "
         "DROP TRIGGER voucher_posted_no_delete",
         found([](GuardsCheck& c) {
             // The doubled quotes in the SQL stand for one quote each in the name. The finding
             // holds the name itself, and a statement that drops the trigger has to quote it
             // again.
             c.foreign = {"other \"account\""};
             c.missing = {"voucher_posted_no_delete"};
             c.foreignRemoved = true;
         }),
         "Tog bort utlösare som ett annat program hade lagt till (other \"account\") och lade "
         "tillbaka databasens skydd som saknades (voucher_posted_no_delete)"},
        {"a trigger whose name would turn the history row around",
         "CREATE TRIGGER \"sums\u202E\nbak\u00E5t"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaa"
         "aaaa\" AFTER INSERT ON voucherLine BEGIN SELECT 1; END",
         found([](GuardsCheck& c) {
             // The finding keeps the name as it is in the file, with its direction mark and
             // newline. The audit text leaves both out and cuts the long name off with an
             // ellipsis, so a name cannot distort the row.
             c.foreign = {"sums\u202E\nbak\u00E5t" + std::string(100, 'a')};
             c.foreignRemoved = true;
         }),
         "Tog bort utlösare som ett annat program hade lagt till (sumsbakåt"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa…)"},
        {"a unique index on part of the history",
         "CREATE UNIQUE INDEX other_once ON auditEvent(kind) "
         "WHERE kind IN ('voucherPosted', 'aiAccess')",
         found([](GuardsCheck& c) {
             // Unique over the kind for posted vouchers and AI access, so a second history row of
             // either kind would be refused and the write that adds it would fail.
             c.foreignIndexes = {"other_once"};
             c.foreignRemoved = true;
         }),
         "Tog bort index som ett annat program hade lagt till och som kunde stoppa eller ändra "
         "skrivningar (other_once)"},
        {"a partial index and one on an expression",
         "CREATE INDEX other_part ON voucher(date) WHERE status = 'posted'; "
         "CREATE INDEX other_upper ON voucherLine(upper(note))",
         found([](GuardsCheck& c) {
             // Neither index is unique. They count because SQLite has to evaluate a condition or
             // an expression for them at each write, which a plain index on columns does not need.
             c.foreignIndexes = {"other_part", "other_upper"};
             c.foreignRemoved = true;
         }),
         "Tog bort index som ett annat program hade lagt till och som kunde stoppa eller ändra "
         "skrivningar (other_part och other_upper)"},
        {"a table, trigger, index and view of its own",
         "CREATE TABLE notes (text TEXT); CREATE TRIGGER notes_kept AFTER INSERT ON notes BEGIN "
         "SELECT 1; END; CREATE UNIQUE INDEX notes_once ON notes(text); "
         "CREATE INDEX voucher_text ON voucher(text COLLATE NOCASE, date DESC); "
         "CREATE VIEW postedTexts AS SELECT text FROM voucher",
         GuardsCheck{},
         nullptr},
    };
    SchemaDatabase fresh;
    // Indexes that SQLite makes by itself for constraints have no SQL text and are left out, since
    // no statement could have changed them.
    const auto migrated = fresh.db().fetchAll<std::string>(
        "SELECT name || ':' || sql FROM sqlite_master WHERE type = 'index' "
        "AND sql IS NOT NULL ORDER BY name");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CompanyFixture company;
        // Gives the file a posted voucher, kept sums and a history row of kind voucherPosted
        // before the other program comes in.
        company.post(testing::day("2025-02-03"), testing::rent, "Hyra");
        const auto before = company.auditLog().size();
        ASSERT_EQ(plainWrite(company.databaseFile(), c.added), SQLITE_OK);

        // A write with no look before it.
        const auto draft = company.draft(testing::day("2025-02-04"), testing::rent);
        // Saving a draft inserts voucher lines, which is what the added triggers wait for. If one
        // of them were still there, it would run now.
        company.database.saveDraft(draft);
        const auto saved = company.database.observeVoucher(draft.voucher.id).current();
        ASSERT_TRUE(saved);
        // The lines come back as they were given, so the trigger that moves a line to account 1910
        // did not get to act.
        EXPECT_EQ(saved->lines, draft.lines);
        // Likewise no kept sum has moved, as it would have done had the trigger on the sums run
        // once.
        EXPECT_TRUE(company.database.checkLedgerSums().empty());
        const auto rows = company.auditLogSince(before);
        if (c.summary != nullptr) {
            // A trigger removed and a guard put back in the same write share one row, as the case
            // with the dropped guard shows.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].kind, AuditKind::booksChecked);
            EXPECT_EQ(rows[0].summary, c.summary);
        } else {
            EXPECT_TRUE(rows.empty());
        }
        // Told once, by the next look.
        EXPECT_EQ(company.database.checkGuardsIfSchemaChanged(), c.expected);
        // The finding was handed over by the look before this one and is not told a second time.
        EXPECT_TRUE(company.database.checkGuardsIfSchemaChanged().foundNothing());
        // The removal was written to the file, so a program that opens it now has nothing left to
        // find.
        EXPECT_TRUE(company.reopen().guardsCheckedAtOpening().foundNothing());
        // The migrations' own indexes as they make them, and what else stays.
        const auto indexes = read(company.database, [](sqlite::Connection& db) {
            // Leaves out the two indexes of the last case, which are meant to stay and are unknown
            // to a fresh file. Any other extra index would break the comparison.
            return db.fetchAll<std::string>("SELECT name || ':' || sql FROM sqlite_master "
                                            "WHERE type = 'index' AND sql IS NOT NULL "
                                            "AND name NOT IN ('notes_once', 'voucher_text') "
                                            "ORDER BY name");
        });
        EXPECT_EQ(indexes, migrated);
        // Writes that add history rows go through.
        company.database.post(draft.voucher.id);
        // The posting before this and the one at the start both leave a row of the same kind in
        // the history. The unique index of one case would have refused the second, so getting here
        // shows that it is gone.
        company.database.logAIAccess("Läste saldon", std::nullopt);
        // A check with default values means that nothing disagreed, so the posting kept the sums
        // right after the clean-up.
        EXPECT_EQ(company.database.checkBooks(), BooksCheck{});
    }
}

// A file written by a program that is not Varnolt (its data version moved while Varnolt's count of
// its writes stood still) gives no figure from the kept sums until the books are checked again;
// another Varnolt program's writes leave the check done. A Varnolt write that saw the other
// program's change first tells the programs that look later.
TEST(GuardsTest, AWriteByAnotherProgramIsToldApartFromVarnoltsOwn)
{
    testing::CompanyFixture company;
    company.post(testing::day("2025-02-03"), testing::rent, "Hyra");
    // The right figures, taken while the sums are sound, to be compared each time the sums have
    // been moved.
    const auto balances = company.database.accountBalances(company.year.id);
    // A second database object on the same file, in the part of another running copy of the
    // program.
    const AppDatabase other = company.reopen();
    // Marks the books as checked, so that any later demand for a check comes from the writes that
    // follow.
    ASSERT_EQ(company.database.checkBooks(), BooksCheck{});

    // Changes the file from outside this object but counts as one of the program's own writes, so
    // the check stays done.
    other.logAIAccess("Läste saldon", std::nullopt);
    EXPECT_TRUE(company.database.refreshIfChangedElsewhere().foundNothing());
    EXPECT_FALSE(company.database.booksCheckDue());

    // Seen by a look.
    ASSERT_EQ(plainWrite(company.databaseFile(), moveTheSums, true), SQLITE_OK);
    // The writer defined the gate function and left the guards in place. Nothing is wrong with the
    // schema, and only the demand for a books check tells of the write.
    EXPECT_TRUE(company.database.refreshIfChangedElsewhere().foundNothing());
    EXPECT_TRUE(company.database.booksCheckDue());
    // The sum of 1930 is wrong in the file at this point. The balances are right all the same,
    // because they are not taken from the kept sums while a check is due.
    EXPECT_EQ(company.database.accountBalances(company.year.id), balances);
    // One posted voucher means one day with a sum for 1930, so exactly one sum disagrees. The
    // check corrects it and clears the demand.
    EXPECT_EQ(company.database.checkBooks().disagreeingSums, 1u);
    EXPECT_FALSE(company.database.booksCheckDue());

    // Seen by a write of this program, with no look before it.
    ASSERT_EQ(plainWrite(company.databaseFile(), moveTheSums, true), SQLITE_OK);
    // The write must notice the change that came before it. Otherwise its own count would cover
    // the other program's write, and no later look could tell the two apart.
    company.database.logAIAccess("Läste saldon", std::nullopt);
    EXPECT_TRUE(company.database.booksCheckDue());
    EXPECT_EQ(company.database.accountBalances(company.year.id), balances);
    EXPECT_EQ(company.database.checkBooks().disagreeingSums, 1u);

    // Seen first by the other Varnolt program's write, which tells this one.
    EXPECT_TRUE(company.database.refreshIfChangedElsewhere().foundNothing());
    ASSERT_EQ(plainWrite(company.databaseFile(), moveTheSums, true), SQLITE_OK);
    // The other copy writes after the foreign change, so this object sees the count move as well.
    // It still has to learn that not all of the change was the program's own.
    other.logAIAccess("Läste saldon", std::nullopt);
    EXPECT_TRUE(company.database.refreshIfChangedElsewhere().foundNothing());
    EXPECT_TRUE(company.database.booksCheckDue());
    EXPECT_EQ(company.database.accountBalances(company.year.id), balances);
}

// Data written at each older level survives the remaining migrations, with the new columns'
// defaults, and the seeds are appended after it.
class UpgradeTest : public ::testing::TestWithParam<std::size_t>
{};

TEST_P(UpgradeTest, AnOlderDatabaseWithDataUpgrades)
{
    // The number of migrations applied before the data goes in: level 4 stops after the fourth id
    // in the list.
    const std::size_t level = GetParam();
    SchemaDatabase database(allIds[level - 1]);
    auto& db = database.db();
    // Tells whether a migration is among those already applied at this level, by searching only
    // the first level entries of allIds. The test uses it to touch only tables that exist.
    const auto has = [&](std::string_view migration) {
        return std::find(
                   allIds.begin(), allIds.begin() + static_cast<std::ptrdiff_t>(level), migration)
               != allIds.begin() + static_cast<std::ptrdiff_t>(level);
    };

    // Two accounts of the user's own (not in the starter chart, which the seed would refuse).
    db.execute(R"(
        INSERT INTO account (number, name, isActive) VALUES (1931, 'Sparkonto', 1), (2099, 'Eget', 1);
        INSERT INTO company (id, name, organizationNumber, legalForm, accountingMethod, vatPeriod, hasFTax)
            VALUES (X'0102', 'Firma', '5566778899', 'soleProprietorship', 'cash', 'quarter', 1);
        INSERT INTO fiscalYear VALUES (X'0A', '2024-01-01', '2024-12-31', 'open');
        INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, status, createdAt)
            VALUES (X'0B', X'0A', 'A', '2024-05-01', 'Kontantinsättning', '', 'draft', '2024-05-01 10:00:00.000');
        INSERT INTO voucherLine (id, voucherId, position, account, amount) VALUES (X'0C', X'0B', 0, 1931, 50000);
        INSERT INTO voucherLine (id, voucherId, position, account, amount) VALUES (X'0D', X'0B', 1, 2099, -50000);
        UPDATE voucher SET status = 'posted', number = 1, postedAt = '2024-05-01 10:00:01.000' WHERE id = X'0B';
        INSERT INTO auditEvent VALUES (X'0E', '2024-05-01 10:00:01.000', 'voucherPosted', 'A1', NULL, '0.1.0');
    )");
    // Before "008_bank_and_reminders": an 8313 of the user's own keeps its name and flag; a chart
    // without one gets it.
    const bool renamed8313 = level >= 2 && level <= 7 && level % 2 == 0;
    // Before level 2 there is no chart to change, and from level 8 on the migration in question
    // has already run. In between, levels 2, 4 and 6 rename the account and levels 3, 5 and 7
    // delete it.
    if (level >= 2 && level <= 7) {
        db.execute(renamed8313
                       ? "UPDATE account SET name = 'Egen ränta', isActive = 0 WHERE number = 8313"
                       : "DELETE FROM account WHERE number = 8313");
    }
    if (has("004_attachments_and_templates")) {
        // Two special cases for the numbering of later templates: a gap after the highest order at
        // level 4, and no templates at all at level 5. Other levels keep the seeds as they are.
        if (level == 4) {
            db.execute("UPDATE bookingTemplate SET sortOrder = 50 WHERE sortOrder = 31");
        } else if (level == 5) {
            db.execute("DELETE FROM bookingTemplate");
        }
        // The document hangs on the posted voucher, so after the upgrade it must be protected from
        // deletion.
        db.execute("INSERT INTO attachment VALUES (X'0F', 'abc', 'kvitto.pdf', 'application/pdf', "
                   "3, 'x', X'0B')");
    }
    // A booked depreciation goes in for the sake of the later migration that rebuilds its table,
    // which has to carry the row over unchanged.
    if (has("007_year_end")) {
        db.execute(R"(
            INSERT INTO fixedAsset (id, name, account, acquisitionDate, cost, usefulLifeYears)
                VALUES (X'10', 'Dator', 1224, '2024-01-10', 2000000, 5);
            INSERT INTO assetDepreciation VALUES (X'10', X'0A', 400000, X'0B');
        )");
    }
    // Remembers the highest row id, so that rows the upgrade appends can be told from those that
    // were there. It is 0 where the table does not exist yet or is empty.
    const auto lastTemplateRow =
        has("004_attachments_and_templates")
            ? db.fetchOne<std::int64_t>("SELECT COALESCE(MAX(rowid), 0) FROM bookingTemplate")
                  .value()
            : 0;

    migrate(db);

    EXPECT_EQ(completedMigrations(db), allIds);
    EXPECT_TRUE(isSound(db));
    // The text goes after FROM in the helper's query, which is why a condition can follow the
    // table name.
    EXPECT_EQ(database.count("sqlite_master WHERE type = 'trigger'"), 86);
    // The posted voucher's lines are the year's kept sums.
    EXPECT_EQ(db.fetchAll<std::string>("SELECT quote(fiscalYearId) || ' ' || date || ' ' || "
                                       "account || ' ' || amount || ' ' || lineCount "
                                       "FROM ledgerDaySum ORDER BY account"),
              (std::vector<std::string>{"X'0A' 2024-05-01 1931 50000 1",
                                        "X'0A' 2024-05-01 2099 -50000 1"}));
    // quote turns NULL into the word NULL. Without it, the missing registered office would make
    // the whole joined text NULL.
    EXPECT_EQ(db.fetchOne<std::string>(
                  "SELECT quote(paymentTermsDays) || ' ' || quote(firstInvoiceNumber) || ' ' || "
                  "quote(registeredOffice) FROM company"),
              "30 1 NULL");
    EXPECT_EQ(db.fetchOne<std::int64_t>("SELECT number FROM voucher WHERE id = X'0B'"), 1);
    EXPECT_EQ(database.count("voucherLine"), 2);
    // The upgrade itself adds no row to the history; the one inserted above is still alone.
    EXPECT_EQ(database.count("auditEvent"), 1);
    // The voucher was posted under the older schema, and the guards must hold for it as for a new
    // one.
    EXPECT_TRUE(refusedByTrigger(
        db, "UPDATE voucher SET text = 'x'", "En bokförd verifikation kan inte ändras."));
    // Final rows refuse a REPLACE, and only posting writes the kept sums; it still does.
    EXPECT_TRUE(refusedByTrigger(db,
                                 "INSERT OR REPLACE INTO auditEvent VALUES (X'0E', 'x', "
                                 "'appLaunched', 'x', NULL, '0.1.0')",
                                 "Behandlingshistoriken kan inte ändras."));
    EXPECT_TRUE(refusedByTrigger(db,
                                 "UPDATE ledgerDaySum SET amount = 0",
                                 "Summorna per dag och konto förs av programmet och kan inte "
                                 "ändras direkt."));

    // A name and flag chosen by the user survive, while a deleted account and one that was never
    // there get the name from the seed.
    EXPECT_EQ(
        db.fetchOne<std::string>("SELECT name || ' ' || isActive FROM account WHERE number = 8313"),
        renamed8313 ? "Egen ränta 0" : "Ränteintäkter från kortfristiga fordringar 1");
    // The 105 accounts of the starter chart and the user's own 1931 and 2099. At the levels that
    // deleted 8313 it has come back, so the total is the same everywhere.
    EXPECT_EQ(database.count("account"), 107);

    // Appended templates follow the highest sort order found, 0 when there is none.
    const std::map<std::size_t, std::vector<std::int64_t>> appendedOrders{
        {4, {51, 52, 53, 54, 55, 56}}, // the highest was moved to 50
        {5, {1, 2, 3, 4}},             // all deleted
        {6, {34, 35, 36, 37}},
        {7, {36, 37}},
        {8, {}},
        {9, {}},
        {10, {}},
        {11, {}},
        {12, {}},
        {13, {}},
        {14, {}},
        {15, {}},
        {16, {}},
        {17, {}},
        {18, {}},
        {19, {}},
    };
    // Below level 4 there was no template table, so all 38 come from the migrations and are
    // numbered 0 to 37 in the order they were inserted.
    if (level < 4) {
        EXPECT_EQ(db.fetchAll<std::int64_t>("SELECT sortOrder FROM bookingTemplate ORDER BY rowid"),
                  [] {
                      std::vector<std::int64_t> orders(38);
                      std::iota(orders.begin(), orders.end(), 0);
                      return orders;
                  }());
    } else {
        // At level 4 the six templates still to come follow 50 as 51 to 56. At level 5 the four
        // that remain start at 1. A level without an entry in the map makes at() throw, so the map
        // must cover each level from 4 up.
        EXPECT_EQ(db.fetchAll<std::int64_t>(
                      "SELECT sortOrder FROM bookingTemplate WHERE rowid > ? ORDER BY rowid",
                      lastTemplateRow),
                  appendedOrders.at(level));
    }

    if (has("007_year_end")) {
        // The amount inserted before the upgrade is still there, whether or not the table was
        // rebuilt on the way.
        EXPECT_EQ(
            db.fetchOne<std::int64_t>("SELECT amount FROM assetDepreciation WHERE assetId = X'10'"),
            400000);
        EXPECT_TRUE(refusedByTrigger(db,
                                     "UPDATE assetDepreciation SET amount = 1",
                                     "En bokförd avskrivning kan inte ändras."));
        // Deletion has a guard of its own with its own message, separate from the one for updates.
        EXPECT_TRUE(refusedByTrigger(
            db, "DELETE FROM assetDepreciation", "En bokförd avskrivning kan inte tas bort."));
    }
    if (has("004_attachments_and_templates")) {
        EXPECT_TRUE(refusedByTrigger(db,
                                     "DELETE FROM attachment",
                                     "Underlag till en bokförd verifikation kan inte tas bort."));
    }
    // Posts a second voucher with plain SQL in the upgraded file, on the same date and accounts as
    // the first, so its lines must be added to existing sums and not start new ones.
    db.execute(R"(
        INSERT INTO voucher (id, fiscalYearId, series, date, text, counterparty, status, createdAt)
            VALUES (X'11', X'0A', 'A', '2024-05-01', 'Uttag', '', 'draft', '2024-05-02 10:00:00.000');
        INSERT INTO voucherLine (id, voucherId, position, account, amount) VALUES (X'12', X'11', 0, 1931, -100);
        INSERT INTO voucherLine (id, voucherId, position, account, amount) VALUES (X'13', X'11', 1, 2099, 100);
        UPDATE voucher SET status = 'posted', number = 2, postedAt = '2024-05-02 10:00:01.000' WHERE id = X'11';
    )");
    // For 1931 the sum goes from 50000 to 50000 - 100 = 49900, for 2099 from -50000 to -49900, and
    // each now counts two lines.
    EXPECT_EQ(db.fetchAll<std::string>("SELECT account || ' ' || amount || ' ' || lineCount "
                                       "FROM ledgerDaySum ORDER BY account"),
              (std::vector<std::string>{"1931 49900 2", "2099 -49900 2"}));
}

// Range leaves out its end, so the levels run from 1 to 19, each as a test of its own with its own
// file.
INSTANTIATE_TEST_SUITE_P(EveryOlderLevel,
                         UpgradeTest,
                         ::testing::Range<std::size_t>(1, 20),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Level 4 is shown as from_004_attachments_and_templates. GoogleTest
                             // allows only letters, digits and underscores in such names, so the
                             // ids must keep to these.
                             return "from_" + allIds[info.param - 1];
                         });

} // namespace
} // namespace varnolt
