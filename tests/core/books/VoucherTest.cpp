/*
 * Checks the bookkeeping voucher: the stored codes and Swedish titles of its enums, its reference
 * and posted state, the sums over its lines, and its JSON form. draft() supplies an unnumbered
 * voucher and withAmounts() hangs one line per amount on such a draft; the tests then alter just
 * the fields they are about. Amounts are whole öre, positive for debit and negative for credit.
 * Ids are random, so a round trip is compared with the very object that was encoded.
 */
#include "core/books/Voucher.h"

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// Number, posting time and reversed voucher stay absent. The ids are new on each call, so two
// drafts differ though their other fields match. The 250 milliseconds would be lost, and the round
// trip fail, if the coded form kept whole seconds only.
Voucher draft()
{
    return Voucher{Uuid::random(),
                   Uuid::random(),
                   VoucherSeries::general,
                   std::nullopt,
                   day("2024-03-05"),
                   "Kontorsmaterial",
                   "Kontorsgiganten",
                   VoucherStatus::draft,
                   utc("2024-03-05 09:15:00.250"),
                   std::nullopt,
                   std::nullopt};
}

// Ties each line to the one draft's id and counts positions up from 0 in argument order. The sum
// is not checked, so unbalanced and empty vouchers can be built on purpose.
VoucherDetail withAmounts(std::initializer_list<std::int64_t> amounts)
{
    VoucherDetail detail{draft(), {}, {}};
    std::int64_t position = 0;
    for (auto ore : amounts)
        detail.lines.push_back(
            VoucherLine{Uuid::random(), detail.voucher.id, position++, 1930, Money{ore}, ""});
    return detail;
}

TEST(VoucherTest, SeriesLettersTitlesAndOrder)
{
    EXPECT_EQ(allCases<VoucherSeries>(),
              (std::array{VoucherSeries::general,
                          VoucherSeries::invoices,
                          VoucherSeries::vat,
                          VoucherSeries::closing}));
    // Joined in the order of allCases, which is A, F, M, B and not the alphabet.
    std::string letters;
    for (auto series : allCases<VoucherSeries>())
        letters += toStoredText(series);
    EXPECT_EQ(letters, "AFMB");
    EXPECT_EQ(title(VoucherSeries::general), "A \u2013 Löpande");
    EXPECT_EQ(title(VoucherSeries::invoices), "F \u2013 Kundfakturor");
    EXPECT_EQ(title(VoucherSeries::vat), "M \u2013 Momsredovisning");
    EXPECT_EQ(title(VoucherSeries::closing), "B \u2013 Bokslut");
    EXPECT_EQ(fromStoredText<VoucherSeries>("B"), VoucherSeries::closing);
    // Stored codes match exactly: a lower-case letter is another text, and a title such as
    // "Bokförd" is no code either.
    EXPECT_FALSE(fromStoredText<VoucherSeries>("a"));
    EXPECT_FALSE(fromStoredText<VoucherSeries>("X"));

    EXPECT_EQ(title(VoucherStatus::draft), "Utkast");
    EXPECT_EQ(title(VoucherStatus::posted), "Bokförd");
    EXPECT_FALSE(fromStoredText<VoucherStatus>("Bokförd"));
}

TEST(VoucherTest, ReferenceNeedsANumber)
{
    auto voucher = draft();
    // Without a number there is no reference at all, rather than a bare "A".
    EXPECT_FALSE(voucher.reference());
    voucher.series = VoucherSeries::closing;
    voucher.number = 7;
    EXPECT_EQ(voucher.reference(), "B7");
    voucher.series = VoucherSeries::general;
    voucher.number = 12;
    EXPECT_EQ(voucher.reference(), "A12");
    // A number alone does not post a voucher; the status decides, even while postedAt is still
    // absent.
    EXPECT_FALSE(voucher.isPosted());
    voucher.status = VoucherStatus::posted;
    EXPECT_TRUE(voucher.isPosted());
}

TEST(VoucherTest, DebitCreditDifferenceAndTotal)
{
    struct Case
    {
        VoucherDetail detail;
        std::int64_t difference;
        std::int64_t total;
    };

    // difference() is the signed sum and total() the debit side alone: 10000 and -9950 give 50 and
    // 10000, while -300 and 100 give -200 and 100.
    const Case cases[] = {
        {withAmounts({}), 0, 0},
        {withAmounts({12500, -12500}), 0, 12500},
        {withAmounts({100, -60, -40}), 0, 100},
        {withAmounts({10000, -9950}), 50, 10000},
        {withAmounts({-300, 100}), -200, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail.lines.size());
        EXPECT_EQ(c.detail.difference(), Money{c.difference});
        EXPECT_EQ(c.detail.total(), Money{c.total});
    }

    const VoucherLine zero{Uuid::random(), Uuid::random(), 0, 1930, Money{0}, ""};
    EXPECT_EQ(zero.debit(), Money::zero);
    EXPECT_EQ(zero.credit(), Money::zero);
    // credit() drops the sign, so -1 öre is a credit of 1.
    const VoucherLine credit{Uuid::random(), Uuid::random(), 0, 1930, Money{-1}, ""};
    EXPECT_EQ(credit.debit(), Money::zero);
    EXPECT_EQ(credit.credit(), Money{1});
}

TEST(VoucherTest, DifferenceOverflowIsAnArithmeticError)
{
    // The largest 64-bit value plus 1 must throw instead of wrapping round to a negative
    // difference.
    const auto detail = withAmounts({std::numeric_limits<std::int64_t>::max(), 1});
    EXPECT_THROW((void)detail.difference(), ArithmeticError);
    // The lowest 64-bit value has no positive counterpart, so its credit cannot be represented.
    const VoucherLine most{Uuid::random(),
                           Uuid::random(),
                           0,
                           1930,
                           Money{std::numeric_limits<std::int64_t>::min()},
                           ""};
    EXPECT_THROW((void)most.credit(), ArithmeticError);
}

TEST(VoucherTest, VoucherCodedFormKeepsOptionalsAbsent)
{
    const auto voucher = draft();
    const Json json = toJson(voucher);
    // The three empty optionals leave out their keys instead of writing null; with them set, the
    // posted form below has 11.
    EXPECT_EQ(json.size(), 8u);
    EXPECT_FALSE(json.contains("number"));
    EXPECT_FALSE(json.contains("postedAt"));
    EXPECT_FALSE(json.contains("reversesVoucherId"));
    EXPECT_EQ(json["series"], "A");
    EXPECT_EQ(json["status"], "draft");
    EXPECT_EQ(json["date"], "2024-03-05");
    EXPECT_EQ(fromJson<Voucher>(json), voucher);

    auto posted = voucher;
    posted.number = 3;
    posted.status = VoucherStatus::posted;
    posted.postedAt = utc("2024-03-06 10:00:00");
    posted.reversesVoucherId = Uuid::random();
    const Json postedJson = toJson(posted);
    EXPECT_EQ(postedJson.size(), 11u);
    EXPECT_EQ(postedJson["number"], 3);
    EXPECT_EQ(fromJson<Voucher>(postedJson), posted);

    // Each bad copy starts from the good form, so only the changed field can cause the error.
    for (const char* series : {"a", "X", "general"}) {
        Json bad = json;
        bad["series"] = series;
        EXPECT_THROW(fromJson<Voucher>(bad), DecodingError) << series;
    }
    Json badStatus = json;
    badStatus["status"] = "Bokförd";
    EXPECT_THROW(fromJson<Voucher>(badStatus), DecodingError);
    Json noText = json;
    noText.erase("text");
    EXPECT_THROW(fromJson<Voucher>(noText), DecodingError);
}

TEST(VoucherTest, DetailCodedFormNestsLinesAndAttachments)
{
    auto detail = withAmounts({500, -500});
    detail.lines[1].note = "Kort";
    detail.attachments.push_back(Attachment{Uuid::random(),
                                            std::string(64, 'a'),
                                            "kvitto.pdf",
                                            "com.adobe.pdf",
                                            1234,
                                            utc("2024-03-05 09:00:00"),
                                            detail.voucher.id});
    const Json json = toJson(detail);
    EXPECT_EQ(json["lines"].size(), 2u);
    EXPECT_EQ(json["lines"][0]["amount"], 500);
    EXPECT_EQ(json["lines"][1]["note"], "Kort");
    // The empty note is still written and counts among the six keys. A plain text is thus required
    // on reading, unlike an optional.
    EXPECT_EQ(json["lines"][0].size(), 6u);
    EXPECT_EQ(json["attachments"][0]["originalFilename"], "kvitto.pdf");
    EXPECT_EQ(fromJson<VoucherDetail>(json), detail);
    EXPECT_EQ(detail.id(), detail.voucher.id);

    // A missing list is an error and is not taken for an empty one.
    Json noAttachments = json;
    noAttachments.erase("attachments");
    EXPECT_THROW(fromJson<VoucherDetail>(noAttachments), DecodingError);
    Json noNote = json;
    noNote["lines"][0].erase("note");
    EXPECT_THROW(fromJson<VoucherDetail>(noNote), DecodingError);
}

TEST(VoucherTest, AttachmentListItem)
{
    const Attachment attachment{Uuid::random(),
                                std::string(64, 'b'),
                                "scan.png",
                                "public.png",
                                10,
                                utc("2024-03-05 09:00:00"),
                                std::nullopt};
    AttachmentListItem item{attachment, std::nullopt, std::nullopt};
    EXPECT_TRUE(item.isUnbooked());
    EXPECT_EQ(item.id(), attachment.id);
    EXPECT_FALSE(toJson(item).contains("voucher"));
    EXPECT_EQ(fromJson<AttachmentListItem>(toJson(item)), item);

    // An owner or a voucher is enough by itself, so the owner is reset before the voucher is
    // tried.
    item.owner = "Faktura 12";
    EXPECT_FALSE(item.isUnbooked());
    item.owner.reset();
    item.voucher = draft();
    EXPECT_FALSE(item.isUnbooked());
    EXPECT_EQ(fromJson<AttachmentListItem>(toJson(item)), item);
}

} // namespace
} // namespace varnolt
