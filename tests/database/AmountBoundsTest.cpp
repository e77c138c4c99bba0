/*
 * Sends random amounts through seven ways into a company's books and checks that each is taken or
 * refused as a separately written rule predicts. BooksAsPosted keeps that rule and its own 128-bit
 * sums. A step that changes the ledger asks it for a verdict first, then tries the database, then
 * records the lines if they were to be taken; the order matters because the verdict depends on the
 * sums before the step. After each step the whole year is read back and compared with those sums.
 * A second fixture tries bank rows at the largest amount.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "core/formats/SIEImport.h"
#include "core/reports/FinancialStatement.h"
#include "core/reports/Reports.h"
#include "core/yearend/TaxForms.h"
#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"
#include "database/LedgerSums.h"
#include "database/internal/Frame.h"

namespace varnolt {
namespace {

using testing::day;

// 128 bits hold any sum or product these tests form from 64-bit amounts, so the expected result
// cannot overflow. The __extension__ keeps pedantic builds from warning about the type.
__extension__ using Wide = __int128;

// In öre, like every amount here. Twice this value must fit in 64 bits, since anyAmount draws up
// to 2 * bound.
constexpr std::int64_t bound = Money::largestInBooks.ore;

// Amounts at the books' bound, just past it, far past it (up to the 64-bit range that an older
// version stored) and ordinary ones, either sign.
std::int64_t anyAmount(std::mt19937& random)
{
    // Halves and thirds are here for sums: two of bound / 2 + 1 pass the bound, while three of
    // bound / 3 do not.
    static const std::int64_t near[] = {bound,
                                        bound - 1,
                                        bound + 1,
                                        bound / 2,
                                        bound / 2 + 1,
                                        bound / 3,
                                        100'000'000'000'000'000,
                                        9'223'372'036'854'775'800,
                                        std::numeric_limits<std::int64_t>::max(),
                                        1,
                                        12'345,
                                        99'999'999};
    // One draw in three is uniform over 1 to 2 * bound and the rest come from the list, so the
    // edges come up far more often than chance would give. Zero is never drawn.
    const std::int64_t magnitude =
        std::uniform_int_distribution<int>(0, 2)(random) == 0
            ? std::uniform_int_distribution<std::int64_t>(1, 2 * bound)(random)
            : near[std::uniform_int_distribution<std::size_t>(0, std::size(near) - 1)(random)];
    // Negating is within range even for the largest 64-bit value; the smallest one, which has no
    // positive counterpart, is not in the list.
    return std::uniform_int_distribution<int>(0, 1)(random) == 0 ? magnitude : -magnitude;
}

Wide magnitude(Wide value)
{
    return value < 0 ? -value : value;
}

// What the books hold, summed wider than they can: the rule a door must follow, written apart.
struct BooksAsPosted
{
    // Keyed by date and account, without opening balances, which belong to no day.
    std::map<std::pair<std::string, std::int64_t>, Wide> days;
    // The year's net per account from posted lines, kept apart from the opening balances because
    // an SIE file replaces those alone.
    std::map<std::int64_t, Wide> changes;
    std::map<std::int64_t, Wide> opening;

    // A sum already past the bound may still move towards zero or stand still. From bound + 5, a
    // change to bound + 3 is accepted and one to bound + 6 is not.
    static bool stays(Wide before, Wide after)
    {
        return magnitude(after) <= bound || magnitude(after) <= magnitude(before);
    }

    // Whether posting these lines on `date` keeps the books within what they sum.
    bool takes(const std::string& date,
               const std::vector<std::pair<std::int64_t, Wide>>& lines,
               bool correction) const
    {
        // Debits are summed over the whole voucher, so two debits of 0.6 of the bound on different
        // accounts are refused although each account would hold its own.
        Wide debits = 0;
        std::map<std::int64_t, Wide> nets;
        for (const auto& [account, amount] : lines) {
            // The addition sits inside the condition: a line reaches the debit sum after passing
            // its own limit, and a correction skips both checks, leaving only the account sums
            // below to decide.
            if (!correction
                && (magnitude(amount) > bound || (debits += amount > 0 ? amount : 0) > bound))
                return false;
            // Lines on one account are judged by their net, so 100 and -100 on 1930 count as no
            // change there.
            nets[account] += amount;
        }
        for (const auto& [account, net] : nets) {
            if (net == 0)
                continue;
            const Wide day = at(days, {date, account});
            // The opening balance counts towards the year's sum but not the day's, so the same
            // line can pass one test and fail the other.
            const Wide year = at(changes, account) + at(opening, account);
            if (!stays(day, day + net) || !stays(year, year + net))
                return false;
        }
        return true;
    }

    // Records without checking, so takes() has to be asked first; afterwards the sums already
    // include these lines.
    void post(const std::string& date, const std::vector<std::pair<std::int64_t, Wide>>& lines)
    {
        for (const auto& [account, amount] : lines) {
            days[{date, account}] += amount;
            changes[account] += amount;
        }
    }

    // Whether these opening balances keep every account's balance within the bound.
    bool takesOpening(const std::map<std::int64_t, Wide>& balances) const
    {
        // Balances are held to the same limits as a voucher's lines: each amount by itself and the
        // debits together.
        Wide debits = 0;
        for (const auto& [account, amount] : balances)
            if (magnitude(amount) > bound || (debits += amount > 0 ? amount : 0) > bound)
                return false;
        // The new balances replace the old ones whole, so an account left out counts as zero. With
        // a change of 0.8 of the bound, an opening of 0.5 gives 1.3 and is refused, unless the sum
        // was at least that far out before. Accounts without changes need no test here, as their
        // balance is the amount checked above.
        for (const auto& [account, change] : changes)
            if (!stays(change + at(opening, account), change + at(balances, account)))
                return false;
        return true;
    }

    // An absent key reads as zero and is not added, which lets the const methods use it where the
    // map's own operator[] would insert.
    template <typename Key>
    static Wide at(const std::map<Key, Wide>& map, const Key& key)
    {
        const auto found = map.find(key);
        return found != map.end() ? found->second : 0;
    }
};

class AmountBoundsTest : public testing::InvoicingFixture,
                         public ::testing::WithParamInterface<unsigned>
{
protected:
    // Runs a door: true when it took what it was given. A door refuses only in Swedish, by the
    // books' own words.
    template <typename Door>
    bool through(const char* name, Door&& door)
    {
        // A VarnoltError alone counts as a refusal; another exception goes on up and fails the
        // test. A refusal in the wrong words is reported but still returns false, so the caller's
        // comparison with the expected verdict stands by itself.
        try {
            door();
            return true;
        } catch (const VarnoltError& error) {
            EXPECT_THAT(error.what(),
                        ::testing::AnyOf(::testing::HasSubstr("för stor"),
                                         ::testing::HasSubstr("går inte att läsa")))
                << name;
            return false;
        }
    }

    // The year reads whole after every step: every figure, statement and form, each sum within
    // the bound, and equal to the books as posted.
    void expectTheYearReads(const BooksAsPosted& books)
    {
        // Declared outside the assertions so that the values read there can be compared below. An
        // ASSERT ends just this helper, which is why the test looks for failures after calling it.
        LedgerSums sums;
        LedgerSnapshot snapshot;
        ASSERT_NO_THROW(sums = db.observeLedgerSums(year.id).current());
        ASSERT_NO_THROW(snapshot = db.observeLedger(year.id).current());
        EXPECT_EQ(sums.balances(), snapshot.balances());
        EXPECT_EQ(db.accountBalances(year.id), snapshot.balances());
        for (const DaySum& sum : sums.sums())
            EXPECT_TRUE(sum.amount.fitsInBooks()) << sum.account;
        for (const AccountBalance& balance : snapshot.balances()) {
            EXPECT_TRUE(balance.closing().fitsInBooks()) << balance.account.number;
            // Compared in 128 bits, so the expected side cannot wrap around and match by accident.
            EXPECT_EQ(Wide{balance.closing().ore},
                      BooksAsPosted::at(books.changes, balance.account.number)
                          + BooksAsPosted::at(books.opening, balance.account.number))
                << balance.account.number;
        }
        // The results are dropped because the point is that none of them throws on sums near the
        // bound; only the balance sheet's two sides are compared.
        EXPECT_NO_THROW({
            EXPECT_TRUE(balanceSheet(snapshot).balances());
            (void)Reports::trialBalance(sums, company, year);
            (void)Reports::incomeStatement(sums, company, year);
            (void)INK2Form(snapshot, std::nullopt);
            (void)NEForm(snapshot);
            (void)db.observeVat(year.id).current();
            (void)db.observeYearEnd(year.id).current();
            (void)db.observeInvoices().current();
        });
    }
};

// Amounts at the bound and past it by every door into one company's books: a voucher posted, a
// draft saved, a correction, a template, an invoice draft, the opening balances of an SIE file and
// a bank file's row booked. A door takes exactly what keeps every sum within the bound (or, for a
// correction, nearer to zero), refuses the rest in Swedish, and the year reads whole after each.
TEST_P(AmountBoundsTest, EveryDoorKeepsTheYearReadable)
{
    // The invoice door needs a customer, and saving one changes no account.
    const Customer customer = saveCustomer();
    std::vector<BookingTemplate> templates = db.observeTemplates().current();
    ASSERT_FALSE(templates.empty());
    const std::string dates[] = {"2025-01-10", "2025-01-11", "2025-02-01"};
    const std::int64_t accounts[] = {1930, 3001, 5010, 2641, 2081, 8999};

    {
        // The seed decides every draw below, so a failing run can be repeated and its trace
        // matched by step number.
        std::mt19937 random(GetParam());
        BooksAsPosted books;
        // The rule starts from whatever opening balances the database already has, otherwise the
        // first comparison would be off by them.
        for (const auto& [account, amount] : db.observeOpeningBalances(year.id).current())
            books.opening[account] = amount.ore;
        // Vouchers posted so far and not yet picked for reversal, with the dates they were posted
        // on.
        std::vector<std::pair<Uuid, std::string>> correctable;
        const auto pick = [&](const auto& list) {
            return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
        };
        std::set<std::string> taken;
        for (int step = 0; step < 40; ++step) {
            const std::string date = pick(dates);
            const std::int64_t x = anyAmount(random);
            const int door = std::uniform_int_distribution<int>(0, 6)(random);
            SCOPED_TRACE("step " + std::to_string(step) + ", door " + std::to_string(door)
                         + ", amount " + std::to_string(x));
            const auto post = [&](const std::vector<std::pair<std::int64_t, Wide>>& lines,
                                  const std::function<Voucher(const VoucherDetail&)>& run) {
                std::vector<std::pair<std::int64_t, Money>> made;
                // The third line of a three-line voucher may not fit in 64 bits and is then cut
                // short. That takes an x or y far past the bound, so the voucher is to be refused
                // whatever its last line says.
                for (const auto& [account, amount] : lines)
                    made.emplace_back(account, Money{static_cast<std::int64_t>(amount)});
                const VoucherDetail detail = voucherDetail(day(date), made);
                // Decided before the database is touched and before books.post, which would change
                // the answer.
                const bool expected = books.takes(date, lines, false);
                Voucher posted;
                EXPECT_EQ(through("post", [&] { posted = run(detail); }), expected);
                if (expected) {
                    books.post(date, lines);
                    correctable.emplace_back(posted.id, date);
                    taken.insert("post");
                }
            };
            switch (door) {
            case 0: {
                // Two lines on one account would cancel out and test nothing, so an equal draw is
                // swapped: 1930 twice becomes 1930 and 3001, and 5010 twice becomes 5010 and 1930.
                const std::int64_t a = pick(accounts);
                std::int64_t b = pick(accounts);
                if (b == a)
                    b = a == 1930 ? 3001 : 1930;
                post({{a, x}, {b, -Wide{x}}}, [&](const VoucherDetail& d) { return db.post(d); });
                break;
            }
            case 1: {
                // Three lines, each maybe within the bound while their debits are not.
                const std::int64_t y = anyAmount(random);
                // The last line balances the other two and is computed in 128 bits, since x + y
                // may pass the 64-bit range.
                post({{5010, x}, {2641, y}, {1930, -Wide{x} - y}},
                     [&](const VoucherDetail& d) { return db.post(d); });
                break;
            }
            case 2: {
                // A single line does not balance, which a draft may do. It is judged by its own
                // size and left out of the books, as a draft changes no sum.
                const VoucherDetail draft = voucherDetail(day(date), {{5010, Money{x}}});
                EXPECT_EQ(through("draft", [&] { db.saveDraft(draft); }), magnitude(x) <= bound);
                break;
            }
            case 3: {
                if (correctable.empty())
                    break;
                const auto at =
                    std::uniform_int_distribution<std::size_t>(0, correctable.size() - 1)(random);
                // Copied, not bound by reference: the erase on the next line would otherwise leave
                // id naming another voucher or nothing at all.
                const auto [id, postedOn] = correctable[at];
                // Taken out before the attempt, so a voucher is tried once even if its reversal is
                // refused.
                correctable.erase(correctable.begin() + static_cast<std::ptrdiff_t>(at));
                std::vector<std::pair<std::int64_t, Wide>> lines;
                const auto corrected = db.observeVoucher(id).current();
                ASSERT_TRUE(corrected);
                // The reversal is predicted from the stored lines with their signs turned. It is
                // dated by this step, so it can push a day past the bound that the original never
                // touched.
                for (const auto& line : corrected->lines)
                    lines.emplace_back(line.account, -Wide{line.amount.ore});
                const bool expected = books.takes(date, lines, true);
                EXPECT_EQ(through("correction", [&] { db.reverse(id, day(date)); }), expected);
                if (expected) {
                    books.post(date, lines);
                    taken.insert("correction");
                }
                break;
            }
            case 4: {
                // The sign is dropped, as a template is applied to a magnitude. Working out its
                // lines may already be refused; then nothing is posted, and only the wording of
                // the refusal is checked. Zero amounts make no line.
                const BookingTemplate& chosen = pick(templates);
                std::vector<std::pair<std::int64_t, Wide>> lines;
                if (!through("template", [&] {
                        for (const auto& [account, amount] :
                             chosen.apply(Money{x}.magnitude(), std::int64_t{1930}))
                            if (!amount.isZero())
                                lines.emplace_back(account, amount.ore);
                    }))
                    break;
                post(lines, [&](const VoucherDetail& d) { return db.post(d); });
                break;
            }
            // VAT is rounded half up: 3 units at 10 öre give a net of 30 and (30 * 2500 + 5000) /
            // 10000 = 8, from 7.5. The product of units and price can pass 64 bits, hence the wide
            // type. A draft invoice leaves the books as they are.
            case 5: {
                // One unit or many at any price, 25 % VAT on top.
                const std::int64_t units = pick(std::vector<std::int64_t>{1, 3, 999'999'999});
                const Wide net = Wide{units} * magnitude(x);
                const Wide vat = (net * 2'500 + 5'000) / 10'000;
                const bool expected =
                    magnitude(x) <= bound && net <= bound && vat <= bound && net + vat <= bound;
                EXPECT_EQ(
                    through("invoice",
                            [&] {
                                saveInvoiceDraft(
                                    customer,
                                    {testing::invoiceLine("Rad", units, Money{x}.magnitude().ore)});
                            }),
                    expected);
                if (expected)
                    taken.insert("invoice");
                break;
            }
            case 6: {
                // The two balances have opposite signs, so the file always sums to zero and only
                // their size can make it refused.
                const std::string text = "#RAR 0 20250101 20251231\n#IB 0 1930 "
                                         + Money{x}.decimalString() + "\n#IB 0 2081 "
                                         + (-Money{x}).decimalString() + "\n";
                const std::map<std::int64_t, Wide> balances{{1930, x}, {2081, -Wide{x}}};
                const bool expected = books.takesOpening(balances);
                EXPECT_EQ(through("SIE",
                                  [&] {
                                      db.importOpeningBalances(
                                          SIEImport::read("#FLAGGA 0\n#SIETYP 4\n" + text),
                                          year.id);
                                  }),
                          expected);
                if (expected) {
                    // Replaced, not merged: the file's two accounts are now all the opening
                    // balances there are.
                    books.opening = balances;
                    taken.insert("SIE");
                }
                break;
            }
            }
            expectTheYearReads(books);
            // Later steps would build on books that no longer agree, so the first failure ends the
            // run and its trace names the step.
            if (::testing::Test::HasFailure())
                return;
        }
        // The doors took amounts too, not only refused them.
        EXPECT_GE(taken.size(), 3U);
        EXPECT_TRUE(taken.contains("post"));
    }
}

class BankAmountBoundsTest : public testing::InvoicingFixture
{};

// A bank file's amount is read only up to fifteen digits of kronor, and booking a row takes what
// posting takes.
TEST_F(BankAmountBoundsTest, ARowPastTheBoundIsNotReadAndOneAtItBooksAsPostingTakes)
{
    // Fifteen digits before the comma. The 1 put in front of it below makes a sixteenth, which is
    // what the first import must refuse.
    const std::string largest = "999999999999999,99";
    try {
        db.importBankTransactions(
            testing::bytes("Datum;Text;Belopp\n2025-03-10;Insättning;1" + largest + "\n"),
            1930,
            std::nullopt,
            true);
        ADD_FAILURE() << "a sixteen-digit amount was read";
    } catch (const VarnoltError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("kunde läsas"));
    }
    const auto imported = db.importBankTransactions(
        testing::bytes("Datum;Text;Belopp\n2025-03-10;Insättning;" + largest
                       + "\n2025-03-11;Insättning igen;" + largest + "\n"),
        1930,
        std::nullopt,
        true);
    ASSERT_EQ(imported.added, 2);
    const auto rows = db.observeBank().current().transactions;
    ASSERT_EQ(rows.size(), 2U);
    // The other side goes to 3001 with the sign turned, so the voucher balances and 1930 moves by
    // exactly the row's amount.
    const auto book = [&](const BankTransaction& row) {
        return db.postBankTransaction(
            voucherDetail(row.date, {{1930, row.amount}, {3001, -row.amount}}),
            row.id,
            std::nullopt);
    };
    book(rows[0]);
    // The rows lie on different days, so no day sum is too large; it is the year's sum on 1930
    // that would double. The refusal names that account.
    EXPECT_THAT([&] { book(rows[1]); },
                testing::ThrowsCase<BookkeepingError>(BookkeepingError::SumTooLarge{1930}));
    // The refused row must have left nothing behind that makes the year unreadable.
    EXPECT_NO_THROW((void)db.observeLedgerSums(year.id).current());
}

// Every seed is a test of its own with a fresh fixture, so they can fail or run separately.
INSTANTIATE_TEST_SUITE_P(Seeds, AmountBoundsTest, ::testing::Values(1U, 2U, 3U, 4U, 5U, 6U));

} // namespace
} // namespace varnolt
