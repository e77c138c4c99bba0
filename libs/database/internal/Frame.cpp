/*
 * Writes the audit log: appendAudit stamps an event and inserts it on the connection of a
 * transaction already running, and logLaunch opens a write of its own just for that.
 */
#include "database/internal/Frame.h"

#include "database/internal/tables/BooksTables.h"
#include "platform/AppInfo.h"

namespace varnolt {

void appendAudit(const AppDatabase& database,
                 sqlite::Connection& connection,
                 AuditKind kind,
                 std::string summary,
                 std::optional<std::string> entityId)
{
    // The time comes from the handle's clock, not the system's directly, so audit rows follow
    // whatever clock the database was given.
    const AuditEvent event{Uuid::random(),
                           AppDatabaseAccess::clock(database).now(),
                           kind,
                           std::move(summary),
                           std::move(entityId),
                           AppInfo::version()};
    insert(connection, event);
}

void AppDatabase::logLaunch() const
{
    // A launch concerns no single record, hence no entity id.
    write(*this, [&](sqlite::Connection& connection) {
        appendAudit(*this,
                    connection,
                    AuditKind::appLaunched,
                    "Startade " + AppInfo::name() + " " + AppInfo::version(),
                    std::nullopt);
    });
}

std::string entityId(const Uuid& id)
{
    return id.text();
}

} // namespace varnolt
