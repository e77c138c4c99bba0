/*
 * Stores payment reminders for issued invoices, links the letter's PDF to them and lets callers
 * observe the list. A reminder is inserted together with its audit entry in one write. Its
 * document comes in a later call, which finds the reminder by id and links an imported attachment
 * to it.
 */
#include "core/foundation/Text.h"
#include "core/invoicing/InvoiceError.h"
#include "database/AppDatabase.h"
#include "database/AttachmentStore.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"

namespace varnolt {

InvoiceReminder AppDatabase::createReminder(const InvoiceReminder& reminder) const
{
    // A negative rate or amount would claim money back from the customer on the letter.
    if (reminder.interestRate.basisPoints < 0) {
        throw InvoiceError(InvoiceError::NegativeInterestRate{});
    }
    // Zero passes for both, so a reminder can go out without interest or without a fee.
    if (reminder.interest < Money::zero || reminder.fee < Money::zero) {
        throw InvoiceError(InvoiceError::NegativeReminderAmount{});
    }
    return write(*this, [&](sqlite::Connection& connection) {
        // An invoice that does not exist gives the same NotIssued error as one that is still a
        // draft.
        const auto invoice = fetchByKey<Invoice>(connection, reminder.invoiceId);
        if (!invoice || !invoice->isIssued()) {
            throw InvoiceError(InvoiceError::NotIssued{});
        }
        insert(connection, reminder);
        appendAudit(*this,
                    connection,
                    AuditKind::reminderSent,
                    "Skickade påminnelse för " + unicode::lowercased(invoice->title()) + ", ränta "
                        + reminder.interest.decimalString() + " kr, avgift "
                        + reminder.fee.decimalString() + " kr",
                    entityId(invoice->id));
        return reminder;
    });
}

void AppDatabase::storeReminderDocument(const Uuid& reminderId,
                                        std::span<const std::uint8_t> pdf,
                                        std::string_view filename) const
{
    const auto reminder = read(*this, [&](sqlite::Connection& connection) {
        return fetchByKey<InvoiceReminder>(connection, reminderId);
    });
    // An unknown reminder, or one that already has its letter, ends the call without an error and
    // before anything is imported.
    if (!reminder || reminder->attachmentId) {
        return;
    }
    // The import runs between the read above and the write below, so the reminder may have changed
    // by then and is fetched again before it is linked.
    const AttachmentImport imported = importAttachment(pdf, filename, UniformType::pdf());
    write(*this, [&](sqlite::Connection& connection) {
        // The first letter stored stays; a concurrent call's import is left unlinked.
        auto current = fetchByKey<InvoiceReminder>(connection, reminderId);
        if (current && !current->attachmentId) {
            current->attachmentId = imported.attachment.id;
            update(connection, *current);
        }
    });
}

DatabaseObservation<std::vector<InvoiceReminder>> AppDatabase::observeReminders() const
{
    return observe<std::vector<InvoiceReminder>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchAll<InvoiceReminder>(connection,
                                             "SELECT * FROM invoiceReminder ORDER BY date, rowid");
        },
        true);
}

} // namespace varnolt
