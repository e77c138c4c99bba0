/*
 * Exercises the record layer by writing one fixed set of books through insert, save, update and
 * the delete functions, then reading the rows back as typed records. Raw SQL works from the other
 * side: it shows the stored form of a column, plants unusual forms for the decoder to accept, and
 * feeds it values it must refuse. Later tests cover the composed reads, where a voucher, invoice,
 * ledger line or document arrives together with its related rows. Much of the reading goes through
 * a second connection, so it depends on what was committed and not on the writer's state.
 * GoogleTest builds a fresh fixture for each test, so tests share no rows.
 */
#include "database/Records.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/books/TemplateCatalog.h"
#include "database/DatabaseError.h"
#include "database/SchemaFixture.h"
#include "database/internal/sqlite/Transaction.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"
#include "database/internal/tables/VatTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {
namespace {

using testing::day;
using ::testing::HasSubstr;
using testing::SchemaDatabase;
using ::testing::UnorderedElementsAreArray;
using testing::utc;

// The parse result is unwrapped at once, so the text must be a well-formed UUID; the helper is
// meant for literals in this file.
Uuid uuid(std::string_view text)
{
    return Uuid::parse(text).value();
}

// One of everything, written the way the operations will write it: vouchers and invoices are
// inserted as drafts and then posted or issued by saving them again.
struct Books
{
    // The absent VAT number is what makes the key disappear from the seller JSON checked further
    // down, while the empty plusgiro stays there as an empty string. The two must remain different
    // for that check to mean anything.
    Company company{.id = uuid("11111111-1111-4111-8111-111111111111"),
                    .name = "Tumre Verkstad AB",
                    .organizationNumber = "556677-8899",
                    .legalForm = LegalForm::limitedCompany,
                    .registeredOffice = "Umeå",
                    .accountingMethod = AccountingMethod::cash,
                    .streetAddress = "Storgatan 1",
                    .postalCode = "903 26",
                    .city = "Umeå",
                    .email = "info@tumre.se",
                    .phone = "090-12 34 56",
                    .vatNumber = std::nullopt,
                    .vatPeriod = VatPeriod::quarter,
                    .hasFTax = true,
                    .bankgiro = "123-4567",
                    .plusgiro = "",
                    .iban = "SE45 5000 0000 0583 9825 7466",
                    .bic = "ESSESESS",
                    .paymentTermsDays = 30,
                    .firstInvoiceNumber = 12};
    // Default member initialisers run in declaration order, and later members copy ids from
    // earlier ones: opening, posted and correction take year.id, and the voucher lines take
    // posted.id. Moving a member above one it reads from would copy an id that has not been set
    // yet.
    FiscalYear year{uuid("22222222-2222-4222-8222-222222222222"),
                    day("2025-01-01"),
                    day("2025-12-31"),
                    FiscalYearStatus::open};
    // No voucher belongs to this year, which lets the ledger test expect an empty result for it.
    FiscalYear closedYear{uuid("22222222-2222-4222-8222-222222222223"),
                          day("2024-01-01"),
                          day("2024-12-31"),
                          FiscalYearStatus::closed};
    // The number must be one the schema does not seed, since inserting a duplicate key is a
    // constraint error. As seeded accounts share the table, this one is read back by its key.
    Account account{1599, "Övriga fordringar", false};
    // A negative amount, so that the sign is seen to survive storage as an integer.
    OpeningBalance opening{year.id, 1930, Money{-12345}};
    // This is the final, posted state that reads are compared with; write() derives the draft from
    // it. The milliseconds .123 in createdAt show that fractions of a second are kept.
    Voucher posted{.id = uuid("33333333-3333-4333-8333-333333333331"),
                   .fiscalYearId = year.id,
                   .series = VoucherSeries::general,
                   .number = 1,
                   .date = day("2025-01-31"),
                   .text = "Kontorsmaterial",
                   .counterparty = "Papperskompaniet",
                   .status = VoucherStatus::posted,
                   .createdAt = utc("2025-03-01 09:05:07.123"),
                   .postedAt = utc("2025-03-01 09:06:00.000"),
                   .reversesVoucherId = std::nullopt};
    // The amounts balance, -10000 + 8000 + 2000 = 0, and positions 0 to 2 give the order in which
    // the detail and ledger reads must return them. One line has its own text and two have none.
    std::vector<VoucherLine> lines{
        {uuid("44444444-4444-4444-8444-444444444441"), posted.id, 0, 1930, Money{-10000}, ""},
        {uuid("44444444-4444-4444-8444-444444444442"), posted.id, 1, 6110, Money{8000}, "Papper"},
        {uuid("44444444-4444-4444-8444-444444444443"), posted.id, 2, 2641, Money{2000}, ""},
    };
    // Stays a draft throughout write(), so number and postedAt are stored as NULL. It is the one
    // draft voucher in the set, which lets the column checks find it by status alone. It points at
    // the posted voucher and therefore has to be inserted after it.
    Voucher correction{.id = uuid("33333333-3333-4333-8333-333333333332"),
                       .fiscalYearId = year.id,
                       .series = VoucherSeries::general,
                       .number = std::nullopt,
                       .date = day("2025-02-03"),
                       .text = "Rättelse av A1",
                       .counterparty = "",
                       .status = VoucherStatus::draft,
                       .createdAt = utc("2025-03-02 10:00:00.001"),
                       .postedAt = std::nullopt,
                       .reversesVoucherId = posted.id};
    // Linked both to the posted voucher here and to the invoice through document below, so the
    // documents list shows it with an owner and a voucher at once.
    Attachment receipt{uuid("55555555-5555-4555-8555-555555555551"),
                       std::string(64, 'a'),
                       "kvitto.pdf",
                       "com.adobe.pdf",
                       2048,
                       utc("2025-03-01 09:00:00.000"),
                       posted.id};
    // Has no voucher of its own, but the first supplier bill refers to it. The documents list
    // therefore counts it as booked once the bill is written, whatever the member's name suggests.
    Attachment unbooked{uuid("55555555-5555-4555-8555-555555555552"),
                        std::string(64, 'b'),
                        "faktura.jpg",
                        "public.jpeg",
                        4096,
                        utc("2025-03-01 09:01:00.000"),
                        std::nullopt};
    // The second event has no entity id, and the column check selects its row by exactly that.
    // Another event without one would make that query ambiguous.
    std::vector<AuditEvent> events{
        {uuid("66666666-6666-4666-8666-666666666661"),
         utc("2025-03-01 09:06:00.000"),
         AuditKind::voucherPosted,
         "Verifikation A1 bokförd",
         "33333333-3333-4333-8333-333333333331",
         "1.2"},
        {uuid("66666666-6666-4666-8666-666666666662"),
         utc("2025-03-01 09:00:00.000"),
         AuditKind::appLaunched,
         "Varnolt startades",
         std::nullopt,
         "dev"},
    };
    // Only the last line has its payment flag set, so the JSON check sees both values of the flag.
    // The table also holds the seeded templates, which is why this one is read back by id.
    BookingTemplate bookingTemplate{
        .id = uuid("77777777-7777-4777-8777-777777777777"),
        .name = "Egen mall",
        .category = TemplateCategory::purchase,
        .vatRate = VatRate{2500},
        .lines = {{6110, TemplateLine::Side::debit, TemplateLine::Part::amountExcludingVat, false},
                  {2641, TemplateLine::Side::debit, TemplateLine::Part::vatIncluded, false},
                  {1930, TemplateLine::Side::credit, TemplateLine::Part::amount, true}},
        .isActive = false,
        .sortOrder = 99};
    // A pair of opposites: XX1 fills every optional field and XX2 leaves each of them empty, so
    // both branches of the optional columns are written and read. The active flag differs between
    // them too.
    std::vector<VatCode> vatCodes{
        {.id = "XX1",
         .name = "Egen försäljning",
         .direction = VatDirection::sale,
         .rate = VatRate{2500},
         .baseAccount = 3001,
         .baseBox = VatBox::sales,
         .outputVatAccount = 2611,
         .outputVatBox = VatBox::outputVat25,
         .inputVatAccount = 2641,
         .invoiceText = "Omvänd betalningsskyldighet",
         .validFrom = day("2025-01-01"),
         .validTo = day("2025-12-31"),
         .isActive = false,
         .sortOrder = 50},
        {.id = "XX2",
         .name = "Utan konton",
         .direction = VatDirection::purchase,
         .rate = VatRate{0},
         .baseAccount = std::nullopt,
         .baseBox = std::nullopt,
         .outputVatAccount = std::nullopt,
         .outputVatBox = std::nullopt,
         .inputVatAccount = std::nullopt,
         .invoiceText = "",
         .validFrom = std::nullopt,
         .validTo = std::nullopt,
         .isActive = true,
         .sortOrder = 51},
    };
    VatSettlement settlement{posted.id, day("2025-01-01"), day("2025-03-31")};
    // The boxes are stored as a JSON object keyed by box number. The amounts agree with each
    // other: 2500 in box 10 less 1200 in box 48 leaves 1300 in box 49.
    VatReturn vatReturn{uuid("88888888-8888-4888-8888-888888888888"),
                        day("2025-01-01"),
                        day("2025-03-31"),
                        {{10, 2500}, {48, 1200}, {49, 1300}},
                        utc("2025-04-10 12:00:00.500")};
    // The first customer has payment terms and the second has none. Both are also used as invoice
    // buyers, so the same difference is checked once as a column and once inside JSON.
    std::vector<Customer> customers{
        {uuid("99999999-9999-4999-8999-999999999991"),
         "Kunden AB",
         "556000-0001",
         "SE556000000101",
         "Kundvägen 2",
         "111 22",
         "Stockholm",
         "",
         "ekonomi@kunden.se",
         "08-123",
         "Anna Andersson",
         10,
         true},
        {uuid("99999999-9999-4999-8999-999999999992"),
         "Privatperson",
         "",
         "",
         "",
         "",
         "",
         "Norge",
         "",
         "",
         "",
         std::nullopt,
         false},
    };
    // Buyer and seller are whole records stored as JSON in the invoice row, beside the plain
    // customer id. The due date follows the company's terms: 30 days after 2025-02-01 is
    // 2025-03-03, as February 2025 has 28 days.
    Invoice invoice{.id = uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaa1"),
                    .number = 12,
                    .status = InvoiceStatus::issued,
                    .creditsInvoiceId = std::nullopt,
                    .customerId = customers[1].id,
                    .buyer = customers[1],
                    .seller = company,
                    .issueDate = day("2025-02-01"),
                    .deliveryDate = day("2025-01-31"),
                    .dueDate = day("2025-03-03"),
                    .yourReference = "Bo",
                    .ourReference = "Eva",
                    .note = "Tack!",
                    .roundsToWholeKronor = true,
                    .createdAt = utc("2025-02-01 08:00:00.000"),
                    .issuedAt = utc("2025-02-01 08:30:00.000")};
    // Remains a draft in write(), so it is the one invoice whose number is NULL, and the column
    // check for a buyer with payment terms selects it that way. Being a draft, it can also take
    // more lines in the later tests.
    Invoice creditNote{.id = uuid("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaa2"),
                       .number = std::nullopt,
                       .status = InvoiceStatus::draft,
                       .creditsInvoiceId = invoice.id,
                       .customerId = customers[0].id,
                       .buyer = customers[0],
                       .seller = company,
                       .issueDate = day("2025-02-05"),
                       .deliveryDate = day("2025-02-05"),
                       .dueDate = day("2025-02-05"),
                       .yourReference = "",
                       .ourReference = "",
                       .note = "",
                       .roundsToWholeKronor = false,
                       .createdAt = utc("2025-02-05 08:00:00.000"),
                       .issuedAt = std::nullopt};
    // The quantity counts thousandths, so 1500 means 1.5.
    InvoiceLine invoiceLine{uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbb1"),
                            invoice.id,
                            0,
                            "Konsulttimmar",
                            Quantity{1500},
                            "tim",
                            Money{95000},
                            "MP1"};
    InvoicePayment payment{uuid("cccccccc-cccc-4ccc-8ccc-ccccccccccc1"),
                           invoice.id,
                           day("2025-02-20"),
                           Money{-500},
                           posted.id};
    // The first bill has both an attachment and a voucher, the second has neither. The documents
    // test later gives the second one an attachment.
    std::vector<SupplierBill> bills{
        {uuid("dddddddd-dddd-4ddd-8ddd-ddddddddddd1"),
         "Elbolaget AB",
         "4711",
         day("2025-01-15"),
         day("2025-02-15"),
         Money{125000},
         "5050-1055",
         "1234567890",
         unbooked.id,
         posted.id,
         utc("2025-01-16 07:00:00.000")},
        {uuid("dddddddd-dddd-4ddd-8ddd-ddddddddddd2"),
         "Hyresvärden",
         "",
         day("2025-01-20"),
         day("2025-01-31"),
         Money{800000},
         "",
         "",
         std::nullopt,
         std::nullopt,
         utc("2025-01-20 07:00:00.000")},
    };
    // Ties the receipt to the invoice, which is why the documents list names its owner as invoice
    // 12.
    InvoiceDocument document{invoice.id, receipt.id};
    // The fingerprints tell the two rows apart in the raw SQL of the later tests, which cannot
    // rely on the id because some cases rewrite it. The first row has a balance and a voucher; the
    // second has neither and is marked ignored.
    std::vector<BankTransaction> transactions{
        {uuid("eeeeeeee-eeee-4eee-8eee-eeeeeeeeeee1"),
         1930,
         day("2025-01-31"),
         "KORTKÖP PAPPER",
         Money{-10000},
         Money{500000},
         "fp-1",
         utc("2025-02-01 10:00:00.000"),
         posted.id,
         false},
        {uuid("eeeeeeee-eeee-4eee-8eee-eeeeeeeeeee2"),
         1930,
         day("2025-02-01"),
         "AVGIFT",
         Money{-2500},
         std::nullopt,
         "fp-2",
         utc("2025-02-01 10:00:00.000"),
         std::nullopt,
         true},
    };
    InvoiceReminder reminder{uuid("ffffffff-ffff-4fff-8fff-fffffffffff1"),
                             invoice.id,
                             day("2025-03-10"),
                             day("2025-03-20"),
                             VatRate{1000},
                             Money{321},
                             Money{6000},
                             std::nullopt};

    FixedAsset asset{uuid("abababab-abab-4bab-8bab-abababababa1"),
                     "Svarv",
                     1220,
                     day("2025-02-01"),
                     Money{6000000},
                     5,
                     std::nullopt,
                     ""};
    // One year's share of the asset above: 6000000 divided by 5 is 1200000.
    AssetDepreciation depreciation{asset.id, year.id, Money{1200000}, posted.id};
    YearEndAccrual accrual{posted.id, year.id, YearEndAccrual::Kind::payables, correction.id};
    YearEndTax tax{year.id, Money{25000}, Money{0}, std::nullopt};

    // Writes the rows so that whatever a row refers to is already there: the year before its
    // vouchers, a voucher before its lines and attachments, customers before invoices. Drafts are
    // made in local copies, so the members keep the final state the tests compare with. The keys
    // are fixed, so a second call on the same database would meet duplicates.
    void write(sqlite::Connection& db) const
    {
        insert(db, company);
        insert(db, year);
        insert(db, closedYear);
        insert(db, account);
        insert(db, opening);

        // Status, number and posting time change together: a draft has neither of the last two.
        // The copy keeps the id of posted, so the later save finds this row.
        Voucher draft = posted;
        draft.status = VoucherStatus::draft;
        draft.number = std::nullopt;
        draft.postedAt = std::nullopt;
        insert(db, draft);
        // The lines, and the receipt below, are added while the voucher is still a draft, in the
        // order the application books: fill the draft first, then post it.
        for (const auto& line : lines) {
            insert(db, line);
        }
        insert(db, receipt);
        insert(db, unbooked);
        // The key already exists, so this save is an update that turns the draft into the posted
        // voucher with its number and posting time.
        save(db, posted);
        insert(db, correction);

        for (const auto& event : events) {
            insert(db, event);
        }
        insert(db, bookingTemplate);
        for (const auto& code : vatCodes) {
            insert(db, code);
        }
        insert(db, settlement);
        insert(db, vatReturn);
        for (const auto& customer : customers) {
            insert(db, customer);
        }

        // The same two steps as for the voucher: insert without number and issue time, add the
        // line, then save the issued invoice over the same key.
        Invoice invoiceDraft = invoice;
        invoiceDraft.status = InvoiceStatus::draft;
        invoiceDraft.number = std::nullopt;
        invoiceDraft.issuedAt = std::nullopt;
        insert(db, invoiceDraft);
        insert(db, invoiceLine);
        save(db, invoice);
        insert(db, creditNote);
        insert(db, payment);
        for (const auto& bill : bills) {
            insert(db, bill);
        }
        // Needs both the invoice and the receipt in place, since it holds nothing but their two
        // ids.
        insert(db, document);
        for (const auto& transaction : transactions) {
            insert(db, transaction);
        }
        insert(db, reminder);
        insert(db, asset);
        insert(db, depreciation);
        insert(db, accrual);
        insert(db, tax);
    }
};

class RecordsTest : public ::testing::Test
{
protected:
    // The text of `sql`'s first column in the first row, as SQL's quote() shows it.
    std::string quoted(sqlite::Connection& connection, const std::string& sql)
    {
        // The inner parentheses turn the query into a scalar subquery, so it must select exactly
        // one column and rows after the first are ignored. A query that finds no row yields NULL
        // as well, so the text "NULL" stands for an absent value or an absent row alike.
        return connection.fetchOne<std::string>("SELECT quote((" + sql + "))").value();
    }

    // The tests write through db(), the fixture's own connection, and call open() for a further
    // connection to the same database.
    SchemaDatabase database;
    Books books;
};

TEST_F(RecordsTest, EveryRecordReadsBackOnANewConnection)
{
    books.write(database.db());
    // A second connection sees only committed data, so the comparisons below cover what reached
    // the database and not something remembered by the writing connection.
    auto db = database.open();

    EXPECT_EQ(fetchAll<Company>(db), std::vector{books.company});
    // Where a table holds several rows the comparison ignores order, because a plain fetchAll asks
    // SQL for none and the row order is then unspecified.
    EXPECT_THAT(fetchAll<FiscalYear>(db),
                UnorderedElementsAreArray({books.year, books.closedYear}));
    // Accounts, templates and VAT codes are fetched by key because the schema seeds rows of its
    // own in those tables; a full fetch would return these too.
    EXPECT_EQ(fetchByKey<Account>(db, 1599), books.account);
    EXPECT_EQ(fetchAll<OpeningBalance>(db), std::vector{books.opening});
    EXPECT_THAT(fetchAll<Voucher>(db), UnorderedElementsAreArray({books.posted, books.correction}));
    EXPECT_THAT(fetchAll<VoucherLine>(db), UnorderedElementsAreArray(books.lines));
    EXPECT_THAT(fetchAll<Attachment>(db),
                UnorderedElementsAreArray({books.receipt, books.unbooked}));
    EXPECT_THAT(fetchAll<AuditEvent>(db), UnorderedElementsAreArray(books.events));
    EXPECT_EQ(fetchByKey<BookingTemplate>(db, books.bookingTemplate.id), books.bookingTemplate);
    EXPECT_EQ(fetchByKey<VatCode>(db, "XX1"), books.vatCodes[0]);
    EXPECT_EQ(fetchByKey<VatCode>(db, "XX2"), books.vatCodes[1]);
    EXPECT_EQ(fetchAll<VatSettlement>(db), std::vector{books.settlement});
    EXPECT_EQ(fetchAll<VatReturn>(db), std::vector{books.vatReturn});
    EXPECT_THAT(fetchAll<Customer>(db), UnorderedElementsAreArray(books.customers));
    EXPECT_THAT(fetchAll<Invoice>(db),
                UnorderedElementsAreArray({books.invoice, books.creditNote}));
    EXPECT_EQ(fetchAll<InvoiceLine>(db), std::vector{books.invoiceLine});
    EXPECT_EQ(fetchAll<InvoicePayment>(db), std::vector{books.payment});
    EXPECT_THAT(fetchAll<SupplierBill>(db), UnorderedElementsAreArray(books.bills));
    EXPECT_EQ(fetchAll<InvoiceDocument>(db), std::vector{books.document});
    EXPECT_THAT(fetchAll<BankTransaction>(db), UnorderedElementsAreArray(books.transactions));
    EXPECT_EQ(fetchAll<InvoiceReminder>(db), std::vector{books.reminder});
    EXPECT_EQ(fetchAll<FixedAsset>(db), std::vector{books.asset});
    EXPECT_EQ(fetchAll<AssetDepreciation>(db), std::vector{books.depreciation});
    EXPECT_EQ(fetchAll<YearEndAccrual>(db), std::vector{books.accrual});
    EXPECT_EQ(fetchAll<YearEndTax>(db), std::vector{books.tax});
    EXPECT_TRUE(testing::isSound(db));
}

// Reads columns with plain SQL instead of the record types. A round trip alone would still pass if
// writer and reader changed their format together; these literals pin the format itself.
TEST_F(RecordsTest, ColumnsHoldTheStoredForms)
{
    books.write(database.db());
    auto db = database.open();
    const std::string postedVoucher = " FROM voucher WHERE text = 'Kontorsmaterial'";
    // Matches one row: correction is the sole voucher that write() leaves as a draft.
    const std::string draftVoucher = " FROM voucher WHERE status = 'draft'";

    const struct
    {
        const char* what;
        std::string sql;
        // The value as an SQL literal: text in single quotes, a blob as X'..' in hexadecimal,
        // numbers bare and NULL as a word. The type is therefore checked along with the value, so
        // an integer 1500 would not match a text '1500'. For JSON the key order counts too: keys
        // are sorted and absent optionals are left out.
        std::string expected;
    } cases[] = {
        {"UUID as 16 bytes", "SELECT id" + postedVoucher, "X'33333333333343338333333333333331'"},
        {"day as text", "SELECT date" + postedVoucher, "'2025-01-31'"},
        {"money as integer", "SELECT amount FROM openingBalance", "-12345"},
        {"timestamp in UTC", "SELECT createdAt" + postedVoucher, "'2025-03-01 09:05:07.123'"},
        {"series as its letter", "SELECT series" + postedVoucher, "'A'"},
        {"status as text", "SELECT status" + postedVoucher, "'posted'"},
        {"absent number", "SELECT number" + draftVoucher, "NULL"},
        {"absent posting time", "SELECT postedAt" + draftVoucher, "NULL"},
        {"false", "SELECT isActive FROM account WHERE number = 1599", "0"},
        {"true", "SELECT hasFTax FROM company", "1"},
        {"absent text", "SELECT vatNumber FROM company", "NULL"},
        {"VAT rate in basis points", "SELECT rate FROM vatCode WHERE id = 'XX1'", "2500"},
        {"VAT box as its number", "SELECT outputVatBox FROM vatCode WHERE id = 'XX1'", "10"},
        {"quantity in thousandths", "SELECT quantity FROM invoiceLine", "1500"},
        {"enumeration text", "SELECT kind FROM auditEvent WHERE entityId IS NULL", "'appLaunched'"},
        {"template lines as JSON",
         "SELECT lines FROM bookingTemplate WHERE name = 'Egen mall'",
         R"('[{"account":6110,"isPayment":false,"part":"amountExcludingVat","side":"debit"},)"
         R"({"account":2641,"isPayment":false,"part":"vatIncluded","side":"debit"},)"
         R"({"account":1930,"isPayment":true,"part":"amount","side":"credit"}]')"},
        {"declared boxes as JSON",
         "SELECT declaredBoxes FROM vatReturn",
         R"('{"10":2500,"48":1200,"49":1300}')"},
        {"buyer without payment terms",
         "SELECT buyer FROM invoice WHERE number = 12",
         R"('{"city":"","contactPerson":"","country":"Norge","email":"",)"
         R"("id":"99999999-9999-4999-8999-999999999992","isActive":false,"name":"Privatperson",)"
         R"("organizationNumber":"","phone":"","postalCode":"","streetAddress":"","vatNumber":""}')"},
        {"buyer with payment terms",
         "SELECT json_extract(buyer, '$.paymentTermsDays') FROM invoice WHERE number IS NULL",
         "10"},
        {"seller with sorted keys, absent VAT number left out",
         "SELECT seller FROM invoice WHERE number = 12",
         R"('{"accountingMethod":"cash","bankgiro":"123-4567","bic":"ESSESESS","city":"Umeå",)"
         R"("email":"info@tumre.se","firstInvoiceNumber":12,"hasFTax":true,)"
         R"("iban":"SE45 5000 0000 0583 9825 7466","id":"11111111-1111-4111-8111-111111111111",)"
         R"("legalForm":"limitedCompany","name":"Tumre Verkstad AB",)"
         R"("organizationNumber":"556677-8899","paymentTermsDays":30,"phone":"090-12 34 56",)"
         R"("plusgiro":"","postalCode":"903 26","registeredOffice":"Umeå",)"
         R"("streetAddress":"Storgatan 1","vatPeriod":"quarter"}')"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quoted(db, c.sql), c.expected);
    }
}

// Covers the forms the decoder accepts although the app does not write them. Each case changes the
// one stored row, reads it, and in most cases saves it again to see that the usual form comes
// back.
TEST_F(RecordsTest, LenientStoredFormsReadBack)
{
    books.write(database.db());
    auto& db = database.db();
    // The two first cases store this UUID as text in upper and in lower case, and both must give
    // the same value.
    const Uuid textId = uuid("0F0C1D2E-3A4B-4C5D-8E6F-708192A3B4C5");
    // Kept for the last check, which looks the row up by the id it had before any case ran.
    const auto transactionId = books.transactions[0].id;

    const struct
    {
        const char* what;
        // An UPDATE without a WHERE clause; the loop appends one. A case that brought its own
        // would end up with two.
        std::string sql;
        std::function<void(const BankTransaction&)> check;
        // Rows keyed by text are read, not rewritten: every write keys by the 16 bytes.
        bool writtenBack = true;
    } cases[] = {
        {"UUID stored as upper-case text",
         "UPDATE bankTransaction SET id = '0F0C1D2E-3A4B-4C5D-8E6F-708192A3B4C5'",
         [&](const BankTransaction& t) { EXPECT_EQ(t.id, textId); },
         false},
        {"UUID stored as lower-case text",
         "UPDATE bankTransaction SET id = '0f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5'",
         [&](const BankTransaction& t) { EXPECT_EQ(t.id, textId); },
         false},
        {"day stored as a blob of its text",
         "UPDATE bankTransaction SET date = CAST('2025-01-31' AS BLOB)",
         [](const BankTransaction& t) {
             EXPECT_EQ(t.date, day("2025-01-31"));
         }},
        {"day without leading zeros",
         "UPDATE bankTransaction SET date = '2025-1-31'",
         [](const BankTransaction& t) {
             EXPECT_EQ(t.date, day("2025-01-31"));
         }},
        {"real amount truncated toward zero",
         "UPDATE bankTransaction SET amount = 12.9, balance = -12.9",
         [](const BankTransaction& t) {
             // The negative balance is what settles the rounding: -12.9 becomes -12, whereas
             // rounding down would give -13.
             EXPECT_EQ(t.amount, Money{12});
             EXPECT_EQ(t.balance, Money{-12});
         }},
        {"any non-zero number is true",
         "UPDATE bankTransaction SET isIgnored = 2",
         [](const BankTransaction& t) {
             EXPECT_TRUE(t.isIgnored);
         }},
        {"timestamp without milliseconds",
         "UPDATE bankTransaction SET importedAt = '2025-02-01 10:00:00'",
         [](const BankTransaction& t) {
             // Missing milliseconds count as zero.
             EXPECT_EQ(t.importedAt, utc("2025-02-01 10:00:00.000"));
         }},
        {"NULL optional",
         "UPDATE bankTransaction SET voucherId = NULL, balance = NULL",
         [](const BankTransaction& t) {
             EXPECT_EQ(t.voucherId, std::nullopt);
             EXPECT_EQ(t.balance, std::nullopt);
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in its own transaction, rolled back at the end of the loop body, so every
        // case starts from the row as write() left it.
        sqlite::Transaction transaction(db);
        // Without this condition the id cases would give both transactions the same id, and the
        // other cases would change both rows.
        db.execute(c.sql + " WHERE fingerprint = 'fp-1'");
        // Found by fingerprint because the id may just have been replaced by text.
        auto read = fetchOne<BankTransaction>(
            db, "SELECT * FROM bankTransaction WHERE fingerprint = 'fp-1'");
        ASSERT_TRUE(read);
        c.check(*read);
        if (c.writtenBack) {
            // Written back in the stored form.
            save(db, *read);
            // Compares two optionals. As read is known to hold a value here, a row that save
            // failed to leave under its key would show up as a mismatch.
            EXPECT_EQ(fetchByKey<BankTransaction>(db, read->id), read);
            // Joins three facts into one column, as quoted() takes just one: the id is a blob, the
            // date has its full ten characters, and the amount is an integer. This catches the
            // blob day, the day without zeros and the real amount 12.9 if save had left them as
            // they were.
            EXPECT_EQ(quoted(db,
                             "SELECT typeof(id) || ' ' || date || ' ' || typeof(amount) FROM "
                             "bankTransaction WHERE fingerprint = 'fp-1'"),
                      "'blob 2025-01-31 integer'");
        }
        transaction.rollback();
    }
    // After the last rollback the original row must be back under its original id, which shows
    // that no case leaked into the database.
    EXPECT_EQ(fetchByKey<BankTransaction>(db, transactionId), books.transactions[0]);
}

// The query leaves out paymentTermsDays, although this customer has 10 stored. Reading it as
// absent shows that a missing optional column is accepted and not looked up elsewhere; a missing
// required column is an error, as the next test shows.
TEST_F(RecordsTest, AMissingOptionalColumnReadsAsAbsent)
{
    books.write(database.db());
    auto& db = database.db();
    const auto customers = fetchAll<Customer>(
        db,
        "SELECT id, name, organizationNumber, vatNumber, streetAddress, postalCode, city, "
        "country, email, phone, contactPerson, isActive FROM customer WHERE name = ?",
        std::string("Kunden AB"));
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0].paymentTermsDays, std::nullopt);
    EXPECT_EQ(customers[0].name, "Kunden AB");
}

// The strict side of decoding. The limits differ by field type: a real 12.9 is truncated for a
// Money amount in the test above, but 1930.5 is refused for an account number, and the text '12'
// is refused as an amount even though it looks numeric.
TEST_F(RecordsTest, UndecodableRowsNameTheColumn)
{
    books.write(database.db());
    auto& db = database.db();

    // Nothing is stored wrongly. Each query puts a bad value first under a column's name and then
    // adds the real columns with *, so the name occurs twice and the decoder has to take the
    // first. The tables must hold rows, or nothing would be decoded and nothing thrown.
    const struct
    {
        const char* what;
        std::function<void()> fetch;
        // The name in double quotes; the loop strips the first and last character before
        // comparing, so "date" with its quotes, six characters, becomes the four of the bare name.
        std::string column;
    } cases[] = {
        {"integer day",
         [&] { fetchAll<BankTransaction>(db, "SELECT 20250131 AS date, * FROM bankTransaction"); },
         "\"date\""},
        {"day in another form",
         [&] {
             fetchAll<BankTransaction>(db, "SELECT '31/01/2025' AS date, * FROM bankTransaction");
         },
         "\"date\""},
        {"optional day that does not parse",
         [&] { fetchAll<VatCode>(db, "SELECT 'igår' AS validFrom, * FROM vatCode"); },
         "\"validFrom\""},
        {"amount as text",
         [&] { fetchAll<BankTransaction>(db, "SELECT '12' AS amount, * FROM bankTransaction"); },
         "\"amount\""},
        {"unknown status",
         [&] { fetchAll<FiscalYear>(db, "SELECT 'archived' AS status, * FROM fiscalYear"); },
         "\"status\""},
        {"status as a number",
         [&] { fetchAll<FiscalYear>(db, "SELECT 1 AS status, * FROM fiscalYear"); },
         "\"status\""},
        {"unknown series letter",
         [&] { fetchAll<Voucher>(db, "SELECT 'C' AS series, * FROM voucher"); },
         "\"series\""},
        {"short UUID blob",
         [&] { fetchAll<Voucher>(db, "SELECT X'0011' AS id, * FROM voucher"); },
         "\"id\""},
        {"UUID text that is not one",
         [&] { fetchAll<Voucher>(db, "SELECT 'A1' AS fiscalYearId, * FROM voucher"); },
         "\"fiscalYearId\""},
        {"timestamp in another form",
         [&] {
             fetchAll<Attachment>(db,
                                  "SELECT '2025-03-01T09:00:00Z' AS importedAt, * FROM attachment");
         },
         "\"importedAt\""},
        {"malformed JSON",
         [&] { fetchAll<BookingTemplate>(db, "SELECT '[{' AS lines, * FROM bookingTemplate"); },
         "\"lines\""},
        {"JSON of the wrong shape",
         [&] { fetchAll<BookingTemplate>(db, "SELECT '{}' AS lines, * FROM bookingTemplate"); },
         "\"lines\""},
        {"JSON record without a required key",
         [&] { fetchAll<Invoice>(db, "SELECT '{\"name\":\"X\"}' AS buyer, * FROM invoice"); },
         "\"buyer\""},
        {"NULL in a required column",
         [&] { fetchAll<Account>(db, "SELECT NULL AS name, * FROM account"); },
         "\"name\""},
        {"missing required column",
         [&] { fetchAll<Account>(db, "SELECT number, name FROM account"); },
         "\"isActive\""},
        {"number that is no VAT box",
         [&] { fetchAll<VatCode>(db, "SELECT 9 AS baseBox, * FROM vatCode"); },
         "\"baseBox\""},
        {"integer out of the field's range",
         [&] {
             // 5000000000 is more than a 32-bit integer can hold (2147483647 at most), so it must
             // be refused and not cut down to a wrong account number.
             fetchAll<BankTransaction>(db, "SELECT 5000000000 AS account, * FROM bankTransaction");
         },
         "\"account\""},
        {"real in an integer column",
         [&] { fetchAll<Account>(db, "SELECT 1930.5 AS number, * FROM account"); },
         "\"number\""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The matcher calls the function itself and demands a DecodingError. Looking for the name
        // right after "kolumnen " ties it to the column at fault, where a bare search might match
        // the name somewhere else in the message.
        EXPECT_THAT(c.fetch,
                    ::testing::Throws<DecodingError>(::testing::Property(
                        &DecodingError::message,
                        HasSubstr("kolumnen " + c.column.substr(1, c.column.size() - 2)))));
    }
}

// Pins whole messages, since users read them: the column, the value found, and what was expected.
// When the query itself supplied the bad value the message speaks of a row in general; when a
// stored column holds it, the table and the row's id are named.
TEST_F(RecordsTest, ADecodingErrorSaysWhatTheColumnHeld)
{
    books.write(database.db());
    EXPECT_THAT(
        [&] {
            fetchAll<BankTransaction>(database.db(),
                                      "SELECT '31/01/2025' AS date, * FROM bankTransaction");
        },
        testing::ThrowsMessage<DecodingError>(
            "En rad kan inte läsas: kolumnen date innehåller texten ”31/01/2025”, men Varnolt "
            "väntar sig ett datum (ÅÅÅÅ-MM-DD)."));
    // For an enumeration the expected part lists the accepted texts, so adding a status to
    // FiscalYear changes this message.
    EXPECT_THAT(
        [&] {
            fetchAll<FiscalYear>(database.db(), "SELECT 'archived' AS status, * FROM fiscalYear");
        },
        testing::ThrowsMessage<DecodingError>(
            "En rad kan inte läsas: kolumnen status innehåller texten ”archived”, men Varnolt "
            "väntar sig något av ”open”, ”closed”."));
    // A stored row that another program wrote is named by its table and id, in Swedish.
    Voucher draft = books.posted;
    // A new id, so this draft is a row of its own beside the posted voucher already written.
    draft.id = Uuid::random();
    draft.status = VoucherStatus::draft;
    draft.number = std::nullopt;
    draft.postedAt = std::nullopt;
    insert(database.db(), draft);
    // Raw SQL is needed here because binding an Instant would write the usual form. The T and the
    // Z are what make this text unreadable as a timestamp.
    database.db().execute("UPDATE voucher SET createdAt = '2026-03-01T00:00:00Z' WHERE id = ?",
                          draft.id);
    const Uuid id = draft.id;
    EXPECT_THAT([&] { fetchAll<Voucher>(database.db(), "SELECT * FROM voucher WHERE id = ?", id); },
                testing::ThrowsMessage<DecodingError>(
                    "Raden med id " + id.text()
                    + " i tabellen voucher kan inte läsas: kolumnen createdAt innehåller texten "
                      "”2026-03-01T00:00:00Z”, men Varnolt väntar sig en tidpunkt (ÅÅÅÅ-MM-DD "
                      "TT:MM:SS.mmm)."));
}

// Runs one key through insert, update, save and delete in turn, and each step relies on the rows
// left by the one before. The year row serves for the duplicate key first and for the trigger
// last.
TEST_F(RecordsTest, WritesFollowTheKeys)
{
    auto& db = database.db();
    insert(db, books.company);
    insert(db, books.year);

    // insert: a duplicate key is SQLite's constraint error.
    try {
        insert(db, books.year);
        FAIL() << "inserted twice";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }

    // update: a missing row is not found.
    OpeningBalance balance{books.year.id, 1510, Money{-5000000}};
    // The key has two parts, the year and the account, and no row has this pair yet. The update
    // must throw instead of quietly changing nothing.
    try {
        update(db, balance);
        FAIL() << "updated a missing row";
    } catch (const RecordNotFoundError& error) {
        EXPECT_STREQ(error.what(), "Posten finns inte längre i databasen.");
        EXPECT_EQ(error.table(), "openingBalance");
        // The error carries the key as readable text, so the missing row can be identified; here
        // the account part is checked.
        EXPECT_THAT(error.key(), HasSubstr("account = 1510"));
    }

    // save: an insert, then an update of the same key.
    save(db, balance);
    balance.amount = Money{-4000000};
    save(db, balance);
    EXPECT_EQ(fetchAll<OpeningBalance>(db), std::vector{balance});
    // A composite key is passed as separate arguments, year first and then account. An account
    // without a row gives an empty optional, not an error.
    EXPECT_EQ(fetchByKey<OpeningBalance>(db, books.year.id, 1510), balance);
    EXPECT_EQ(fetchByKey<OpeningBalance>(db, books.year.id, 1511), std::nullopt);
    EXPECT_EQ(fetchCount<OpeningBalance>(db), 1);

    // delete: the row goes; a missing row is no error.
    EXPECT_TRUE(deleteRecord(db, balance));
    EXPECT_FALSE(deleteRecord(db, balance));
    // Puts the row back, so that deleting by key has something to remove.
    save(db, balance);
    EXPECT_TRUE(deleteByKey<OpeningBalance>(db, books.year.id, 1510));
    EXPECT_EQ(fetchCount<OpeningBalance>(db), 0);

    // A trigger's refusal comes through unchanged.
    FiscalYear closed = books.year;
    closed.status = FiscalYearStatus::closed;
    // Closing is allowed because the stored row is still open. From here on the trigger refuses
    // changes to it, so this has to come after every step that needs the year open.
    update(db, closed);
    EXPECT_TRUE(testing::refusedByTrigger(
        db, "UPDATE fiscalYear SET status = 'open'", "Ett stängt räkenskapsår kan inte ändras."));
    try {
        // books.year still says open, so this tries to reopen the year through the typed update.
        // The trigger's own text must reach the caller, the same as for the raw statement above.
        update(db, books.year);
        FAIL() << "reopened a closed year";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.errorMessage(), "Ett stängt räkenskapsår kan inte ändras.");
    }
}

TEST_F(RecordsTest, VoucherDetailsCarryTheirLinesAndAttachmentsInOrder)
{
    auto& db = database.db();
    insert(db, books.company);
    insert(db, books.year);
    Voucher first = books.posted;
    first.status = VoucherStatus::draft;
    first.number = std::nullopt;
    first.postedAt = std::nullopt;
    insert(db, first);
    Voucher second = books.correction;
    insert(db, second);

    // Inserted out of order.
    insert(db, books.lines[2]);
    insert(db, books.lines[0]);
    insert(db, books.lines[1]);
    // Inserted before earlier but imported four days after it. Expecting earlier first below
    // therefore shows that attachments are sorted by import time and not by insertion.
    Attachment later = books.receipt;
    later.importedAt = utc("2025-03-05 00:00:00.000");
    Attachment earlier = books.unbooked;
    earlier.voucherId = first.id;
    insert(db, later);
    insert(db, earlier);

    auto reader = database.open();
    const auto detail = fetchVoucherDetail(reader, first.id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->voucher, first);
    EXPECT_EQ(detail->lines, books.lines);
    EXPECT_EQ(detail->attachments, (std::vector{earlier, later}));

    // An unknown id gives no detail at all, which is distinct from a voucher that has no lines or
    // attachments.
    EXPECT_EQ(fetchVoucherDetail(reader, uuid("00000000-0000-4000-8000-000000000000")),
              std::nullopt);

    // The order of the caller's query must be kept: by falling date, 2025-02-03 comes before
    // 2025-01-31, so the correction is first. It has no lines or attachments, which shows that
    // rows are not handed to the wrong voucher.
    const auto details = fetchVoucherDetails(
        reader, "SELECT * FROM voucher WHERE fiscalYearId = ? ORDER BY date DESC", books.year.id);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].voucher, second);
    EXPECT_TRUE(details[0].lines.empty());
    EXPECT_TRUE(details[0].attachments.empty());
    EXPECT_EQ(details[1], *detail);

    // References written as UUID text, in either case, still tie the rows to their voucher
    // (the foreign key compares bytes, so such rows can only come from outside the app).
    db.execute("PRAGMA foreign_keys = OFF");
    const std::string upper = first.id.text();
    db.execute("UPDATE voucherLine SET voucherId = ? WHERE id = ?", upper, books.lines[1].id);
    db.execute(
        "UPDATE voucherLine SET voucherId = lower(?) WHERE id = ?", upper, books.lines[2].id);
    db.execute("UPDATE attachment SET voucherId = lower(?) WHERE id = ?", upper, earlier.id);
    // Turning enforcement on again does not check existing rows, so the text references stay in
    // place for the read below.
    db.execute("PRAGMA foreign_keys = ON");
    // Compared with the detail read before the references were rewritten: the same rows in the
    // same order, although three of them now refer to the voucher by text.
    EXPECT_EQ(fetchVoucherDetail(reader, first.id), detail);
}

TEST_F(RecordsTest, InvoiceDetailsCarryTheirLinesInOrder)
{
    books.write(database.db());
    auto& db = database.db();
    // Goes in before the line at position 0, so the expected order can come from the position and
    // not from insertion. The credit note is used because it is still a draft and has no lines
    // yet.
    InvoiceLine second{uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbb3"),
                       books.creditNote.id,
                       1,
                       "Rabatt",
                       Quantity{-1000},
                       "st",
                       Money{5000},
                       "MP1"};
    InvoiceLine first = second;
    first.id = uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbb2");
    first.position = 0;
    first.description = "Konsulttimmar";
    insert(db, second);
    insert(db, first);

    auto reader = database.open();
    EXPECT_EQ(fetchInvoiceDetail(reader, books.creditNote.id),
              (InvoiceDetail{books.creditNote, {first, second}}));
    // By creation time the invoice of 1 February comes before the credit note of 5 February, and
    // each must carry its own lines.
    const auto details = fetchInvoiceDetails(reader, "SELECT * FROM invoice ORDER BY createdAt");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0], (InvoiceDetail{books.invoice, {books.invoiceLine}}));
    // This id exists, but as a reminder. The lookup must search the invoices alone and find
    // nothing.
    EXPECT_EQ(fetchInvoiceDetail(reader, books.reminder.id), std::nullopt);
}

TEST_F(RecordsTest, LedgerLinesArePostedLinesWithTheirVoucher)
{
    books.write(database.db());
    auto& db = database.db();
    // A draft's lines are not in the ledger.
    insert(db,
           VoucherLine{uuid("44444444-4444-4444-8444-444444444449"),
                       books.correction.id,
                       0,
                       1930,
                       Money{10000},
                       ""});

    auto reader = database.open();
    const auto lines = fetchLedgerLines(reader, books.year.id);
    // Four lines are stored for the year, but the one just added belongs to a draft, which leaves
    // the three of the posted voucher.
    ASSERT_EQ(lines.size(), 3u);
    // The middle line is compared in full because it has a text of its own, which must stay apart
    // from the voucher's text. Series, number and date come from the voucher, the rest from the
    // line.
    EXPECT_EQ(lines[1],
              (LedgerLine{books.lines[1].id,
                          books.posted.id,
                          VoucherSeries::general,
                          1,
                          day("2025-01-31"),
                          "Kontorsmaterial",
                          6110,
                          Money{8000},
                          "Papper"}));
    EXPECT_EQ(lines[0].id, books.lines[0].id);
    EXPECT_EQ(lines[2].id, books.lines[2].id);
    EXPECT_TRUE(fetchLedgerLines(reader, books.closedYear.id).empty());
}

TEST_F(RecordsTest, TheDocumentsListNamesEachAttachmentsOwner)
{
    books.write(database.db());
    auto& db = database.db();
    // Inserts an attachment and returns it. The digit sets both the end of the id and the
    // 64-character field, so each call needs a digit of its own; 1 and 2 are taken by the
    // attachments in Books. The import time decides the place in the list.
    auto attachment = [&](char digit, std::string_view importedAt) {
        Attachment a{uuid("55555555-5555-4555-8555-55555555555" + std::string(1, digit)),
                     std::string(64, digit),
                     "dokument.pdf",
                     "com.adobe.pdf",
                     100,
                     utc(importedAt),
                     std::nullopt};
        insert(db, a);
        return a;
    };
    const Attachment creditPdf = attachment('3', "2025-03-03 00:00:00.000");
    const Attachment reminderPdf = attachment('4', "2025-03-04 00:00:00.000");
    // Given to a reminder and to a supplier bill below, to see which owner is named when there are
    // two.
    const Attachment reminderAndBill = attachment('5', "2025-03-05 00:00:00.000");

    // The credit note becomes number 13 and gets its PDF.
    Invoice credit = books.creditNote;
    // The line is added while the credit note is a draft, and the save below then issues it with
    // number 13.
    insert(db,
           InvoiceLine{uuid("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbb9"),
                       credit.id,
                       0,
                       "Kredit",
                       Quantity{-1000},
                       "st",
                       Money{100},
                       "MP1"});
    credit.status = InvoiceStatus::issued;
    credit.number = 13;
    credit.issuedAt = utc("2025-02-05 09:00:00.000");
    save(db, credit);
    insert(db, InvoiceDocument{credit.id, creditPdf.id});

    InvoiceReminder reminder = books.reminder;
    reminder.attachmentId = reminderPdf.id;
    save(db, reminder);
    // Copied from the set in Books and not from the reminder just saved, so it starts without an
    // attachment; it needs a new id to be a second row.
    InvoiceReminder second = books.reminder;
    second.id = uuid("ffffffff-ffff-4fff-8fff-fffffffffff2");
    second.attachmentId = reminderAndBill.id;
    insert(db, second);
    SupplierBill bill = books.bills[1];
    bill.attachmentId = reminderAndBill.id;
    save(db, bill);

    auto reader = database.open();
    const auto items = fetchAttachmentListItems(reader);
    std::vector<std::string> order;
    for (const auto& item : items) {
        // Flattens an item to "file owner voucher state", with a dash where the owner or voucher
        // is missing. A voucher without a reference would show as a question mark.
        order.push_back(item.attachment.originalFilename + " " + item.owner.value_or("-") + " "
                        + (item.voucher ? item.voucher->reference().value_or("?") : "-") + " "
                        + (item.isUnbooked() ? "unbooked" : "booked"));
    }
    // Newest import first, from 5 March down to the receipt of 1 March 09:00. The shared document
    // names the supplier bill, not the reminder. The voucher shown is the attachment's own: the
    // bill behind faktura.jpg has one, yet the column holds a dash. An owner alone is enough to
    // count as booked.
    EXPECT_EQ(order,
              (std::vector<std::string>{
                  "dokument.pdf Leverantörsfaktura - booked",
                  "dokument.pdf Påminnelse faktura 12 - booked",
                  "dokument.pdf Kreditfaktura 13 - booked",
                  "faktura.jpg Leverantörsfaktura - booked",
                  "kvitto.pdf Faktura 12 A1 booked",
              }));
    EXPECT_EQ(items.back().voucher, books.posted);
    EXPECT_EQ(items.back().attachment, books.receipt);

    // An attachment with nothing is unbooked; with a voucher only, booked.
    const Attachment loose = attachment('6', "2025-03-06 00:00:00.000");
    Attachment linked = attachment('7', "2025-03-07 00:00:00.000");
    // The correction is a draft voucher without a number, and a link to it still counts as booked.
    linked.voucherId = books.correction.id;
    save(db, linked);
    const auto more = fetchAttachmentListItems(db);
    ASSERT_GE(more.size(), 2u);
    // The two new attachments have the latest import times, so they lead the list with the newer
    // one first.
    EXPECT_EQ(more[0].attachment, linked);
    EXPECT_EQ(more[0].voucher, books.correction);
    EXPECT_EQ(more[0].owner, std::nullopt);
    EXPECT_FALSE(more[0].isUnbooked());
    EXPECT_EQ(more[1].attachment, loose);
    EXPECT_TRUE(more[1].isUnbooked());
}

// Books is not written here, so the tables hold just what the schema seeded. A change to a starter
// catalogue must be matched by the seeded rows, and the counts change with them.
TEST_F(RecordsTest, SeededRowsReadAsTheCatalogues)
{
    auto& db = database.db();
    const auto templates =
        fetchAll<BookingTemplate>(db, "SELECT * FROM bookingTemplate ORDER BY sortOrder");
    ASSERT_EQ(templates.size(), 38u);
    const auto& starter = TemplateCatalog::starter();
    // Pairs rows with catalogue entries by position, which relies on sortOrder following the
    // catalogue's order. Name, category, rate and lines are compared; the other fields are not.
    for (std::size_t i = 0; i < starter.size(); ++i) {
        SCOPED_TRACE(starter[i].name);
        EXPECT_EQ(templates[i].name, starter[i].name);
        EXPECT_EQ(templates[i].category, starter[i].category);
        EXPECT_EQ(templates[i].vatRate, starter[i].vatRate);
        EXPECT_EQ(templates[i].lines, starter[i].lines);
    }
    const auto codes = fetchAll<VatCode>(db, "SELECT * FROM vatCode ORDER BY sortOrder");
    EXPECT_EQ(codes, VatCatalog::starter());
    EXPECT_EQ(fetchCount<Account>(db), 105);
}

// Uses the value types directly as SQL parameters and results, without a record around them. The
// conditions work only if a bound value has the same form as the stored column.
TEST_F(RecordsTest, ValueTypesBindAndReadInTheirStoredForm)
{
    books.write(database.db());
    auto& db = database.db();
    // Days compare as text, and year-month-day text sorts in date order: 2025-01-31 falls before
    // the limit and 2025-02-03 after it.
    EXPECT_EQ(db.fetchAll<Day>("SELECT date FROM voucher WHERE date >= ? ORDER BY date",
                               day("2025-02-01")),
              std::vector{day("2025-02-03")});
    // The positive lines are 8000 and 2000, so the sum is 10000; the -10000 line is left out.
    // Without the condition the balanced voucher would sum to 0.
    EXPECT_EQ(db.fetchOne<Money>("SELECT SUM(amount) FROM voucherLine WHERE amount > ?", Money{0}),
              Money{10000});
    EXPECT_EQ(db.fetchOne<VoucherStatus>("SELECT status FROM voucher WHERE series = ? AND "
                                         "number = ?",
                                         VoucherSeries::general,
                                         1),
              VoucherStatus::posted);
    // The limit lies between the two creation times, 1 March 09:05 and 2 March 10:00, so the
    // posted voucher is the single match.
    EXPECT_EQ(db.fetchOne<Instant>("SELECT createdAt FROM voucher WHERE createdAt < ?",
                                   utc("2025-03-02 00:00:00.000")),
              utc("2025-03-01 09:05:07.123"));
}

} // namespace
} // namespace varnolt
