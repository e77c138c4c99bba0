/*
 * Checks how AppDatabase stores payment reminders for issued invoices and the letters that belong
 * to them. The database tests issue an invoice through the fixture, build InvoiceReminder values
 * with a small helper, and read the outcome back from the observed reminders, the audit log and
 * the attachment table. A reminder must be created before its letter is stored, because the letter
 * is attached through the reminder's id. The interest test calls LatePayment::interest directly
 * and looks only at its overflow error.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/Error.h"
#include "core/invoicing/InvoiceError.h"
#include "core/invoicing/LatePayment.h"
#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::invoiceLine;

class RemindersTest : public testing::InvoicingFixture
{
protected:
    // Each call draws a new random id, so two calls with the same arguments give two reminders
    // that can both be stored. Amounts are in öre: the default interest of 3825 appears as 38.25
    // kr in the audit summary. The last member, the letter's attachment id, starts empty and is
    // filled by storeReminderDocument.
    InvoiceReminder reminder(const Uuid& invoiceId,
                             Money interest = Money{3825},
                             Money fee = LatePayment::reminderFee,
                             Day date = day("2025-04-20"))
    {
        return InvoiceReminder{Uuid::random(),
                               invoiceId,
                               date,
                               day("2025-04-30"),
                               VatRate{1000},
                               interest,
                               fee,
                               std::nullopt};
    }

    // Copies the characters as bytes without a terminating zero. The tests need only that equal
    // texts give equal bytes.
    static std::vector<std::uint8_t> pdf(std::string_view text)
    {
        return {text.begin(), text.end()};
    }
};

TEST_F(RemindersTest, ARecordedReminderIsLoggedWithItsInterestAndFee)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    const auto first = reminder(invoice.id);
    EXPECT_EQ(db.createReminder(first), first);
    const AuditEvent event = lastAudit();
    EXPECT_EQ(event.kind, AuditKind::reminderSent);
    EXPECT_EQ(event.summary,
              "Skickade påminnelse för faktura 1001, ränta 38.25 kr, avgift 60.00 kr");
    EXPECT_EQ(event.entityId, invoice.id.text());

    const auto second = reminder(invoice.id, Money{0}, Money{0});
    db.createReminder(second);
    EXPECT_EQ(lastAudit().summary,
              "Skickade påminnelse för faktura 1001, ränta 0.00 kr, avgift 0.00 kr");
    EXPECT_TRUE(vouchers().empty()) << "a reminder books nothing";

    // Stored last but dated 10 April, so it must come ahead of the two from 20 April, which keep
    // their stored order.
    const auto earlier = reminder(invoice.id, Money{100}, Money{0}, day("2025-04-10"));
    db.createReminder(earlier);
    EXPECT_EQ(db.observeReminders().current(),
              (std::vector<InvoiceReminder>{earlier, first, second}))
        << "by date; one date in the order stored";
}

TEST_F(RemindersTest, RefusalsStoreNothing)
{
    const Customer customer = saveCustomer();
    const Invoice invoice = issuedInvoice(customer);
    const auto draft = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 100)});
    const auto stored = reminder(invoice.id);
    db.createReminder(stored);

    // The extremes of the amount type show that the checks hold at the edge of the range, where
    // negating or adding a value could overflow.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    auto negativeRate = reminder(invoice.id);
    negativeRate.interestRate = VatRate{-800};
    auto lowestRate = reminder(invoice.id);
    lowestRate.interestRate = VatRate{least};

    struct Case
    {
        const char* name;
        InvoiceReminder reminder;
        std::string message;
    };

    const std::string notIssued = "Fakturan är inte utfärdad än.";
    const std::string negativeAmount = "Ränta och påminnelseavgift kan inte vara negativa.";
    const Case cases[] = {
        {"draft invoice", reminder(draft.id()), notIssued},
        {"unknown invoice", reminder(Uuid::random()), notIssued},
        {"negative rate", negativeRate, "Räntesatsen kan inte vara negativ."},
        {"lowest rate", lowestRate, "Räntesatsen kan inte vara negativ."},
        {"negative fee", reminder(invoice.id, Money{0}, Money{-6000}), negativeAmount},
        {"lowest fee", reminder(invoice.id, Money{0}, Money{least}), negativeAmount},
        {"negative interest", reminder(invoice.id, Money{-1}, Money{0}), negativeAmount},
        {"lowest interest", reminder(invoice.id, Money{least}, Money{most}), negativeAmount},
    };
    // Counted after the valid reminder was logged, so any later difference comes from a refused
    // one.
    const auto auditBefore = auditCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db.createReminder(c.reminder);
            // Records the failure and goes on, so the checks after the catch still show what was
            // stored.
            ADD_FAILURE() << "stored";
        } catch (const InvoiceError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(auditCount(), auditBefore);
        EXPECT_EQ(db.observeReminders().current(), (std::vector<InvoiceReminder>{stored}));
    }

    // The largest amounts are stated as they are.
    db.createReminder(reminder(invoice.id, Money{most}, Money{most}));
    // The largest value, 9223372036854775807 öre, splits into 92233720368547758 kr and 07 öre.
    // Going through a double would lose the last digits.
    EXPECT_EQ(lastAudit().summary,
              "Skickade påminnelse för faktura 1001, ränta 92233720368547758.07 kr, avgift "
              "92233720368547758.07 kr");

    // The same id again is refused by the database.
    EXPECT_ANY_THROW(db.createReminder(stored));
    // The two rows are `stored` and the one with the largest amounts; the eight refused cases and
    // the repeated id added none.
    EXPECT_EQ(db.observeReminders().current().size(), 2u);
}

// The sheet computes the interest from the rate the user typed; a rate whose interest leaves the
// range is a clear error, never a crash, and nothing is recorded.
TEST_F(RemindersTest, InterestOfAnAbsurdRateIsTooLarge)
{
    // Half the largest 64-bit value times 125000 öre is far outside the range, before the 16 days
    // from 4 to 20 April are counted.
    try {
        (void)LatePayment::interest(Money{125000},
                                    VatRate{std::numeric_limits<std::int64_t>::max() / 2},
                                    day("2025-04-04"),
                                    day("2025-04-20"));
        ADD_FAILURE() << "computed";
    } catch (const ArithmeticError& error) {
        EXPECT_STREQ(error.what(), "Beloppet är för stort.");
    }
}

TEST_F(RemindersTest, TheLetterIsStoredOnce)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    // An unknown reminder id is passed over without an error, and its bytes are not left behind as
    // an attachment.
    db.storeReminderDocument(Uuid::random(), pdf("%PDF ingen"), "Påminnelse.pdf");
    EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 0);

    const auto first = reminder(invoice.id);
    const auto second = reminder(invoice.id);
    db.createReminder(first);
    db.createReminder(second);
    db.storeReminderDocument(first.id, pdf("%PDF brev"), "Påminnelse faktura 1001.pdf");
    // The first letter stays: this second one for the same reminder is ignored, as the filename
    // and the attachment count below show.
    db.storeReminderDocument(first.id, pdf("%PDF annat brev"), "Annat.pdf");
    // The same bytes as the first reminder's letter under another name, so this reminder is linked
    // to the existing attachment, which keeps its first filename.
    db.storeReminderDocument(second.id, pdf("%PDF brev"), "Påminnelse faktura 1001 igen.pdf");

    const auto reminders = db.observeReminders().current();
    // Stops the test here on failure, since the lines below index both elements. The dates are
    // equal, so reminders[0] is `first`.
    ASSERT_EQ(reminders.size(), 2u);
    const auto letter = db.attachment(reminders[0].attachmentId.value()).value();
    EXPECT_EQ(letter.originalFilename, "Påminnelse faktura 1001.pdf");
    EXPECT_EQ(letter.contentType, "com.adobe.pdf");
    EXPECT_EQ(reminders[1].attachmentId, letter.id) << "the same bytes are stored once";
    EXPECT_EQ(count("SELECT COUNT(*) FROM attachment"), 1);
    // The letter is linked to no voucher, yet it must not turn up in the inbox as a document
    // waiting to be booked.
    EXPECT_TRUE(db.observeInbox().current().empty());
}

} // namespace
} // namespace varnolt
