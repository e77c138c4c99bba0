/*
 * Saves an account and records in the audit log what changed. The row found before the write
 * decides both whether to insert or update and how the summary is worded.
 */
#include <string>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

std::string accountSummary(const std::optional<Account>& before, const Account& after)
{
    if (!before) {
        return "Lade till konto " + after.title();
    }
    // A change of active state takes precedence: an account renamed and activated in one save is
    // logged as activated.
    if (!before->isActive && after.isActive) {
        return "Aktiverade konto " + after.title();
    }
    if (before->isActive && !after.isActive) {
        return "Inaktiverade konto " + after.title();
    }
    // Reached only with the active state unchanged; save() has already returned if the name was
    // the same too.
    return "Bytte namn på konto " + std::to_string(after.number) + ": " + before->name + " → "
           + after.name;
}

} // namespace

void AppDatabase::save(const Account& account) const
{
    if (!Account::isValidNumber(account.number)) {
        throw BookkeepingError(BookkeepingError::InvalidAccountNumber{account.number});
    }
    write(*this, [&](sqlite::Connection& db) {
        const auto existing = fetchByKey<Account>(db, account.number);
        // Saving an unchanged account writes neither the row nor an audit entry.
        if (existing && existing->name == account.name && existing->isActive == account.isActive) {
            return;
        }
        if (existing) {
            update(db, account);
        } else {
            insert(db, account);
        }
        appendAudit(*this,
                    db,
                    AuditKind::accountChanged,
                    accountSummary(existing, account),
                    std::to_string(account.number));
    });
}

} // namespace varnolt
