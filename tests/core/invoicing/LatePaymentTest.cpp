/*
 * Pins down late-payment interest as simple interest on calendar days, and the JSON form of a
 * reminder that carries such interest. Each interest check calls a static function with its own
 * inputs, so the table rows are independent. The coding test instead edits one reminder and one
 * JSON object step by step, and its later checks build on the earlier edits.
 */
#include "core/invoicing/LatePayment.h"

#include <limits>

#include "core/foundation/Coding.h"
#include "core/foundation/Error.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

TEST(LatePaymentTest, Defaults)
{
    EXPECT_EQ(LatePayment::defaultInterestRate, VatRate{1000});
    EXPECT_EQ(LatePayment::reminderFee, Money{6000});
}

TEST(LatePaymentTest, InterestOnCalendarDaysOfA365DayYear)
{
    // Amounts and interest are in öre, and a rate of 10'000 is the whole amount per 365 days, so
    // 1000 is 10 %. Interest is amount * rate * days / (10'000 * 365): 100'000 at 1000 over 30
    // days gives 821.9, rounded to 822.
    struct Case
    {
        const char* name;
        std::int64_t amount;
        std::int64_t rate;
        // The due date itself earns nothing; the count starts the day after it and includes the
        // through day.
        const char* dueDate;
        const char* through;
        std::int64_t interest;
    };

    const Case cases[] = {
        {"through the due date", 100'000, 1000, "2025-03-01", "2025-03-01", 0},
        {"one day", 100'000, 1000, "2025-03-01", "2025-03-02", 27},
        {"thirty days", 100'000, 1000, "2025-03-01", "2025-03-31", 822},
        {"before the due date", 100'000, 1000, "2025-03-10", "2025-03-01", 0},
        {"nothing open", 0, 1000, "2025-01-01", "2025-12-31", 0},
        {"refund due", -100'000, 1000, "2025-01-01", "2025-12-31", 0},
        {"one öre", 1, 1000, "2025-01-01", "2026-01-01", 0},
        {"rate zero", 100'000, 0, "2025-01-01", "2025-12-31", 0},
        {"negative rate is not guarded", 100'000, -1000, "2025-03-01", "2025-03-31", -822},
        {"leap year February", 1'000'000, 1000, "2024-01-31", "2024-03-01", 8219},
        {"a whole leap year is 366 days of a 365-day year",
         3'650'000,
         1000,
         "2024-01-01",
         "2025-01-01",
         366'000},
        {"a whole common year", 3'650'000, 1000, "2025-01-01", "2026-01-01", 365'000},
        {"over 29 February", 365'000, 10'000, "2024-02-28", "2024-03-01", 2'000},
        {"over 28 February", 365'000, 10'000, "2025-02-28", "2025-03-01", 1'000},
        {"across the change to summer time", 365'000, 10'000, "2025-03-29", "2025-03-31", 2'000},
        {"across the change back", 365'000, 10'000, "2025-10-25", "2025-10-27", 2'000},
        {"half an öre rounds away from zero", 1825, 1000, "2025-01-01", "2025-01-02", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            LatePayment::interest(Money{c.amount}, VatRate{c.rate}, day(c.dueDate), day(c.through)),
            Money{c.interest});
    }
}

TEST(LatePaymentTest, LargeAmountsDoNotFailOnTheProduct)
{
    // This value ends in 7, so a tenth of it leaves 0.7 öre, which rounds up: hence the + 1 after
    // the truncating division. The second rate asks for a hundred times the amount.
    constexpr auto maxOre = std::numeric_limits<std::int64_t>::max();
    // 92 billion kronor for a year: the product leaves 64 bits, the interest does not.
    EXPECT_EQ(
        LatePayment::interest(Money{maxOre}, VatRate{1000}, day("2025-01-01"), day("2026-01-01")),
        Money{maxOre / 10 + 1});
    // Interest beyond the range has no value.
    EXPECT_THROW((void)LatePayment::interest(
                     Money{maxOre}, VatRate{1'000'000}, day("2025-01-01"), day("2026-01-01")),
                 ArithmeticError);
}

TEST(LatePaymentTest, ReminderCodedForm)
{
    InvoiceReminder reminder{Uuid::random(),
                             Uuid::random(),
                             day("2025-04-10"),
                             day("2025-04-20"),
                             LatePayment::defaultInterestRate,
                             Money{822},
                             LatePayment::reminderFee,
                             std::nullopt};
    Json json = toJson(reminder);
    EXPECT_FALSE(json.contains("attachmentId"));
    EXPECT_EQ(json["interestRate"], 1000);
    EXPECT_EQ(json["fee"], 6000);
    EXPECT_EQ(json["newDueDate"], "2025-04-20");
    EXPECT_EQ(fromJson<InvoiceReminder>(json), reminder);

    // An explicit null reads the same as a missing key. This comparison must come before the
    // reminder gets its attachment, since json describes one without.
    json["attachmentId"] = nullptr;
    EXPECT_EQ(fromJson<InvoiceReminder>(json), reminder);
    reminder.attachmentId = Uuid::random();
    EXPECT_EQ(fromJson<InvoiceReminder>(toJson(reminder)), reminder);

    // Unlike the attachment id, the fee is required: reading fails rather than falling back to the
    // standard fee.
    json.erase("fee");
    EXPECT_THROW((void)fromJson<InvoiceReminder>(json), DecodingError);
}

} // namespace
} // namespace varnolt
