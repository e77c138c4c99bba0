#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "core/formats/BankStatementFingerprints.h"
#include "core/formats/BankStatementParser.h"
#include "core/foundation/Text.h"
#include "core/invoicing/InvoiceError.h"
#include "database/AppDatabase.h"
#include "database/BankImport.h"
#include "database/InvoicingFixture.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BankTables.h"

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

    // The account's rows in the order they were stored.
    std::vector<BankTransaction> accountRows(int account)
    {
        return AppDatabaseAccess::writer(db).read([&](sqlite::Connection& connection) {
            return fetchAll<BankTransaction>(
                connection,
                "SELECT * FROM bankTransaction WHERE account = ? ORDER BY rowid",
                account);
        });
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

    // The banks' files of the fixtures, cut at several points from their end, the last row the
    // cut leaves offered taken or not.
    account = 1950;
    for (const char* file : {"bank/utf8-bom-semicolon.csv",
                             "bank/windows1252-tab.txt",
                             "bank/three-decimals-comma.csv",
                             "bank/ica-newest-first.csv"}) {
        const std::string whole = testing::readFile(testing::testDataPath(file));
        const std::string text = BankStatementParser::decode(whole);
        const auto wholeRows =
            BankStatementParser::parse(text, *BankStatementParser::detectLayout(text)).rows;
        for (const std::size_t cut : {1, 2, 4, 7, 11, 16, 22, 29, 37, 46, 59, 71, 88, 102}) {
            for (const bool takes : {false, true}) {
                SCOPED_TRACE(std::string(file) + " less " + std::to_string(cut) + " bytes"
                             + (takes ? ", last row taken" : ""));
                ++account;
                try {
                    db.importBankTransactions(
                        bytes(whole.substr(0, whole.size() - cut)), account, std::nullopt, takes);
                } catch (const BankStatementError&) {
                }
                db.importBankTransactions(bytes(whole), account, std::nullopt);
                std::vector<BankStatementParser::Row> stored;
                for (const auto& t : transactions())
                    if (t.account == account)
                        stored.push_back({t.date, t.text, t.amount, t.balance});
                // Each row as often as the whole file has it, in whatever order the screen lists
                // them.
                EXPECT_EQ(stored.size(), wholeRows.size());
                for (const auto& row : wholeRows)
                    EXPECT_EQ(std::ranges::count(stored, row), std::ranges::count(wholeRows, row));
            }
        }
    }
}

// The ICA export cut inside the balance of its second row ("2 644,89" to "2 644"): the row before
// refutes that balance whichever way the file runs, so the row is left out and named, never
// offered, and the whole file afterwards adds each row once.
TEST_F(BankTest, ABalanceTheRowBeforeRefutesIsNeverStored)
{
    const std::string whole = testing::readFile(testing::testDataPath("bank/ica-newest-first.csv"));
    const std::string cut = whole.substr(0, whole.find("2 644,89") + std::string("2 644").size());
    for (const bool takes : {false, true}) {
        SCOPED_TRACE(takes ? "taken" : "not taken");
        const int account = takes ? 1931 : 1930;
        EXPECT_EQ(db.importBankTransactions(bytes(cut), account, std::nullopt, takes),
                  (BankStatementImport{1,
                                       0,
                                       "1 rad kunde inte läsas och hoppades över (rad 3). Filen "
                                       "slutar mitt i rad 3, som inte lästes in. Hämta filen från "
                                       "banken igen om raden behövs."}));
        EXPECT_EQ(db.importBankTransactions(bytes(whole), account, std::nullopt),
                  (BankStatementImport{4, 1, ""}));
        std::int64_t transfers = 0;
        for (const auto& t : transactions())
            transfers += t.account == account && t.amount == Money{-200000} ? 1 : 0;
        EXPECT_EQ(transfers, 1) << "the -2 000,00 transfer once";
    }
}

// The re-import rule reads every letter of the texts as decoded: on one day, with one amount and
// no balance (card rows), Åberg and Öberg are two payments, whichever the later file lists first,
// while spacing and case that another export writes differently make no new row.
TEST_F(BankTest, ReimportsTellTextsApartByEveryLetter)
{
    const std::string nordea =
        "Bokföringsdag;Belopp;Avsändare;Mottagare;Namn;Rubrik;Saldo;Valuta\n";
    const auto stored =
        db.importBankTransactions(bytes(nordea
                                        + "2025/06/18;-200,00;;;;Swish Björn Öberg;;SEK\n"
                                          "2025/06/17;-89,00;;;;Kortköp ICA;;SEK\n"),
                                  1930,
                                  std::nullopt);
    EXPECT_EQ(stored.added, 2);
    const auto later =
        db.importBankTransactions(bytes(nordea
                                        + "2025/06/18;-200,00;;;;Swish Björn Åberg;;SEK\n"
                                          "2025/06/18;-200,00;;;;Swish Björn Öberg;;SEK\n"
                                          "2025/06/18;-200,00;;;;Swish Björn Öberg;;SEK\n"
                                          "2025/06/17;-89,00;;;;KORTKÖP  ICA;;SEK\n"),
                                  1930,
                                  std::nullopt);
    EXPECT_EQ(later, (BankStatementImport{2, 2, ""}))
        << "Åberg and the second Öberg are new, the other two stored";
    EXPECT_EQ(transaction("Swish Björn Åberg").amount, Money{-20000});
    EXPECT_EQ(transactions().size(), 4u);
    EXPECT_EQ(db.importBankTransactions(bytes(nordea
                                              + "2025/06/18;-200,00;;;;Swish Björn Öberg;;SEK\n"
                                                "2025/06/18;-200,00;;;;Swish Björn Åberg;;SEK\n"),
                                        1930,
                                        std::nullopt),
              (BankStatementImport{0, 2, ""}));
}

// Statements of one account in the banks' layouts, for the property below.
namespace statements {

enum class Layout {
    nordea,              // newest first by habit, card rows without a balance
    nordeaNoSaldo,       // the same without any balance
    ica,                 // amounts and balances with grouping and unit, balance last
    fourColumns,         // text last
    amountLast,          // no balance, the amount last
    balanceBeforeAmount, // the amount last after the balance
};
constexpr int layouts = 6;

struct Entry
{
    BankStatementParser::Row row;
    bool showsBalance = true;
};

std::string twoDecimals(Money amount, bool grouped)
{
    const std::int64_t ore = amount.ore < 0 ? -amount.ore : amount.ore;
    std::string kronor = std::to_string(ore / 100);
    if (grouped) {
        for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(kronor.size()) - 3; at > 0; at -= 3)
            kronor.insert(static_cast<std::size_t>(at), " ");
    }
    const std::int64_t cents = ore % 100;
    return (amount.ore < 0 ? "-" : "") + kronor + "," + (cents < 10 ? "0" : "")
           + std::to_string(cents);
}

// UTF-8 to Windows-1252 for the letters the generator writes.
std::string windows1252(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = text::nextCodePoint(text, at);
        out += static_cast<char>(static_cast<unsigned char>(c < 0x100 ? c : '?'));
    }
    return out;
}

std::string
file(Layout layout, const std::vector<Entry>& entries, bool newestFirst, bool inWindows1252 = false)
{
    std::string out;
    switch (layout) {
    case Layout::nordea:
    case Layout::nordeaNoSaldo:
        out = "\xEF\xBB\xBF"
              "Bokföringsdag;Belopp;Avsändare;Mottagare;Namn;Rubrik;Saldo;Valuta\n";
        break;
    case Layout::ica:
        out = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n";
        break;
    case Layout::fourColumns:
        out = "Datum;Belopp;Saldo;Text\r\n";
        break;
    case Layout::amountLast:
        out = "Datum;Text;Belopp\n";
        break;
    case Layout::balanceBeforeAmount:
        out = "Datum;Text;Saldo;Belopp\n";
        break;
    }
    std::vector<Entry> ordered = entries;
    if (newestFirst)
        std::ranges::reverse(ordered);
    for (const auto& e : ordered) {
        const auto& r = e.row;
        const std::string balance =
            e.showsBalance && r.balance ? twoDecimals(*r.balance, false) : "";
        switch (layout) {
        case Layout::nordea:
        case Layout::nordeaNoSaldo: {
            std::string date = r.date.description();
            std::ranges::replace(date, '-', '/');
            out += date + ";" + twoDecimals(r.amount, false) + ";;;;" + r.text + ";" + balance
                   + ";SEK\n";
            break;
        }
        case Layout::ica:
            out += r.date.description() + ";" + r.text + ";Korttransaktion;Övrigt;"
                   + twoDecimals(r.amount, true) + " kr;" + twoDecimals(*r.balance, true) + " kr\n";
            break;
        case Layout::fourColumns:
            out += r.date.description() + ";" + twoDecimals(r.amount, false) + ";" + balance + ";"
                   + r.text + "\r\n";
            break;
        case Layout::amountLast:
            out += r.date.description() + ";" + r.text + ";" + twoDecimals(r.amount, false) + "\n";
            break;
        case Layout::balanceBeforeAmount:
            out += r.date.description() + ";" + r.text + ";" + balance + ";"
                   + twoDecimals(r.amount, false) + "\n";
            break;
        }
    }
    return inWindows1252 ? windows1252(out) : out;
}

// An account's rows, oldest first: few days (or one), few amounts and texts one letter apart, and
// now and then a row repeated as a second payment, or a look-alike: a payment that day with the
// same text whose amount begins with the same digits (-200,00 and -2 000,00).
std::vector<Entry> history(Layout layout, bool oneDay, std::mt19937& random)
{
    static const std::array<const char*, 7> texts{"Swish Björn Åberg",
                                                  "Swish Björn Öberg",
                                                  "Swish Björn Äberg",
                                                  "Kortköp ICA Kvantum",
                                                  "Kortköp ICA Kvantim",
                                                  "Överföring",
                                                  "Lön"};
    static const std::array<std::int64_t, 5> amounts{-20000, -200000, 250000, -8900, 37873};
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const bool balances = layout != Layout::nordeaNoSaldo && layout != Layout::amountLast;
    std::vector<Entry> entries;
    Money balance{1000000};
    int dayOfMonth = 10;
    const std::size_t count = 6 + pick(9);
    while (entries.size() < count) {
        if (!entries.empty() && pick(5) == 0) {
            entries.push_back(entries.back()); // the same payment twice
        } else if (!entries.empty() && pick(3) == 0) {
            entries.push_back(entries.back());
            auto& amount = entries.back().row.amount;
            amount = Money{amount.ore % 100 == 0 && (amount.ore / 100) % 10 == 0 ? amount.ore / 10
                                                                                 : amount.ore * 10};
        } else {
            dayOfMonth += static_cast<int>(!oneDay && pick(3) == 0);
            entries.push_back(Entry{.row = {.date = *Day::fromYmd(2025, 6, dayOfMonth),
                                            .text = texts[pick(texts.size())],
                                            .amount = Money{amounts[pick(amounts.size())]},
                                            .balance = std::nullopt}});
            entries.back().showsBalance = balances && (layout != Layout::nordea || pick(3) != 0);
        }
        balance = balance + entries.back().row.amount;
        if (balances)
            entries.back().row.balance = balance;
    }
    for (auto& e : entries)
        if (!e.showsBalance)
            e.row.balance.reset();
    return entries;
}

// A row as the import's notices show it: "2025-06-18 Ränta 378,73 kr, saldo 1 644,00 kr".
std::string shown(const BankStatementParser::Row& row)
{
    return row.date.description() + " " + row.text + " " + row.amount.formattedAmount() + " kr"
           + (row.balance ? ", saldo " + row.balance->formattedAmount() + " kr" : "");
}

} // namespace statements

// However overlapping statement windows arrive (in either order, newest or oldest first, all on
// one day or not, the whole file before or after them, cut at any byte, a cut last row taken or
// not, rows booked or ignored between the imports), importing them and then the whole files
// stores each row of the account once, with the bank's values: never one left out, never one
// twice, and a row stored whole never changes. Identical rows are two payments as the fingerprints
// count them, that is as often as one file lists them. A row the user took from a cut file becomes
// the one row of a later file it may be; it stays where two rows of other values fit it, or where
// a voucher holds its cut day or amount, and the user is told so, with what to do, and never to
// book a value that is not the bank's.
TEST_F(BankTest, OverlappingCutStatementsStoreEveryRowOnce)
{
    using statements::Layout;
    using Row = BankStatementParser::Row;
    const auto isTaken = [](const BankTransaction& t) {
        return BankStatementParser::takenCell(t).has_value();
    };
    const auto rowOf = [](const BankTransaction& t) {
        return Row{t.date, t.text, t.amount, t.balance};
    };
    // The account's rows read whole or completed by the bank's row; and those still taken.
    const auto storedRows = [&](int account, bool taken) {
        std::vector<Row> rows;
        for (const auto& t : accountRows(account))
            if (isTaken(t) == taken)
                rows.push_back(rowOf(t));
        return rows;
    };
    const auto readable = [](const std::string& file) {
        const std::string text = BankStatementParser::decode(file);
        const auto layout = BankStatementParser::detectLayout(text);
        return layout ? BankStatementParser::parse(text, *layout).rows : std::vector<Row>{};
    };
    // The notices about taken rows, one each.
    const auto aboutTakenRows = [](const std::string& notices) {
        const std::string start = "Den avklippta raden ";
        std::vector<std::string> pieces;
        for (auto at = notices.find(start); at != std::string::npos;) {
            const auto next = notices.find(start, at + 1);
            pieces.push_back(notices.substr(at, next - at));
            at = next;
        }
        return pieces;
    };

    constexpr int cases = 60;
    std::size_t completed = 0;
    std::size_t named = 0;
    std::size_t keptForTheirVoucher = 0;
    for (int n = 0; n < cases; ++n) {
        std::mt19937 random(20250618 + static_cast<unsigned>(n));
        const auto pick = [&](std::size_t k) {
            return std::uniform_int_distribution<std::size_t>(0, k - 1)(random);
        };
        const auto layout = static_cast<Layout>(n % statements::layouts);
        const int account = 1000 + n;
        const bool takesCutRows = layout == Layout::amountLast || pick(2) == 0;
        const bool books = takesCutRows && pick(2) == 0;
        const bool inWindows1252 = layout == Layout::fourColumns && pick(2) == 0;
        const bool oneDay = pick(4) == 0;
        const bool wholeFirst = pick(3) == 0;
        const auto entries = statements::history(layout, oneDay, random);
        std::vector<Row> whole;
        std::set<std::string> bankShows;
        for (const auto& e : entries) {
            whole.push_back(e.row);
            bankShows.insert(statements::shown(e.row));
        }
        SCOPED_TRACE("case " + std::to_string(n) + ", full file:\n"
                     + statements::file(layout, entries, false));

        // Two or three windows that overlap and together cover the history.
        std::vector<std::string> windows;
        const std::size_t count = 2 + pick(2);
        for (std::size_t w = 0; w < count; ++w) {
            const std::size_t from = w == 0 ? 0 : pick(entries.size());
            const std::size_t to =
                w + 1 == count ? entries.size() : from + 1 + pick(entries.size() - from);
            windows.push_back(statements::file(
                layout,
                std::vector<statements::Entry>(entries.begin() + static_cast<std::ptrdiff_t>(from),
                                               entries.begin() + static_cast<std::ptrdiff_t>(to)),
                pick(2) == 0,
                inWindows1252));
        }
        std::vector<std::string> imports;
        if (wholeFirst)
            imports.push_back(statements::file(layout, entries, pick(2) == 0, inWindows1252));
        // Cut at any byte, or, more often, within the last bytes of a row: inside its last cell.
        for (const auto& w : windows) {
            std::vector<std::size_t> rowEnds;
            for (std::size_t at = w.find('\n'); at != std::string::npos; at = w.find('\n', at + 1))
                if (at > w.find('\n'))
                    rowEnds.push_back(at > 0 && w[at - 1] == '\r' ? at - 1 : at);
            const std::size_t end = pick(4) == 0 || rowEnds.empty()
                                        ? pick(w.size() + 1)
                                        : rowEnds[pick(rowEnds.size())] - pick(9);
            imports.push_back(w.substr(0, end));
        }
        std::shuffle(imports.begin() + (wholeFirst ? 1 : 0), imports.end(), random);
        for (const auto& w : windows)
            imports.push_back(w);
        imports.push_back(statements::file(layout, entries, pick(2) == 0, inWindows1252));

        std::string notices;
        std::map<Uuid, Row> storedWhole;
        for (const auto& file : imports) {
            SCOPED_TRACE("importing:\n" + file);
            clock.advance(std::chrono::seconds(1));
            std::string notice;
            try {
                notice = db.importBankTransactions(bytes(file), account, std::nullopt, takesCutRows)
                             .skippedNotice;
            } catch (const BankImportError&) {
                continue;
            } catch (const BankStatementError&) {
                continue;
            }
            notices += notice;
            const auto rows = accountRows(account);
            const auto stored = storedRows(account, false);
            for (const auto& row : stored)
                EXPECT_LE(std::ranges::count(stored, row), std::ranges::count(whole, row))
                    << "twice, or not the bank's: " << statements::shown(row);
            for (const auto& row : readable(file)) {
                const auto bank = BankStatementParser::transactions({row}, account, Instant{});
                EXPECT_TRUE(std::ranges::count(stored, row) >= 1
                            || std::ranges::any_of(rows,
                                                   [&](const BankTransaction& t) {
                                                       return t.voucherId
                                                              && BankStatementParser::mayBeCutFrom(
                                                                  t, bank.front());
                                                   }))
                    << "left out: " << statements::shown(row);
            }
            for (const auto& [id, row] : storedWhole) {
                const auto now = std::ranges::find(rows, id, &BankTransaction::id);
                ASSERT_NE(now, rows.end());
                EXPECT_EQ(statements::shown(rowOf(*now)), statements::shown(row))
                    << "a row stored whole changed";
            }
            for (const auto& t : rows)
                if (!isTaken(t))
                    storedWhole.emplace(t.id, rowOf(t));
            for (const auto& piece : aboutTakenRows(notice)) {
                EXPECT_TRUE(piece.find("bokförd") != std::string::npos
                            || piece.find("ignorerad") != std::string::npos)
                    << "booked or not? " << piece;
                const std::string has = "men banken har ";
                if (const auto at = piece.find(has); at != std::string::npos) {
                    const auto end = piece.find(". ", at);
                    EXPECT_TRUE(
                        bankShows.contains(piece.substr(at + has.size(), end - at - has.size())))
                        << "not the bank's row: " << piece;
                }
            }
            // Now and then the user books or ignores a row not handled yet, most often one taken.
            if (books) {
                std::vector<BankTransaction> open;
                std::vector<BankTransaction> openTaken;
                for (const auto& t : rows)
                    if (!t.isHandled() && t.amount != Money::zero)
                        (isTaken(t) ? openTaken : open).push_back(t);
                if (!openTaken.empty() && pick(4) != 0)
                    open = openTaken;
                else
                    open.insert(open.end(), openTaken.begin(), openTaken.end());
                if (!open.empty()) {
                    const auto& t = open[pick(open.size())];
                    if (pick(4) == 0)
                        db.setIgnored(true, t.id);
                    else
                        db.postBankTransaction(
                            voucherDetail(t.date, {{1930, t.amount}, {6570, -t.amount}}),
                            t.id,
                            std::nullopt);
                }
            }
        }
        const auto stored = storedRows(account, false);
        for (const auto& row : whole)
            EXPECT_LE(std::ranges::count(stored, row), std::ranges::count(whole, row))
                << statements::shown(row);
        // A voucher holds the day and amount of the row it is linked to, unless that row still
        // carries its cut mark.
        for (const auto& t : accountRows(account)) {
            if (!t.voucherId || isTaken(t))
                continue;
            const auto lines = linesOf(*t.voucherId);
            EXPECT_NE(std::ranges::find(lines, std::pair<std::int64_t, Money>{1930, t.amount}),
                      lines.end())
                << statements::shown(rowOf(t));
        }
        if (!takesCutRows) {
            EXPECT_TRUE(storedRows(account, true).empty());
            EXPECT_EQ(stored.size(), whole.size());
            continue;
        }
        std::size_t standIns = 0;
        for (const auto& t : accountRows(account)) {
            if (!isTaken(t))
                continue;
            // Still taken: a voucher holds its cut day or amount, or two rows of other values fit
            // it; and the user was told.
            const std::string about =
                "Den avklippta raden " + statements::shown(rowOf(t)) + " som togs med tidigare ";
            // What the last import that spoke of it said.
            const auto last = notices.rfind(about);
            if (t.voucherId && last != std::string::npos
                && std::string_view(notices).substr(last + about.size()).starts_with("är redan ")) {
                ++standIns;
                ++keptForTheirVoucher;
                continue;
            }
            std::set<std::string> fitting;
            for (const auto& bank : BankStatementParser::transactions(whole, account, t.importedAt))
                if (BankStatementParser::mayBeCutFrom(t, bank))
                    fitting.insert(BankStatementParser::sameRowKey(bank));
            EXPECT_GE(fitting.size(), 2u) << "left taken: " << t.fingerprint;
            EXPECT_NE(notices.find(about + "kan vara"), std::string::npos) << about << "\n"
                                                                           << notices;
            ++named;
        }
        EXPECT_EQ(stored.size() + standIns, whole.size());
        if (notices.find("har nu bankens värden") != std::string::npos)
            ++completed;
    }
    // The generator reaches every outcome.
    EXPECT_GT(completed, 0u);
    EXPECT_GT(named, 0u);
    EXPECT_GT(keptForTheirVoucher, 0u);
}

// A row taken from a cut file gets the bank's values from the one row of a later file it may be,
// with a history row, whichever way the file runs and whatever look-alike it lists that day.
// Where two rows of other values fit it, both are stored and the taken row is named. A row booked
// with a cut day or amount keeps them until the user has unlinked it; a cut balance or text is
// completed under its booking.
TEST_F(BankTest, ATakenCutRowGetsTheBanksValues)
{
    const auto take = [&](std::string_view file, int account) {
        EXPECT_EQ(db.importBankTransactions(bytes(file), account, std::nullopt, true).added, 2);
        for (const auto& t : transactions())
            if (t.account == account && BankStatementParser::takenCell(t))
                return t;
        ADD_FAILURE() << "nothing taken";
        return BankTransaction{};
    };
    const auto rowsOf = [&](int account) {
        std::vector<std::string> rows;
        for (const auto& t : transactions())
            if (t.account == account)
                rows.push_back(t.date.description() + " " + t.text + " " + t.amount.decimalString()
                               + (t.balance ? " " + t.balance->decimalString() : ""));
        std::ranges::sort(rows);
        return rows;
    };

    const std::string cut = "Datum;Text;Belopp\n2025-06-19;Lön;100,00\n2025-06-18;Ränta;37";
    const std::string lookAlikes[] = {
        "Datum;Text;Belopp\n2025-06-19;Lön;100,00\n2025-06-18;Kortköp;37,50\n"
        "2025-06-18;Ränta;378,73\n",
        "Datum;Text;Belopp\n2025-06-18;Ränta;378,73\n2025-06-18;Kortköp;37,50\n"
        "2025-06-19;Lön;100,00\n",
    };
    int account = 1910;
    for (const auto& whole : lookAlikes) {
        ++account;
        const auto taken = take(cut, account);
        EXPECT_EQ(db.importBankTransactions(bytes(whole), account, std::nullopt),
                  (BankStatementImport{1,
                                       2,
                                       "Den avklippta raden 2025-06-18 Ränta 37,00 kr som togs med "
                                       "tidigare har nu bankens värden: 2025-06-18 Ränta 378,73 "
                                       "kr. Den är inte bokförd än; bokför den som de andra "
                                       "raderna."}));
        const auto audits = fixture.auditLog();
        ASSERT_GE(audits.size(), 2u);
        const auto& completion = audits[audits.size() - 2];
        EXPECT_EQ(completion.summary,
                  "Kompletterade banktransaktionen 2025-06-18 Ränta 37.00 efter bankens hela rad: "
                  "2025-06-18 Ränta 378.73");
        EXPECT_EQ(completion.entityId, taken.id.text());
        EXPECT_EQ(audits.back().summary, "Importerade 1 banktransaktioner");
        EXPECT_EQ(reread(taken).amount, Money{37873});
        EXPECT_FALSE(BankStatementParser::takenCell(reread(taken)));
        EXPECT_EQ(rowsOf(account),
                  (std::vector<std::string>{"2025-06-18 Kortköp 37.50",
                                            "2025-06-18 Ränta 378.73",
                                            "2025-06-19 Lön 100.00"}));
        EXPECT_EQ(db.importBankTransactions(bytes(whole), account, std::nullopt),
                  (BankStatementImport{0, 3, ""}));
    }

    // Two payments that day with the text and digits of the cut row: either may be it. What the
    // user is to do depends on what the taken row is to the books; a voucher of its cut amount
    // is never left standing.
    const std::string either =
        "Datum;Text;Belopp\n2025-06-18;Ränta;378,73\n2025-06-18;Ränta;37,50\n";
    const std::string eitherNotice = "Den avklippta raden 2025-06-18 Ränta 37,00 kr som togs med "
                                     "tidigare kan vara vilken som helst av 2 rader (2025-06-18 "
                                     "Ränta 378,73 kr och 2025-06-18 Ränta 37,50 kr). Filens rader "
                                     "lästes in. ";
    enum class Handled { no, ignored, booked };
    for (const Handled handled : {Handled::no, Handled::ignored, Handled::booked}) {
        account = 1913 + static_cast<int>(handled);
        const auto ambiguous = take(cut, account);
        std::string advice = "Den tagna raden är inte bokförd: jämför med kontoutdraget i banken "
                             "och ignorera den om den finns bland dem.";
        if (handled == Handled::ignored) {
            db.setIgnored(true, ambiguous.id);
            advice = "Den tagna raden är redan ignorerad, så inget behöver göras med den.";
        }
        if (handled == Handled::booked) {
            const Voucher interest = db.postBankTransaction(
                voucherDetail(day("2025-06-18"), {{1930, Money{3700}}, {8310, Money{-3700}}}),
                ambiguous.id,
                std::nullopt);
            advice = "Den tagna raden är bokförd (" + interest.reference().value_or("")
                     + "). Jämför med kontoutdraget i banken: stämmer inte verifikationens datum "
                       "och belopp med bankens rad, rätta verifikationen; finns raden bland filens "
                       "rader, koppla bort den tagna raden, ignorera den och koppla verifikationen "
                       "till rätt rad.";
        }
        EXPECT_EQ(db.importBankTransactions(bytes(either), account, std::nullopt),
                  (BankStatementImport{2, 0, eitherNotice + advice}));
        EXPECT_EQ(reread(ambiguous).amount, Money{3700});
    }

    // ICA, the balance of the only row cut from 1 644,89 to 1 644, and a second card payment of
    // the same amount that day.
    const std::string ica = "Datum;Text;Typ;Budgetgrupp;Belopp;Saldo\n";
    const std::string icaCut = ica + "2025-06-18;ICA Kvantum;Korttransaktion;Mat;-100,00 kr;1 644";
    const std::string icaWhole =
        ica
        + "2025-06-18;ICA Kvantum;Korttransaktion;Mat;-100,00 kr;1 544,89 kr\n"
          "2025-06-18;ICA Kvantum;Korttransaktion;Mat;-100,00 kr;1 644,89 kr\n";
    for (const bool booked : {false, true}) {
        account = booked ? 1930 : 1920; // accounts of the chart, as a booking needs
        EXPECT_EQ(db.importBankTransactions(bytes(icaCut), account, std::nullopt, true).added, 1);
        BankTransaction taken;
        for (const auto& t : transactions())
            if (t.account == account)
                taken = t;
        std::optional<Uuid> voucher;
        if (booked)
            voucher = db.postBankTransaction(
                            voucherDetail(day("2025-06-18"),
                                          {{6570, Money{10000}}, {account, Money{-10000}}}),
                            taken.id,
                            std::nullopt)
                          .id;
        EXPECT_EQ(db.importBankTransactions(bytes(icaWhole), account, std::nullopt).added, 1);
        EXPECT_EQ(reread(taken).balance, Money{164489})
            << "a cut balance is completed booked or not";
        EXPECT_EQ(reread(taken).voucherId, voucher);
        EXPECT_EQ(rowsOf(account).size(), 2u);
    }

    // Booked with the cut amount: the row keeps it until the booking is put right and unlinked.
    account = 1940;
    const auto booked =
        take("Datum;Text;Belopp\n2025-06-19;Lön;100,00\n2025-06-18;Bankavgift;-37", account);
    const Voucher fee = db.postBankTransaction(
        voucherDetail(day("2025-06-18"), {{6570, Money{3700}}, {account, Money{-3700}}}),
        booked.id,
        std::nullopt);
    // Another cut file, taken too, shows more of the amount, but not the bank's whole value.
    EXPECT_EQ(
        db.importBankTransactions(
            bytes("Datum;Text;Belopp\n2025-06-19;Lön;100,00\n2025-06-18;Bankavgift;-378"),
            account,
            std::nullopt,
            true),
        (BankStatementImport{0,
                             2,
                             "Den avklippta raden 2025-06-18 Bankavgift \u221237,00 kr som togs "
                             "med tidigare är redan bokförd ("
                                 + fee.reference().value_or("")
                                 + "), men den här filen, som också slutar mitt i raden, visar att "
                                   "banken har ett annat belopp. Rätta verifikationen efter "
                                   "kontoutdraget i banken och koppla bort raden; nästa import av "
                                   "hela filen ger den då bankens värden."}));
    const std::string feeWhole =
        "Datum;Text;Belopp\n2025-06-19;Lön;100,00\n2025-06-18;Bankavgift;-378,73\n";
    for (int round = 0; round < 2; ++round) {
        const auto result = db.importBankTransactions(bytes(feeWhole), account, std::nullopt);
        EXPECT_EQ(result.added, 0);
        EXPECT_EQ(result.duplicates, 2);
        EXPECT_EQ(
            result.skippedNotice,
            "Den avklippta raden 2025-06-18 Bankavgift \u221237,00 kr som togs med tidigare är "
            "redan bokförd ("
                + fee.reference().value_or("")
                + "), men banken har 2025-06-18 Bankavgift \u2212378,73 kr. Rätta verifikationen "
                  "och koppla bort raden; nästa import av filen ger den då bankens värden.");
        EXPECT_EQ(reread(booked).amount, Money{-3700});
    }
    db.link(booked.id, std::nullopt);
    EXPECT_EQ(db.importBankTransactions(bytes(feeWhole), account, std::nullopt).added, 0);
    EXPECT_EQ(reread(booked).amount, Money{-37873});
    EXPECT_EQ(rowsOf(account),
              (std::vector<std::string>{"2025-06-18 Bankavgift -378.73", "2025-06-19 Lön 100.00"}));
}

// An export cut at every byte past its header (newest or oldest first, in the amount-last layouts,
// on one day or several), its last row taken. After the whole export, the cut copy changes no
// stored row, its values or its voucher, and adds none: "-50" of "-5000,00" is the row stored
// whole, not a row of -50,00. Before it, the whole export stores every row once with the bank's
// values; the taken row stays only where two rows of other values fit it, named for the user.
TEST_F(BankTest, ACutCopyNeverChangesARowStoredWhole)
{
    using statements::Entry;
    using statements::Layout;
    using Row = BankStatementParser::Row;
    const auto isTaken = [](const BankTransaction& t) {
        return BankStatementParser::takenCell(t).has_value();
    };
    const auto rowKey = [](const BankTransaction& t) {
        return statements::shown(Row{t.date, t.text, t.amount, t.balance});
    };
    const auto takeCut = [&](const std::string& file, int account) {
        try {
            return db.importBankTransactions(bytes(file), account, std::nullopt, true);
        } catch (const BankImportError&) {
        } catch (const BankStatementError&) {
        }
        return BankStatementImport{};
    };

    // The rent of -5 000,00 kr, oldest, and a look-alike of -50,00 kr later that month.
    const auto rent = [](Layout layout) {
        std::vector<Entry> entries{
            {.row = {*Day::fromYmd(2025, 6, 18), "Hyra", Money{-500000}, std::nullopt}},
            {.row = {*Day::fromYmd(2025, 6, 19), "Lön", Money{10000}, std::nullopt}},
            {.row = {*Day::fromYmd(2025, 6, 20), "Hyra", Money{-5000}, std::nullopt}},
        };
        Money balance{1000000};
        for (auto& e : entries) {
            balance = balance + e.row.amount;
            if (layout == Layout::balanceBeforeAmount)
                e.row.balance = balance;
        }
        return entries;
    };

    // The cuts that read differently: a file that ends inside a row's first cells reads as one
    // that ends before the row.
    const auto cuts = [](const std::string& whole) {
        std::vector<std::string> files;
        std::vector<std::string> lastRead;
        for (std::size_t end = whole.find('\n') + 1; end < whole.size(); ++end) {
            const std::string file = whole.substr(0, end);
            std::vector<std::string> read;
            try {
                auto parsed = BankStatementParser::parse(
                    file, *BankStatementParser::detectLayout(BankStatementParser::decode(file)));
                parsed.takeUnconfirmedRow();
                for (const auto& t : BankStatementParser::transactions(parsed, 0, Instant{}))
                    read.push_back(t.fingerprint);
            } catch (const BankStatementError&) {
            }
            if (read != lastRead)
                files.push_back(file);
            lastRead = std::move(read);
        }
        return files;
    };

    std::mt19937 random(20250619);
    int account = 3000;
    enum class Export { rent, generated, oneDay };
    for (const auto layout : {Layout::amountLast, Layout::balanceBeforeAmount})
        for (const bool newestFirst : {true, false})
            for (const auto kind : {Export::rent, Export::generated, Export::oneDay}) {
                auto entries = kind == Export::rent
                                   ? rent(layout)
                                   : statements::history(layout, kind == Export::oneDay, random);
                if (entries.size() > 4) // short, as every byte is a cut
                    entries.resize(4);
                const std::string whole = statements::file(layout, entries, newestFirst);
                std::vector<Row> rows;
                std::vector<std::string> bank;
                for (const auto& e : entries) {
                    rows.push_back(e.row);
                    bank.push_back(statements::shown(e.row));
                }
                std::ranges::sort(bank);
                SCOPED_TRACE("export:\n" + whole);

                // The whole export first, every third row booked.
                const int first = ++account;
                db.importBankTransactions(bytes(whole), first, std::nullopt);
                for (std::size_t i = 0; const auto& t : accountRows(first))
                    if (i++ % 3 == 0)
                        db.postBankTransaction(
                            voucherDetail(t.date, {{1930, t.amount}, {6570, -t.amount}}),
                            t.id,
                            std::nullopt);
                const auto asStored = accountRows(first);
                const auto cutCopies = cuts(whole);
                for (const auto& cut : cutCopies) {
                    clock.advance(std::chrono::seconds(1));
                    const auto result = takeCut(cut, first);
                    if (result.added != 0 || accountRows(first) != asStored
                        || result.skippedNotice.find("avklippta") != std::string::npos) {
                        ADD_FAILURE() << "this cut copy changed the rows stored whole:\n"
                                      << cut << "\n"
                                      << result.skippedNotice;
                        break;
                    }
                }

                // The cut copy first.
                for (const auto& cut : cutCopies) {
                    SCOPED_TRACE("cut copy:\n" + cut);
                    ++account;
                    takeCut(cut, account);
                    clock.advance(std::chrono::seconds(1));
                    const auto told =
                        db.importBankTransactions(bytes(whole), account, std::nullopt);
                    std::vector<std::string> stored;
                    std::vector<BankTransaction> taken;
                    for (const auto& t : accountRows(account))
                        if (isTaken(t))
                            taken.push_back(t);
                        else
                            stored.push_back(rowKey(t));
                    std::ranges::sort(stored);
                    EXPECT_EQ(stored, bank);
                    for (const auto& t : taken) {
                        std::set<std::string> fitting;
                        for (const auto& row :
                             BankStatementParser::transactions(rows, account, t.importedAt))
                            if (BankStatementParser::mayBeCutFrom(t, row))
                                fitting.insert(BankStatementParser::sameRowKey(row));
                        EXPECT_GE(fitting.size(), 2u) << "left taken: " << t.fingerprint;
                        EXPECT_NE(told.skippedNotice.find("Den avklippta raden " + rowKey(t)
                                                          + " som togs med tidigare kan vara"),
                                  std::string::npos)
                            << told.skippedNotice;
                    }
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
}

// A row taken before the cut mark was kept is stored as read, the last row of its import: a later
// file completes it where that file shows the row stored before it beside the row it may be, on
// the side the files' order puts it (told by the import's other rows or, where those are too
// few, by the days; on one day either side, when only one fits), and leaves a row of the same
// look elsewhere in the statement alone.
TEST_F(BankTest, ARowTakenWithoutTheCutMarkIsFoundTheSameWay)
{
    const std::string header = "Datum;Text;Belopp\n";
    const std::string twoDays = header + "2025-06-17;Kaffe;-10,00\n2025-06-18;Ränta;37\n";
    const std::string oneDay = header + "2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;37\n";
    const std::string completed = "Den avklippta raden 2025-06-18 Ränta 37,00 kr som togs med "
                                  "tidigare har nu bankens värden: 2025-06-18 Ränta 378,73 kr. Den "
                                  "är inte bokförd än; bokför den som de andra raderna.";
    const std::vector<std::int64_t> bank = {-1000, 10000, 37873};
    const std::vector<std::int64_t> beside = {-1000, 3700, 10000, 37873};

    const struct
    {
        const char* name;
        const std::string& takenTheOldWay;
        std::string later;
        BankStatementImport result;
        std::vector<std::int64_t> amounts;
    } cases[] = {
        {"oldest first",
         twoDays,
         header + "2025-06-17;Kaffe;-10,00\n2025-06-18;Ränta;378,73\n2025-06-19;Lön;100,00\n",
         {1, 2, completed},
         bank},
        {"newest first",
         twoDays,
         header + "2025-06-19;Lön;100,00\n2025-06-18;Ränta;378,73\n2025-06-17;Kaffe;-10,00\n",
         {1, 2, completed},
         bank},
        {"a window without the row before it",
         twoDays,
         header + "2025-06-18;Ränta;378,73\n2025-06-19;Lön;100,00\n",
         {2, 0, ""},
         beside},
        {"one day, later oldest first",
         oneDay,
         header + "2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;378,73\n2025-06-19;Lön;100,00\n",
         {1, 2, completed},
         bank},
        {"one day, later newest first",
         oneDay,
         header + "2025-06-19;Lön;100,00\n2025-06-18;Ränta;378,73\n2025-06-18;Kaffe;-10,00\n",
         {1, 2, completed},
         bank},
        {"one day, the import's rows tell the order",
         header + "2025-06-18;Lön;100,00\n2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;37\n",
         header + "2025-06-18;Ränta;378,73\n2025-06-18;Kaffe;-10,00\n2025-06-18;Lön;100,00\n"
             + "2025-06-18;Ränta;375,00\n",
         {1, 3, completed},
         {-1000, 10000, 37500, 37873}},
        {"one day both, the row before inside the later file",
         oneDay,
         header + "2025-06-18;Lön;100,00\n2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;378,73\n",
         {1, 2, completed},
         bank},
        {"one day both, a look-alike on the other side",
         oneDay,
         header + "2025-06-18;Ränta;375,00\n2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;378,73\n",
         {2, 1, ""},
         {-1000, 3700, 37500, 37873}},
        // Which way it runs nothing tells, and the row past its end, which may be the row taken,
        // a file made earlier in the day or cut may lack.
        {"one day both, the row before at the later file's end",
         oneDay,
         header + "2025-06-18;Kaffe;-10,00\n2025-06-18;Ränta;378,73\n",
         {1, 1, ""},
         {-1000, 3700, 37873}},
    };

    int account = 1910;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++account;
        db.importBankTransactions(bytes(c.takenTheOldWay), account, std::nullopt);
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(db.importBankTransactions(bytes(c.later), account, std::nullopt), c.result);
        std::vector<std::int64_t> amounts;
        for (const auto& t : transactions())
            if (t.account == account)
                amounts.push_back(t.amount.ore);
        std::ranges::sort(amounts);
        EXPECT_EQ(amounts, c.amounts);
    }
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
                ThrowsCase<BookkeepingError>(BookkeepingError::BankTransactionHandled{false}));
    EXPECT_EQ(refusal([&] { db.link(purchase.id, voucher.id); }),
              "Banktransaktionen är redan bokförd.");
    EXPECT_EQ(refusal([&] { db.postBankTransaction(bankFee(), Uuid::random(), std::nullopt); }),
              "Hittades inte.");
    EXPECT_EQ(vouchers().size(), 1u);
}

TEST_F(BankTest, AFailingBookingLeavesTheTransactionUnhandled)
{
    const auto purchase = importedPurchase();
    EXPECT_EQ(
        refusal([&] { db.postBankTransaction(bankFee(Money{12000}), purchase.id, std::nullopt); }),
        "Debet och kredit går inte jämnt ut (diff \u22125,00 kr).");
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
              "Banktransaktionen är redan bokförd.");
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

    // A voucher deleted meanwhile (the draft above, or one gone in another program): said so in
    // Swedish, nothing changes.
    const auto before = auditCount();
    for (const Uuid& gone : {draft.id(), Uuid::random()})
        EXPECT_EQ(refusal([&] { db.link(purchase.id, gone); }),
                  "Verifikationen finns inte längre: den har tagits bort under tiden. Inget har "
                  "ändrats.");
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
    // Only ignored, never booked: said so.
    EXPECT_EQ(refusal([&] { db.postBankTransaction(bankFee(), purchase.id, std::nullopt); }),
              "Banktransaktionen är ignorerad. Ångra ignoreringen först.");
    EXPECT_EQ(refusal([&] { db.link(purchase.id, Uuid::random()); }),
              "Banktransaktionen är ignorerad. Ångra ignoreringen först.");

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
