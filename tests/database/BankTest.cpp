#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/formats/BankStatementParser.h"
#include "core/invoicing/InvoiceError.h"
#include "database/AppDatabase.h"
#include "database/BankImport.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::ThrowsCase;

using testing::bytes;

// Two equal rows on one day stay two transactions.
constexpr std::string_view statement = "Kontoutdrag 1930\n"
                                       "Bokföringsdag;Beskrivning;Belopp;Saldo\n"
                                       "2025-03-01;Kortköp;-125,00;9875,00\n"
                                       "2025-03-02;Swish Kund AB;1250,00;11125,00\n"
                                       "2025-03-02;Swish Kund AB;1250,00;11125,00\n";

class BankTest : public testing::InvoicingFixture
{
protected:
    std::vector<BankTransaction> transactions() { return db.observeBank().current().transactions; }

    BankTransaction transaction(std::string_view text)
    {
        for (const auto& transaction : transactions()) {
            if (transaction.text == text) {
                return transaction;
            }
        }
        ADD_FAILURE() << "no transaction " << text;
        return {};
    }

    BankTransaction reread(const BankTransaction& transaction)
    {
        for (const auto& stored : transactions()) {
            if (stored.id == transaction.id) {
                return stored;
            }
        }
        ADD_FAILURE() << "gone";
        return {};
    }

    // Imports `statement` and returns its card purchase of -125 kr.
    BankTransaction importedPurchase()
    {
        db.importBankTransactions(bytes(statement), 1930, std::nullopt);
        return transaction("Kortköp");
    }

    VoucherDetail bankFee(Money amount = Money{12500})
    {
        return voucherDetail(day("2025-03-01"), {{6570, amount}, {1930, Money{-12500}}});
    }
};

std::string refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(BankTest, AFileImportedTwiceIsStoredOnce)
{
    const auto first = db.importBankTransactions(bytes(statement), 1930, std::nullopt);
    EXPECT_EQ(first, (BankStatementImport{3, 0, ""}));
    EXPECT_EQ(lastAudit().summary, "Importerade 3 banktransaktioner");
    EXPECT_EQ(lastAudit().entityId, std::nullopt);
    const auto audits = auditCount();

    const auto again = db.importBankTransactions(bytes(statement), 1930, std::nullopt);
    EXPECT_EQ(again, (BankStatementImport{0, 3, ""}));
    EXPECT_EQ(auditCount(), audits) << "nothing added, nothing logged";

    const auto stored = transactions();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].date, day("2025-03-02"));
    EXPECT_EQ(stored[0].fingerprint, "1930|2025-03-02|125000|swish kund ab|1112500|0");
    EXPECT_EQ(stored[1].fingerprint, "1930|2025-03-02|125000|swish kund ab|1112500|1");
    EXPECT_EQ(stored[2].text, "Kortköp");
    EXPECT_EQ(stored[2].amount, Money{-12500});
    EXPECT_EQ(stored[2].balance, Money{987500});
    EXPECT_EQ(stored[2].account, 1930);
    EXPECT_EQ(stored[2].importedAt, clock.now());
    EXPECT_FALSE(stored[2].isHandled());

    // A later statement that overlaps the first adds only its new rows.
    const auto overlapping =
        db.importBankTransactions(bytes("Bokföringsdag;Beskrivning;Belopp;Saldo\n"
                                        "2025-03-02;Swish Kund AB;1250,00;11125,00\n"
                                        "2025-03-04;Hyra;-5000,00;6125,00\n"),
                                  1930,
                                  std::nullopt);
    EXPECT_EQ(overlapping, (BankStatementImport{1, 1, ""}));
    EXPECT_EQ(lastAudit().summary, "Importerade 1 banktransaktioner");
}

// An interrupted download stores no cut value, and the whole file imported afterwards adds each
// row once: its last row when that was left out, nothing that was stored already.
TEST_F(BankTest, AReimportAfterACutAddsNothingTwice)
{
    const std::string balanceLast = "Bokföringsdag;Text;Belopp;Saldo\n"
                                    "2025-06-16;Lön juni;25000,00;10000,00\n"
                                    "2025-06-17;Överföring från spar;-10,00;9990,00\n"
                                    "2025-06-18;Kortköp Åhléns;-1234,56;8755,44\n"
                                    "2025-06-19;Ränta;378,73;9134,17";
    const std::string textLast = "Datum;Belopp;Text\n"
                                 "2025-06-16;25000,00;Lön juni\n"
                                 "2025-06-17;-10,00;Kortköp Åhléns\n"
                                 "2025-06-19;378,73;Överföring Malmö";

    const struct
    {
        const char* name;
        const std::string& whole;
        std::size_t cut; // bytes taken from the end
        std::int64_t storedFirst;
    } cases[] = {
        {"inside the last balance", balanceLast, 1, 3},
        {"inside the last balance, before its decimals", balanceLast, 3, 3},
        {"after the last delimiter", balanceLast, 7, 3},
        {"inside the last amount", balanceLast, 9, 3},
        {"inside the last text's last character", textLast, 1, 2},
        {"inside the last text's first character",
         textLast,
         std::string("\x96verföring Malmö").size(),
         2},
        {"nothing cut", balanceLast, 0, 4},
    };

    int account = 1910;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++account;
        const std::string cut = c.whole.substr(0, c.whole.size() - c.cut);
        const auto first = db.importBankTransactions(bytes(cut), account, std::nullopt);
        EXPECT_EQ(first.added, c.storedFirst);
        const std::string ended = c.whole + "\n";
        const auto again = db.importBankTransactions(bytes(ended), account, std::nullopt);
        const auto wholeRows =
            BankStatementParser::parse(ended, *BankStatementParser::detectLayout(ended)).rows;
        EXPECT_EQ(again.added + again.duplicates, static_cast<std::int64_t>(wholeRows.size()));
        EXPECT_EQ(again.added, static_cast<std::int64_t>(wholeRows.size()) - c.storedFirst);
        std::vector<BankStatementParser::Row> stored;
        for (const auto& t : transactions())
            if (t.account == account)
                stored.insert(stored.begin(), {t.date, t.text, t.amount, t.balance});
        EXPECT_EQ(stored, wholeRows) << "every row once, as the whole file has it";
    }

    // The banks' files of the fixtures, cut at several points from their end.
    account = 1950;
    for (const char* file : {"bank/utf8-bom-semicolon.csv",
                             "bank/windows1252-tab.txt",
                             "bank/three-decimals-comma.csv"}) {
        const std::string whole = testing::readFile(testing::testDataPath(file));
        const std::string text = BankStatementParser::decode(whole);
        const auto wholeRows =
            BankStatementParser::parse(text, *BankStatementParser::detectLayout(text)).rows;
        for (const std::size_t cut : {1, 2, 4, 7, 11, 16, 22, 29, 37, 46}) {
            SCOPED_TRACE(std::string(file) + " less " + std::to_string(cut) + " bytes");
            ++account;
            try {
                db.importBankTransactions(
                    bytes(whole.substr(0, whole.size() - cut)), account, std::nullopt);
            } catch (const BankStatementError&) {
            }
            db.importBankTransactions(bytes(whole), account, std::nullopt);
            std::vector<BankStatementParser::Row> stored;
            for (const auto& t : transactions())
                if (t.account == account)
                    stored.push_back({t.date, t.text, t.amount, t.balance});
            // Each row as often as the whole file has it, in whatever order the screen lists them.
            EXPECT_EQ(stored.size(), wholeRows.size());
            for (const auto& row : wholeRows)
                EXPECT_EQ(std::ranges::count(stored, row), std::ranges::count(wholeRows, row));
        }
    }
}

// A text stored as another code page garbled it ("Ã–verfÃ¶ring" for "Överföring") is the same
// statement row when the file comes again read right: the duplicate rule reads no letter beyond
// ASCII, while two identical rows of one file stay two.
TEST_F(BankTest, DuplicatesDoNotDependOnHowATextWasDecoded)
{
    const std::string garbled = "Datum;Text;Belopp;Saldo\n"
                                "2025-06-17;\u00C3\u2013verf\u00C3\u00B6ring;-10,00;9990,00\n"
                                "2025-06-18;K\u00C3\u00B6p;-5,00;9985,00\n";
    const std::string right = "Datum;Text;Belopp;Saldo\n"
                              "2025-06-17;Överföring;-10,00;9990,00\n"
                              "2025-06-18;Köp;-5,00;9985,00\n"
                              "2025-06-18;Köp;-5,00;9985,00\n";
    EXPECT_EQ(db.importBankTransactions(bytes(garbled), 1930, std::nullopt).added, 2);
    const auto again = db.importBankTransactions(bytes(right), 1930, std::nullopt);
    EXPECT_EQ(again.added, 1) << "the second Köp of the file is a row of its own";
    EXPECT_EQ(again.duplicates, 2);
    EXPECT_EQ(transactions().size(), 3u);
    EXPECT_EQ(db.importBankTransactions(bytes(right), 1930, std::nullopt).added, 0);
}

// Without a balance chain, a last row the file may end inside is stored only when the user takes
// it; the whole file later adds it no second time.
TEST_F(BankTest, AnUnconfirmedLastRowIsStoredOnlyWhenTaken)
{
    const std::string file = "Datum;Text;Belopp\n2025-06-17;Kaffe;-10,00\n2025-06-18;Ränta;37";
    const auto left = db.importBankTransactions(bytes(file), 1930, std::nullopt);
    EXPECT_EQ(left.added, 1);
    EXPECT_EQ(left.skippedNotice,
              "Filen slutar utan radslut i rad 3, så radens sista fält kan vara avklippt. Raden "
              "lästes inte in; jämför den med kontoutdraget i banken och ta med den om den "
              "stämmer.");
    const auto taken = db.importBankTransactions(bytes(file), 1930, std::nullopt, true);
    EXPECT_EQ(taken, (BankStatementImport{1, 1, ""}));
    EXPECT_EQ(transaction("Ränta").amount, Money{3700});
    EXPECT_EQ(db.importBankTransactions(bytes(std::string(file) + "\n"), 1930, std::nullopt).added,
              0);
}

TEST_F(BankTest, UnreadableLinesAreReportedAndTheRestImported)
{
    const auto result = db.importBankTransactions(bytes("Datum;Text;Belopp\n"
                                                        "2025-03-01;Hyra;-5000,00\n"
                                                        "igår;Fika;-50,00\n"
                                                        "2025-03-03;Lön;abc\n"
                                                        "2025-03-04;Ränta;1,25\n"),
                                                  1930,
                                                  std::nullopt);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.duplicates, 0);
    EXPECT_EQ(result.skippedNotice, "2 rader kunde inte läsas och hoppades över (rad 3 och 4).");
    EXPECT_EQ(transactions().size(), 2u);
}

TEST_F(BankTest, FilesThatCannotBeReadAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        std::string_view file;
        std::string message;
    };

    const Case cases[] = {
        {"no header",
         "Hej\nDetta är inget kontoutdrag\n",
         "Hittade ingen rubrikrad med datum och belopp. Exportera kontoutdraget som CSV från "
         "internetbanken."},
        {"empty",
         "",
         "Hittade ingen rubrikrad med datum och belopp. Exportera kontoutdraget som "
         "CSV från internetbanken."},
        {"header only",
         "Datum;Text;Belopp\n",
         "Filen innehåller inga transaktioner efter rubrikraden."},
        {"no readable row",
         "Datum;Text;Belopp\nigår;Fika;-50,00\n",
         "Ingen rad i filen kunde läsas: datum eller belopp saknas eller har en okänd form (rad "
         "2)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { db.importBankTransactions(bytes(c.file), 1930, std::nullopt); }),
                  c.message);
        EXPECT_TRUE(transactions().empty());
    }
    EXPECT_THAT([&] { db.importBankTransactions(bytes("a;b\n1;2\n"), 1930, std::nullopt); },
                ThrowsCase<BankImportError>(BankImportError::UnknownFormat{}));
}

TEST_F(BankTest, TheUsersLayoutIsUsedInPlaceOfTheDetectedOne)
{
    const std::string_view file = "Datum;Meddelande;Mottagare;Belopp\n"
                                  "2025-03-01;Faktura 4711;Elbolaget AB;-625,00\n";
    auto layout = BankStatementParser::detectLayout(BankStatementParser::decode(file)).value();
    EXPECT_EQ(layout.textColumn, 2u);
    layout.textColumn = 1;
    db.importBankTransactions(bytes(file), 1940, layout);
    const auto stored = transactions().at(0);
    EXPECT_EQ(stored.text, "Faktura 4711");
    EXPECT_EQ(stored.account, 1940);
}

TEST_F(BankTest, BookingLinksTheTransactionToItsVoucher)
{
    const auto purchase = importedPurchase();
    const auto audits = auditCount();
    const Voucher voucher = db.postBankTransaction(bankFee(), purchase.id, std::nullopt);
    EXPECT_EQ(reread(purchase).voucherId, voucher.id);
    EXPECT_EQ(auditCount(), audits + 1);
    EXPECT_EQ(lastAudit().kind, AuditKind::voucherPosted);

    EXPECT_THAT([&] { db.postBankTransaction(bankFee(), purchase.id, std::nullopt); },
                ThrowsCase<BookkeepingError>(BookkeepingError::AlreadyBooked{"Banktransaktionen"}));
    EXPECT_EQ(refusal([&] { db.link(purchase.id, voucher.id); }),
              "Banktransaktionen är redan bokförda för året.");
    EXPECT_EQ(refusal([&] { db.postBankTransaction(bankFee(), Uuid::random(), std::nullopt); }),
              "Hittades inte.");
    EXPECT_EQ(vouchers().size(), 1u);
}

TEST_F(BankTest, AFailingBookingLeavesTheTransactionUnhandled)
{
    const auto purchase = importedPurchase();
    EXPECT_EQ(
        refusal([&] { db.postBankTransaction(bankFee(Money{12000}), purchase.id, std::nullopt); }),
        "Debet och kredit går inte jämnt ut (diff -5.00 kr).");
    EXPECT_FALSE(reread(purchase).isHandled());
    EXPECT_TRUE(vouchers().empty());
    db.postBankTransaction(bankFee(), purchase.id, std::nullopt);
    EXPECT_TRUE(reread(purchase).isHandled());
}

TEST_F(BankTest, BookingWithASupplierBillPaysTheBill)
{
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Kortföretaget";
    bill.invoiceDate = day("2025-02-20");
    bill.dueDate = day("2025-03-01");
    bill.amount = Money{12500};
    bill.createdAt = clock.now();
    db.save(bill);
    const auto purchase = importedPurchase();
    ASSERT_EQ(db.observeBank().current().suggestions(purchase).at(0).supplierBill()->id, bill.id);

    const Voucher voucher = db.postBankTransaction(
        voucherDetail(day("2025-03-01"), {{2440, Money{12500}}, {1930, Money{-12500}}}),
        purchase.id,
        bill.id);
    EXPECT_EQ(reread(purchase).voucherId, voucher.id);
    EXPECT_EQ(db.observeSupplierBills().current().at(0).paidVoucherId, voucher.id);

    // A bill already paid refuses a second transaction, which stays unhandled.
    const auto rent = db.importBankTransactions(
        bytes("Datum;Text;Belopp\n2025-03-05;Kortföretaget;-125,00\n"), 1930, std::nullopt);
    ASSERT_EQ(rent.added, 1);
    const auto second = transaction("Kortföretaget");
    EXPECT_EQ(
        refusal([&] {
            db.postBankTransaction(
                voucherDetail(day("2025-03-05"), {{2440, Money{12500}}, {1930, Money{-12500}}}),
                second.id,
                bill.id);
        }),
        "Betalningen av fakturan är redan bokförda för året.");
    EXPECT_FALSE(reread(second).isHandled());
}

TEST_F(BankTest, ACustomerPaymentFromTheStatementPaysTheInvoice)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    db.importBankTransactions(bytes(statement), 1930, std::nullopt);
    const auto transactionsNow = transactions();
    const auto& swish = transactionsNow.at(0);

    const Voucher voucher = db.registerPayment(invoice.id, swish.id);
    EXPECT_EQ(voucher.date, day("2025-03-02"));
    EXPECT_EQ(voucher.text, "Inbetalning faktura 1001");
    EXPECT_EQ(linesOf(voucher.id),
              (std::vector<std::pair<std::int64_t, Money>>{
                  {1930, Money{125000}}, {3001, Money{-100000}}, {2611, Money{-25000}}}));
    EXPECT_EQ(reread(swish).voucherId, voucher.id);
    EXPECT_EQ(db.invoiceSummary(invoice.id)->balance.remaining(), Money::zero);

    // The equal second row would pay more than is open: refused, the row stays to be handled.
    const auto& twin = transactionsNow.at(1);
    EXPECT_THAT([&] { db.registerPayment(invoice.id, twin.id); },
                ThrowsCase<InvoiceError>(InvoiceError::PaymentExceedsBalance{}));
    EXPECT_FALSE(reread(twin).isHandled());
    EXPECT_EQ(refusal([&] { db.registerPayment(invoice.id, swish.id); }),
              "Banktransaktionen är redan bokförda för året.");
    EXPECT_EQ(vouchers().size(), 1u);
}

TEST_F(BankTest, LinkingAndUnlinkingAreLogged)
{
    const auto purchase = importedPurchase();
    const Voucher posted = db.post(bankFee());

    db.link(purchase.id, posted.id);
    EXPECT_EQ(reread(purchase).voucherId, posted.id);
    AuditEvent event = lastAudit();
    EXPECT_EQ(event.kind, AuditKind::imported);
    EXPECT_EQ(event.summary, "Kopplade banktransaktionen 2025-03-01 Kortköp -125.00 till A1");
    EXPECT_EQ(event.entityId, purchase.id.text());
    EXPECT_FALSE(db.observeBank().current().linkedVoucherIds().empty());

    db.link(purchase.id, std::nullopt);
    EXPECT_FALSE(reread(purchase).isHandled());
    EXPECT_EQ(lastAudit().summary, "Kopplade loss banktransaktionen 2025-03-01 Kortköp -125.00");
    // Unlinking a transaction without a link still writes and logs.
    const auto audits = auditCount();
    db.link(purchase.id, std::nullopt);
    EXPECT_EQ(auditCount(), audits + 1);

    // A draft has no reference yet.
    const VoucherDetail draft = bankFee();
    db.saveDraft(draft);
    db.link(purchase.id, draft.id());
    EXPECT_EQ(lastAudit().summary, "Kopplade banktransaktionen 2025-03-01 Kortköp -125.00 till ");
    // Deleting the draft clears the link.
    db.deleteDraft(draft.id());
    EXPECT_FALSE(reread(purchase).isHandled());

    // No such voucher: the database's reference check refuses, nothing changes.
    const auto before = auditCount();
    EXPECT_THAT(refusal([&] { db.link(purchase.id, Uuid::random()); }),
                ::testing::HasSubstr("FOREIGN KEY constraint failed"));
    EXPECT_FALSE(reread(purchase).isHandled());
    EXPECT_EQ(auditCount(), before);
    EXPECT_EQ(refusal([&] { db.link(Uuid::random(), std::nullopt); }), "Hittades inte.");
    EXPECT_EQ(refusal([&] { db.link(Uuid::random(), posted.id); }), "Hittades inte.");
}

TEST_F(BankTest, IgnoringAndRestoring)
{
    const auto purchase = importedPurchase();
    const auto audits = auditCount();
    db.setIgnored(true, Uuid::random());
    EXPECT_EQ(auditCount(), audits);

    db.setIgnored(true, purchase.id);
    EXPECT_TRUE(reread(purchase).isIgnored);
    EXPECT_EQ(lastAudit().summary, "Ignorerade banktransaktionen 2025-03-01 Kortköp -125.00");
    EXPECT_EQ(refusal([&] { db.postBankTransaction(bankFee(), purchase.id, std::nullopt); }),
              "Banktransaktionen är redan bokförda för året.");

    db.setIgnored(false, purchase.id);
    EXPECT_EQ(lastAudit().summary, "Återställde banktransaktionen 2025-03-01 Kortköp -125.00");
    const Voucher voucher = db.postBankTransaction(bankFee(), purchase.id, std::nullopt);

    // A linked transaction can be ignored as well; it keeps its link.
    db.setIgnored(true, purchase.id);
    const auto ignored = reread(purchase);
    EXPECT_TRUE(ignored.isIgnored);
    EXPECT_EQ(ignored.voucherId, voucher.id);
    EXPECT_TRUE(db.observeBank().current().linkedVoucherIds().contains(voucher.id));
}

} // namespace
} // namespace varnolt
