#include "database/internal/Guards.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database/AppDatabase.h"
#include "database/Migrations.h"
#include "database/UserMessage.h"
#include "database/internal/Access.h"
#include "database/internal/Frame.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Statement.h"

namespace varnolt {

namespace {

using Triggers = std::map<std::string, std::string>;

Triggers triggersOf(sqlite::Connection& connection)
{
    Triggers triggers;
    auto list = connection.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (list.step()) {
        triggers.emplace(list.column<std::string>(0), list.column<std::string>(1));
    }
    return triggers;
}

// The triggers of a current database, with their text as SQLite keeps it: what the migrations
// make of a new database, so the text is exactly theirs, drops and replacements included.
const Triggers& migratedTriggers()
{
    static const Triggers triggers = [] {
        auto scratch = sqlite::Connection::openInMemory();
        migrate(scratch);
        return triggersOf(scratch);
    }();
    return triggers;
}

// "a, b och c", at most `shown` names and then how many more.
std::string listed(const std::vector<std::string>& names)
{
    constexpr std::size_t shown = 5;
    std::vector<std::string> parts(
        names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), shown)));
    if (names.size() > shown) {
        parts.push_back(std::to_string(names.size() - shown) + " till");
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " och " : ", ") + parts[i];
    }
    return text;
}

std::string auditSummary(const GuardsCheck& check)
{
    std::string text = "Lade tillbaka databasens skydd";
    if (!check.missing.empty()) {
        text += " som saknades (" + listed(check.missing) + ")";
    }
    if (!check.changed.empty()) {
        text += std::string(check.missing.empty() ? "" : " och") + " som var ändrade ("
                + listed(check.changed) + ")";
    }
    return text;
}

} // namespace

GuardsCheck brokenGuards(sqlite::Connection& connection)
{
    GuardsCheck check;
    if (hasPendingMigrations(connection) || hasUnknownMigrations(connection)) {
        return check;
    }
    const Triggers present = triggersOf(connection);
    for (const auto& [name, sql] : migratedTriggers()) {
        const auto found = present.find(name);
        if (found == present.end()) {
            check.missing.push_back(name);
        } else if (found->second != sql) {
            check.changed.push_back(name);
        }
    }
    return check;
}

void restoreGuards(sqlite::Connection& connection, const GuardsCheck& check)
{
    for (const auto* names : {&check.missing, &check.changed}) {
        for (const auto& name : *names) {
            connection.execute("DROP TRIGGER IF EXISTS \"" + name + "\"");
            connection.execute(migratedTriggers().at(name));
        }
    }
}

std::int64_t schemaVersion(sqlite::Connection& connection)
{
    return connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
}

GuardsCheck AppDatabase::checkGuards() const
{
    GuardsWatch& watch = AppDatabaseAccess::guards(*this);
    auto looked = read(*this, [](sqlite::Connection& connection) {
        return std::pair{brokenGuards(connection), schemaVersion(connection)};
    });
    GuardsCheck check = std::move(looked.first);
    if (check.foundNothing()) {
        watch.checkedSchemaVersion = looked.second;
        return check;
    }
    try {
        // Looked at again under the write lock: another program may have put them back since.
        const std::int64_t version = write(*this, [&](sqlite::Connection& connection) {
            check = brokenGuards(connection);
            if (!check.foundNothing()) {
                restoreGuards(connection, check);
                appendAudit(
                    *this, connection, AuditKind::booksChecked, auditSummary(check), std::nullopt);
            }
            return schemaVersion(connection);
        });
        check.restored = !check.foundNothing();
        watch.checkedSchemaVersion = version;
    } catch (const std::exception& error) {
        check.restoreFailure = userMessage(error);
        // Told once: the next opening, or the next change of the schema, tries again.
        watch.checkedSchemaVersion = looked.second;
    }
    return check;
}

GuardsCheck AppDatabase::checkGuardsIfSchemaChanged() const
{
    const std::int64_t version =
        read(*this, [](sqlite::Connection& connection) { return schemaVersion(connection); });
    if (version == AppDatabaseAccess::guards(*this).checkedSchemaVersion) {
        return {};
    }
    return checkGuards();
}

GuardsCheck AppDatabase::guardsCheckedAtOpening() const
{
    GuardsWatch& watch = AppDatabaseAccess::guards(*this);
    const std::lock_guard lock(watch.lock);
    return watch.atOpening;
}

std::optional<std::string> guardsCheckMessage(const GuardsCheck& check)
{
    if (check.foundNothing()) {
        return std::nullopt;
    }
    std::vector<std::string> names = check.missing;
    names.insert(names.end(), check.changed.begin(), check.changed.end());
    std::string text = names.size() == 1
                           ? "Skyddet " + names.front() + " i företagets databas "
                                 + (check.missing.empty() ? "var ändrat." : "saknades.")
                           : std::to_string(names.size())
                                 + " av skydden i företagets databas saknades eller var ändrade: "
                                 + listed(names) + ".";
    text += " Så blir det bara när ett annat program har ändrat filen.";
    const bool one = names.size() == 1;
    if (check.restored) {
        text += std::string(one ? " Varnolt har lagt tillbaka det som det ska vara"
                                : " Varnolt har lagt tillbaka dem som de ska vara")
                + "; det står i behandlingshistoriken. Bokföringen kontrolleras på nytt.";
    } else {
        text += std::string(one ? " Det" : " De") + " kunde inte läggas tillbaka just nu: "
                + check.restoreFailure + " Tills " + (one ? "det" : "de")
                + " är tillbaka kan ett annat program ändra bokföringen förbi reglerna; öppna "
                  "företaget igen för att försöka på nytt.";
    }
    return text;
}

} // namespace varnolt
