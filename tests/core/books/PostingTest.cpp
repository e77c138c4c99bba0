/*
 * Checks which vouchers may be posted and how a posted voucher is corrected. The tests start from
 * a valid draft, change it, and pass it with a fiscal year and an account chart to
 * Posting::validate, which throws for the first rule that is broken. Posting::validateEntry runs
 * the part of those checks that needs neither year nor chart. Posting::reversal builds a new draft
 * with negated amounts, and that draft has to get through validate as well.
 */
#include "core/books/Posting.h"

#include <functional>
#include <variant>

#include "core/books/BookkeepingError.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::FakeClock;
using testing::ThrowsCase;
using testing::utc;

// Shared by the tests and never changed. Its id is random, so vouchers and expected errors take it
// from here, and a test that needs another year copies this one or builds its own.
const FiscalYear year2024{
    Uuid::random(), day("2024-01-01"), day("2024-12-31"), FiscalYearStatus::open};

// Has three active accounts and one inactive, 5010. Account 9999 is absent, which the tests use as
// the unknown account. A new map is returned on each call, so a test can clear it or switch an
// account off without affecting the others.
AccountChart chart()
{
    AccountChart accounts;
    for (const auto& account : {Account{1930, "Företagskonto", true},
                                Account{2641, "Debiterad ingående moms", true},
                                Account{6110, "Kontorsmateriel", true},
                                Account{5010, "Lokalhyra", false}})
        accounts.emplace(account.number, account);
    return accounts;
}

// Copies the id of the voucher it is given, so the voucher must have its final id before its lines
// are made. Amounts are in öre, with debit positive and credit negative.
VoucherLine line(const Voucher& voucher,
                 std::int64_t position,
                 std::int64_t account,
                 std::int64_t ore,
                 std::string note = "")
{
    return VoucherLine{Uuid::random(), voucher.id, position, account, Money{ore}, std::move(note)};
}

// A draft that passes every check: office supplies paid from the bank.
VoucherDetail validVoucher()
{
    VoucherDetail detail;
    // A draft has no number and no posting time, and it reverses nothing, hence the three empty
    // optionals.
    detail.voucher = Voucher{Uuid::random(),
                             year2024.id,
                             VoucherSeries::general,
                             std::nullopt,
                             day("2024-03-05"),
                             "Kontorsmaterial",
                             "Kontorsgiganten",
                             VoucherStatus::draft,
                             utc("2024-03-05 09:00:00"),
                             std::nullopt,
                             std::nullopt};
    // Balanced: 500 + 125 - 625 = 0. The reversal test depends on these amounts and on this order.
    detail.lines = {line(detail.voucher, 0, 6110, 500),
                    line(detail.voucher, 1, 2641, 125),
                    line(detail.voucher, 2, 1930, -625)};
    return detail;
}

// Replaces the lines and numbers them from 0. The size is read before the new line is added, so
// the first line gets position 0 and the second gets 1.
void setLines(VoucherDetail& d, std::initializer_list<std::pair<std::int64_t, std::int64_t>> lines)
{
    d.lines.clear();
    for (const auto& [account, ore] : lines)
        d.lines.push_back(line(d.voucher, static_cast<std::int64_t>(d.lines.size()), account, ore));
}

TEST(PostingTest, ValidVoucherPasses)
{
    EXPECT_NO_THROW(Posting::validate(validVoucher(), year2024, chart()));
}

TEST(PostingTest, FirstFailingCheckIsReported)
{
    using E = BookkeepingError;
    // Differs from year2024 in status only, so a refusal can't come from other dates or another
    // id.
    const FiscalYear closed{year2024.id, year2024.start, year2024.end, FiscalYearStatus::closed};

    struct Case
    {
        const char* name;
        // Receives copies made for one row, so it may change the voucher, the year and the chart
        // freely.
        std::function<void(VoucherDetail&, FiscalYear&, AccountChart&)> change;
        BookkeepingErrorCase expected;
        const char* message;
    };

    // Several rows break more than one rule, and the expected error shows which check comes first.
    // Together they fix this order: already posted, closed year, date, text, counterparty, number
    // of lines. A zero line is reported before the unknown account that follows it. Moving a check
    // in Posting::validate can therefore fail a row even when the set of rules is unchanged.
    const Case cases[] = {
        {"posted voucher with blank text and one line",
         [](auto& d, auto&, auto&) {
             d.voucher.status = VoucherStatus::posted;
             d.voucher.number = 4;
             d.voucher.text = " ";
             d.lines.resize(1);
         },
         E::AlreadyPosted{},
         "Verifikationen är redan bokförd och kan inte ändras. Gör en rättelse i stället."},
        {"closed year and a date outside it",
         [&](auto& d, auto& y, auto&) {
             y = closed;
             d.voucher.date = day("2025-01-01");
         },
         E::FiscalYearClosed{},
         "Räkenskapsåret är stängt."},
        {"date after the year",
         [](auto& d, auto&, auto&) {
             d.voucher.date = day("2025-01-01");
             d.voucher.text = "";
         },
         E::DateOutsideFiscalYear{year2024},
         "Datumet ligger utanför räkenskapsåret 2024."},
        {"date before a broken year",
         [](auto& d, auto& y, auto&) {
             // This year doesn't follow the calendar, so the message names it by both dates, where
             // the row above gets just 2024.
             y.start = day("2024-07-01");
             y.end = day("2025-06-30");
             d.voucher.date = day("2024-06-30");
         },
         E::DateOutsideFiscalYear{
             FiscalYear{year2024.id, day("2024-07-01"), day("2025-06-30"), FiscalYearStatus::open}},
         "Datumet ligger utanför räkenskapsåret 2024-07-01 \u2013 2025-06-30."},
        {"blank text",
         [](auto& d, auto&, auto&) {
             // Spaces, tabs and the no-break space all count as blank. The empty counterparty
             // shows that the text is checked first.
             d.voucher.text = " \t\u00A0";
             d.voucher.counterparty = "";
         },
         E::MissingText{},
         "Beskriv vad affärshändelsen avser."},
        {"blank counterparty",
         [](auto& d, auto&, auto&) {
             // A line break counts as text, unlike the blanks in the row above, so the check moves
             // on to the counterparty.
             d.voucher.text = "\n";
             d.voucher.counterparty = "   ";
         },
         E::MissingCounterparty{},
         "Ange motpart."},
        {"one line on an unknown account with no amount",
         [](auto& d, auto&, auto&) {
             // The only line also has no amount and an unknown account, but the count is checked
             // before the content of the lines.
             setLines(d, {{9999, 0}});
         },
         E::TooFewLines{},
         "En verifikation behöver minst två konteringsrader."},
        {"no lines",
         [](auto& d, auto&, auto&) { d.lines.clear(); },
         E::TooFewLines{},
         "En verifikation behöver minst två konteringsrader."},
        {"zero line before an unknown account",
         [](auto& d, auto&, auto&) {
             // These lines are also out of balance by -100, so a zero line is reported ahead of
             // that too.
             setLines(d, {{1930, 0}, {9999, -100}});
         },
         E::ZeroLine{1930},
         "Raden på konto 1930 saknar belopp."},
        {"unknown account",
         [](auto& d, auto&, auto&) {
             setLines(d, {{1930, 100}, {9999, -100}});
         },
         E::UnknownAccount{9999},
         "Konto 9999 finns inte i kontoplanen."},
        {"empty chart",
         [](auto&, auto&, auto& c) { c.clear(); },
         E::UnknownAccount{6110},
         "Konto 6110 finns inte i kontoplanen."},
        {"inactive account in series A",
         [](auto& d, auto&, auto&) {
             // The lines balance and both accounts are in the chart, which leaves the inactive
             // account as the only fault. The next two rows repeat this in other series and with
             // the account on the second line.
             setLines(d, {{5010, 100}, {1930, -100}});
         },
         E::InactiveAccount{5010},
         "Konto 5010 är inaktiverat."},
        {"inactive account in series F",
         [](auto& d, auto&, auto&) {
             d.voucher.series = VoucherSeries::invoices;
             setLines(d, {{1930, 100}, {5010, -100}});
         },
         E::InactiveAccount{5010},
         "Konto 5010 är inaktiverat."},
        {"inactive account in series M",
         [](auto& d, auto&, auto&) {
             d.voucher.series = VoucherSeries::vat;
             setLines(d, {{5010, 100}, {1930, -100}});
         },
         E::InactiveAccount{5010},
         "Konto 5010 är inaktiverat."},
        {"one öre too much debit",
         [](auto& d, auto&, auto&) {
             // The difference is the sum of the lines: 100 - 99 = 1 öre, shown as 0,01 kr.
             setLines(d, {{6110, 100}, {1930, -99}});
         },
         E::Unbalanced{Money{1}},
         "Debet och kredit går inte jämnt ut (diff 0,01 kr)."},
        {"credit exceeds debit",
         [](auto& d, auto&, auto&) {
             // 100 - 123456 = -123356 öre. The message writes it with a true minus sign (U+2212)
             // and a no-break space between the thousands, so a plain hyphen or space would not
             // match.
             setLines(d, {{6110, 100}, {1930, -123456}});
         },
         E::Unbalanced{Money{-123356}},
         "Debet och kredit går inte jämnt ut (diff \u22121\u00A0233,56 kr)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voucher = validVoucher();
        auto fiscalYear = year2024;
        auto accounts = chart();
        c.change(voucher, fiscalYear, accounts);
        // Compares the error case together with its data, such as the account number or the
        // difference. The message is checked by a second call, because each matcher runs the
        // lambda and catches its own exception.
        EXPECT_THAT([&] { Posting::validate(voucher, fiscalYear, accounts); },
                    ThrowsCase<BookkeepingError>(c.expected));
        EXPECT_THAT([&] { Posting::validate(voucher, fiscalYear, accounts); },
                    testing::ThrowsMessage<BookkeepingError>(c.message));
        // The checks that need no books find the same refusal before any write.
        const bool needsNoBooks = std::holds_alternative<E::MissingText>(c.expected)
                                  || std::holds_alternative<E::MissingCounterparty>(c.expected)
                                  || std::holds_alternative<E::TooFewLines>(c.expected)
                                  || std::holds_alternative<E::ZeroLine>(c.expected)
                                  || std::holds_alternative<E::Unbalanced>(c.expected);
        // The other errors depend on the year, the chart or the voucher's status, and
        // validateEntry is not expected to report them.
        if (needsNoBooks) {
            EXPECT_THAT([&] { Posting::validateEntry(voucher); },
                        ThrowsCase<BookkeepingError>(c.expected));
        }
    }
    // What only the books can tell is left to the write.
    auto unknown = validVoucher();
    setLines(unknown, {{1930, 100}, {9999, -100}});
    // The date is outside 2024 and account 9999 is not in the chart, yet the text, the
    // counterparty and the balanced lines are enough for validateEntry.
    unknown.voucher.date = day("2031-01-01");
    EXPECT_NO_THROW(Posting::validateEntry(unknown));
}

TEST(PostingTest, PassingEdgeCases)
{
    struct Case
    {
        const char* name;
        std::function<void(VoucherDetail&)> change;
    };

    // Each row passes with the unchanged year and chart. The first two show that both end dates
    // belong to the year.
    const Case cases[] = {
        {"first day of the year",
         [](auto& d) {
             d.voucher.date = day("2024-01-01");
         }},
        {"last day of the year",
         [](auto& d) {
             d.voucher.date = day("2024-12-31");
         }},
        {"text of a line break",
         [](auto& d) {
             d.voucher.text = "\n";
         }},
        {"inactive account in series B",
         [](auto& d) {
             // Closing entries may use an inactive account, while the failing rows refuse the same
             // lines in series A, F and M.
             d.voucher.series = VoucherSeries::closing;
             setLines(d, {{5010, 100}, {1930, -100}});
         }},
        {"inactive account on a correction",
         [](auto& d) {
             // The link to a reversed voucher is what lifts the ban on inactive accounts here,
             // since the series is still general. Without it, an account that was deactivated
             // later would block the correction of older vouchers.
             d.voucher.reversesVoucherId = Uuid::random();
             setLines(d, {{5010, -100}, {1930, 100}});
         }},
        {"voucher of another year id",
         [](auto& d) {
             // The voucher is judged by its date against the year passed in, and the ids are not
             // compared, so the caller has to pass the right year.
             d.voucher.fiscalYearId = Uuid::random();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto voucher = validVoucher();
        c.change(voucher);
        EXPECT_NO_THROW(Posting::validate(voucher, year2024, chart()));
    }
}

TEST(PostingTest, ReversalNegatesEveryLineInTheSameSeries)
{
    auto original = validVoucher();
    original.voucher.number = 12;
    original.voucher.status = VoucherStatus::posted;
    original.voucher.postedAt = utc("2024-03-05 10:00:00");
    original.lines[0].note = "Pennor";
    original.lines[2].note = "Kort";
    // Present on the original so that the empty attachment list expected further down proves that
    // reversal leaves attachments behind.
    original.attachments.push_back(Attachment{Uuid::random(),
                                              std::string(64, 'c'),
                                              "kvitto.pdf",
                                              "com.adobe.pdf",
                                              100,
                                              utc("2024-03-05 09:00:00"),
                                              original.voucher.id});

    // Another year than the original's, so the check on fiscalYearId can tell the two apart.
    const FiscalYear year2025{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    // A fixed time with milliseconds, so createdAt can be compared exactly.
    const FakeClock clock(utc("2025-02-01 08:30:00.125"));
    const auto correction = Posting::reversal(original, day("2025-02-01"), year2025, clock);

    const Voucher& v = correction.voucher;
    EXPECT_NE(v.id, original.voucher.id);
    EXPECT_EQ(v.fiscalYearId, year2025.id);
    EXPECT_EQ(v.series, VoucherSeries::general);
    EXPECT_FALSE(v.number);
    EXPECT_EQ(v.date, day("2025-02-01"));
    // A12 is the series letter followed by the original's number.
    EXPECT_EQ(v.text, "Rättelse av A12: Kontorsmaterial");
    EXPECT_EQ(v.counterparty, "Kontorsgiganten");
    EXPECT_EQ(v.status, VoucherStatus::draft);
    EXPECT_EQ(v.createdAt, utc("2025-02-01 08:30:00.125"));
    EXPECT_FALSE(v.postedAt);
    EXPECT_EQ(v.reversesVoucherId, original.voucher.id);
    EXPECT_TRUE(correction.attachments.empty());

    // Stops the test here on a wrong count, as the loop below indexes three lines.
    ASSERT_EQ(correction.lines.size(), 3u);
    const std::int64_t expected[] = {-500, -125, 625};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& line = correction.lines[i];
        EXPECT_NE(line.id, original.lines[i].id);
        EXPECT_EQ(line.voucherId, v.id);
        EXPECT_EQ(line.position, original.lines[i].position);
        EXPECT_EQ(line.account, original.lines[i].account);
        EXPECT_EQ(line.amount, Money{expected[i]});
        EXPECT_EQ(line.note, original.lines[i].note);
    }
    // The correction passes the checks it is posted through, even on an inactive account.
    auto accounts = chart();
    // Account 6110 is on the first line of the correction, so validate accepts it only because the
    // voucher reverses another one.
    accounts.at(6110).isActive = false;
    EXPECT_NO_THROW(Posting::validate(correction, year2025, accounts));
}

TEST(PostingTest, ReversalOfADraftAndOfOtherSeries)
{
    auto draft = validVoucher();
    draft.voucher.text = "Hyra";
    draft.voucher.series = VoucherSeries::closing;
    const auto correction = Posting::reversal(draft, day("2024-06-01"), year2024);
    // Without a number there is nothing to cite, so the text says it corrects a draft instead.
    EXPECT_EQ(correction.voucher.text, "Rättelse av utkast: Hyra");
    EXPECT_EQ(correction.voucher.series, VoucherSeries::closing);
}

TEST(PostingTest, ReversalOfTheMostNegativeAmountIsAnArithmeticError)
{
    auto voucher = validVoucher();
    // Negating this value would overflow, and reversal must throw instead of returning a wrong
    // amount.
    voucher.lines[2].amount = Money{std::numeric_limits<std::int64_t>::min()};
    EXPECT_THROW(Posting::reversal(voucher, day("2024-06-01"), year2024), ArithmeticError);
}

} // namespace
} // namespace varnolt
