#include "database/internal/Guards.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/HandedOverWrite.h"
#include "database/Migrations.h"
#include "database/UserMessage.h"
#include "database/internal/Access.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/Frame.h"
#include "database/internal/sqlite/Connection.h"
#include "database/internal/sqlite/Pool.h"
#include "database/internal/sqlite/Statement.h"
#include "database/internal/sqlite/Transaction.h"
#include "database/internal/tables/BooksTables.h"
#include "platform/AppInfo.h"

namespace varnolt {

namespace {

// A trigger's text and the table it is on.
struct Trigger
{
    std::string sql;
    std::string table;
};

using Triggers = std::map<std::string, Trigger>;

Triggers triggersOf(sqlite::Connection& connection)
{
    Triggers triggers;
    auto list =
        connection.prepare("SELECT name, sql, tbl_name FROM sqlite_master WHERE type = 'trigger'");
    while (list.step()) {
        triggers.emplace(list.column<std::string>(0),
                         Trigger{list.column<std::optional<std::string>>(1).value_or(""),
                                 list.column<std::string>(2)});
    }
    return triggers;
}

// The indexes made with CREATE INDEX, by name: their text and table. SQLite's own indexes of a
// table's keys are part of the table's text.
Triggers indexesOf(sqlite::Connection& connection)
{
    Triggers indexes;
    auto list = connection.prepare(
        "SELECT name, sql, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (list.step()) {
        indexes.emplace(list.column<std::string>(0),
                        Trigger{list.column<std::optional<std::string>>(1).value_or(""),
                                list.column<std::string>(2)});
    }
    return indexes;
}

// What the migrations make of a new database: its triggers, with their text as SQLite keeps it
// (exactly theirs, drops and replacements included), its indexes and its tables with their text.
struct Migrated
{
    Triggers triggers;
    Triggers indexes;
    std::set<std::string> tables;
    std::map<std::string, std::string> tableTexts;
};

const Migrated& migrated()
{
    static const Migrated made = [] {
        auto scratch = sqlite::Connection::openInMemory();
        migrate(scratch);
        Migrated found{triggersOf(scratch), indexesOf(scratch), {}, {}};
        auto tables = scratch.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        while (tables.step()) {
            found.tables.insert(tables.column<std::string>(0));
            found.tableTexts.emplace(tables.column<std::string>(0),
                                     tables.column<std::optional<std::string>>(1).value_or(""));
        }
        return found;
    }();
    return made;
}

const Triggers& migratedTriggers()
{
    return migrated().triggers;
}

// Whether an index another program put on a table of the books can refuse or change a write:
// unique, partial, on an expression or in a collation only that program may know (a write
// through it fails). A plain index on columns changes nothing but the room and the time, and
// stays.
bool actsOnWrites(sqlite::Connection& connection, const std::string& index)
{
    try {
        const auto list = connection.fetchOne<std::int64_t>(
            "SELECT l.\"unique\" OR l.partial FROM sqlite_master m, pragma_index_list(m.tbl_name) "
            "l "
            "WHERE m.type = 'index' AND m.name = ?1 AND l.name = ?1",
            index);
        const auto otherwise = connection.fetchOne<std::int64_t>(
            "SELECT count(*) FROM pragma_index_xinfo(?) WHERE key = 1 AND (cid = -2 OR "
            "upper(coalesce(coll, '')) NOT IN ('BINARY', 'NOCASE', 'RTRIM'))",
            index);
        return list.value_or(1) != 0 || otherwise.value_or(1) != 0;
    } catch (const DatabaseError&) {
        return true;
    }
}

std::string quotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// A trigger's or index's name as a message or the history shows it. Another program chose it:
// without the characters that turn a line around or break it, and at most 60 characters.
std::string shownName(const std::string& name)
{
    constexpr std::size_t longest = 60;
    // Only the start is ever shown; a name may be megabytes long.
    std::string shown =
        text::removingControlAndDirectionCharacters(std::string_view(name).substr(0, longest * 16));
    const auto characters = text::graphemes(shown);
    if (characters.size() > longest || name.size() > longest * 16) {
        const auto& last = characters[std::min(characters.size(), longest) - 1];
        shown = text::trimmedWhiteSpace(std::string_view(shown).substr(
                    0, static_cast<std::size_t>(last.data() - shown.data()) + last.size()))
                + "…";
    }
    shown = text::trimmedWhiteSpace(shown);
    return shown.empty() ? std::string("utan namn") : shown;
}

// "a, b och c", at most `shown` names and then how many more.
std::string listed(const std::vector<std::string>& names)
{
    constexpr std::size_t shown = 5;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < std::min(names.size(), shown); ++i) {
        parts.push_back(shownName(names[i]));
    }
    if (names.size() > shown) {
        parts.push_back(std::to_string(names.size() - shown) + " till");
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " och " : ", ") + parts[i];
    }
    return text;
}

// What the write did, as its audit row tells it: the guards only when they were put back.
std::string auditSummary(const GuardsCheck& check, bool guardsRestored)
{
    std::string text;
    if (!check.foreign.empty()) {
        text = "Tog bort utlösare som ett annat program hade lagt till (" + listed(check.foreign)
               + ")";
    }
    if (!check.foreignIndexes.empty()) {
        text += std::string(text.empty() ? "Tog bort" : " och") + " index som ett annat program "
                + "hade lagt till och som kunde stoppa eller ändra skrivningar ("
                + listed(check.foreignIndexes) + ")";
    }
    if (!guardsRestored || (check.missing.empty() && check.changed.empty())) {
        return text;
    }
    text += text.empty() ? "Lade tillbaka databasens skydd" : " och lade tillbaka databasens skydd";
    if (!check.missing.empty()) {
        text += " som saknades (" + listed(check.missing) + ")";
    }
    if (!check.changed.empty()) {
        text += std::string(check.missing.empty() ? "" : " och") + " som var ändrade ("
                + listed(check.changed) + ")";
    }
    return text;
}

void appendGuardsAudit(sqlite::Connection& connection, const Clock& clock, std::string summary)
{
    insert(connection,
           AuditEvent{Uuid::random(),
                      clock.now(),
                      AuditKind::booksChecked,
                      std::move(summary),
                      std::nullopt,
                      AppInfo::version()});
}

// Inside a write, before its own statements: another program's triggers go (or the write fails),
// the guards are put back when they can be, and the audit row tells what was done.
void mendGuards(sqlite::Connection& connection, GuardsCheck& check, const Clock& clock)
{
    for (const auto& name : check.foreign) {
        connection.execute("DROP TRIGGER IF EXISTS " + quotedName(name));
    }
    for (const auto& name : check.foreignIndexes) {
        connection.execute("DROP INDEX IF EXISTS " + quotedName(name));
    }
    check.foreignRemoved = !check.foreign.empty() || !check.foreignIndexes.empty();
    bool guardsRestored = true;
    if (!check.missing.empty() || !check.changed.empty()) {
        try {
            sqlite::Transaction restoring(connection);
            GuardsCheck guards;
            guards.missing = check.missing;
            guards.changed = check.changed;
            restoreGuards(connection, guards);
            restoring.commit();
        } catch (const DatabaseError& error) {
            // A table gone: told, and tried again at the next change of the schema.
            guardsRestored = false;
            check.restoreFailure = userMessage(error);
        }
    }
    check.restored = guardsRestored;
    const std::string summary = auditSummary(check, guardsRestored);
    if (!summary.empty()) {
        appendGuardsAudit(connection, clock, summary);
    }
}

void merge(GuardsCheck& into, GuardsCheck found)
{
    if (into.foundNothing()) {
        into = std::move(found);
        return;
    }
    const auto append = [](std::vector<std::string>& to, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            if (std::find(to.begin(), to.end(), name) == to.end()) {
                to.push_back(name);
            }
        }
    };
    append(into.missing, found.missing);
    append(into.changed, found.changed);
    append(into.foreign, found.foreign);
    append(into.foreignIndexes, found.foreignIndexes);
    into.restored = into.restored && found.restored;
    into.foreignRemoved = into.foreignRemoved || found.foreignRemoved;
    if (into.restoreFailure.empty()) {
        into.restoreFailure = found.restoreFailure;
    }
}

GuardsCheck takeUntold(GuardsWatch& watch)
{
    const std::lock_guard lock(watch.lock);
    return std::exchange(watch.untold, GuardsCheck{});
}

// Varnolt's count of its writes and the count of the last one that found another program's
// change; absent in a file without them.
struct Mark
{
    std::int64_t count = 0;
    std::int64_t otherSeenAt = 0;
};

std::optional<Mark> markOf(sqlite::Connection& connection)
{
    try {
        auto& statement =
            connection.cachedStatement("SELECT count, otherSeenAt FROM ownWriteMark WHERE id = 1");
        if (!statement.step()) {
            return std::nullopt;
        }
        Mark mark{statement.column<std::int64_t>(0), statement.column<std::int64_t>(1)};
        statement.reset();
        return mark;
    } catch (const DatabaseError&) {
        // The table gone: every write is another program's as far as this look can tell.
        return std::nullopt;
    }
}

std::int64_t dataVersion(sqlite::Connection& connection)
{
    return connection.fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
}

// Whether another program wrote the file since the watch's last look, from what the look sees
// now. The first look only learns where things stand: the opening's check covers what came before.
bool writtenByAnother(const GuardsWatch& watch,
                      std::int64_t version,
                      const std::optional<Mark>& mark)
{
    if (watch.seenDataVersion < 0 || version == watch.seenDataVersion) {
        return false;
    }
    if (!mark) {
        return true;
    }
    // Moved without Varnolt's count moving, or a Varnolt write since found another's change.
    return mark->count == watch.seenMark || mark->otherSeenAt > watch.seenMark;
}

void writeStarts(sqlite::Connection& connection, GuardsWatch& watch)
{
    GuardsWatch::Pending& pending = watch.pending;
    pending = {};
    if (schemaVersion(connection) != watch.checkedSchemaVersion) {
        GuardsCheck check = brokenGuards(connection);
        if (!check.foundNothing()) {
            mendGuards(connection, check, *watch.clock);
            pending.found = std::move(check);
        }
        pending.checkedSchemaVersion = schemaVersion(connection);
    }
    const std::optional<Mark> mark = markOf(connection);
    pending.dataVersion = dataVersion(connection);
    const bool other = writtenByAnother(watch, pending.dataVersion, mark);
    if (other) {
        bookstrust::writtenByAnother(watch.file);
    }
    if (!mark) {
        return;
    }
    pending.markBefore = mark->count;
    auto& count =
        connection.cachedStatement("UPDATE ownWriteMark SET count = count + 1, otherSeenAt = "
                                   "CASE WHEN ?1 THEN count + 1 ELSE otherSeenAt END WHERE id = 1");
    count.bind(1, other ? std::int64_t{1} : std::int64_t{0});
    count.execute();
    pending.marked = true;
}

void writeEnded(GuardsWatch& watch, bool committed)
{
    GuardsWatch::Pending pending = std::exchange(watch.pending, GuardsWatch::Pending{});
    if (pending.dataVersion < 0) {
        return; // ended before its start looked
    }
    watch.seenDataVersion = pending.dataVersion;
    watch.seenMark = pending.markBefore + (committed && pending.marked ? 1 : 0);
    if (!committed) {
        return;
    }
    if (pending.checkedSchemaVersion) {
        watch.checkedSchemaVersion = *pending.checkedSchemaVersion;
    }
    if (pending.found) {
        const std::lock_guard lock(watch.lock);
        merge(watch.untold, std::move(*pending.found));
    }
}

} // namespace

GuardsCheck brokenGuards(sqlite::Connection& connection)
{
    GuardsCheck check;
    if (hasPendingMigrations(connection) || hasUnknownMigrations(connection)) {
        return check;
    }
    const Triggers present = triggersOf(connection);
    for (const auto& [name, trigger] : migratedTriggers()) {
        const auto found = present.find(name);
        if (found == present.end()) {
            check.missing.push_back(name);
        } else if (found->second.sql != trigger.sql) {
            check.changed.push_back(name);
        }
    }
    // A trigger on a table of another program's, or on a view, acts on nothing Varnolt writes.
    for (const auto& [name, trigger] : present) {
        if (!migratedTriggers().contains(name) && migrated().tables.contains(trigger.table)) {
            check.foreign.push_back(name);
        }
    }
    // A migration's own index whose text differs is not put back here: only writable_schema
    // changes it in place, and the pages then fail SQLite's check, which tells the damage.
    const Triggers indexes = indexesOf(connection);
    for (const auto& [name, index] : indexes) {
        if (!migrated().indexes.contains(name) && migrated().tables.contains(index.table)
            && actsOnWrites(connection, name)) {
            check.foreignIndexes.push_back(name);
        }
    }
    return check;
}

std::vector<std::string> changedTables(sqlite::Connection& connection)
{
    std::vector<std::string> changed;
    if (hasPendingMigrations(connection) || hasUnknownMigrations(connection)) {
        return changed;
    }
    auto tables = connection.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    while (tables.step()) {
        const auto found = migrated().tableTexts.find(tables.column<std::string>(0));
        if (found != migrated().tableTexts.end()
            && tables.column<std::optional<std::string>>(1).value_or("") != found->second) {
            changed.push_back(found->first);
        }
    }
    std::ranges::sort(changed);
    return changed;
}

void restoreGuards(sqlite::Connection& connection, const GuardsCheck& check)
{
    for (const auto& name : check.foreign) {
        connection.execute("DROP TRIGGER IF EXISTS " + quotedName(name));
    }
    for (const auto& name : check.foreignIndexes) {
        connection.execute("DROP INDEX IF EXISTS " + quotedName(name));
    }
    for (const auto* names : {&check.missing, &check.changed}) {
        for (const auto& name : *names) {
            connection.execute("DROP TRIGGER IF EXISTS \"" + name + "\"");
            connection.execute(migratedTriggers().at(name).sql);
        }
    }
}

void frameWrites(sqlite::Pool& pool, GuardsWatch& watch, const Clock& clock)
{
    watch.framed = true;
    watch.file = pool.path();
    watch.clock = &clock;
    pool.setWriteFrame([&watch](sqlite::Connection& connection) { writeStarts(connection, watch); },
                       [&watch](bool committed) { writeEnded(watch, committed); });
}

bool lookForOtherWrites(sqlite::Pool& pool, GuardsWatch& watch)
{
    if (!watch.framed) {
        return false;
    }
    const UpkeepWrites upkeep;
    return pool.writeWithoutTransaction([&](sqlite::Connection& connection) {
        std::optional<Mark> mark;
        std::int64_t version = 0;
        {
            // The mark first, so the data version is that of the same snapshot.
            sqlite::Transaction snapshot(connection);
            mark = markOf(connection);
            version = dataVersion(connection);
            snapshot.commit();
        }
        const bool other = writtenByAnother(watch, version, mark);
        watch.seenDataVersion = version;
        watch.seenMark = mark ? mark->count : -1;
        if (other) {
            bookstrust::writtenByAnother(watch.file);
        }
        return other;
    });
}

std::vector<std::string> rowsBelowFirstRowid(sqlite::Connection& connection)
{
    std::vector<std::string> found;
    const auto present = connection.fetchAll<std::string>(
        "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (const auto& table : present) {
        if (!migrated().tables.contains(table)) {
            continue;
        }
        // The rowid's own order: one step into the table per table.
        const auto rows = connection
                              .fetchOne<std::int64_t>("SELECT count(*) FROM " + quotedName(table)
                                                      + " WHERE rowid <= 0")
                              .value_or(0);
        if (rows > 0) {
            found.push_back(table + " (" + std::to_string(rows) + (rows == 1 ? " rad" : " rader")
                            + ")");
        }
    }
    return found;
}

std::int64_t schemaVersion(sqlite::Connection& connection)
{
    return connection.fetchOne<std::int64_t>("PRAGMA schema_version").value_or(0);
}

GuardsCheck AppDatabase::checkGuards() const
{
    const UpkeepWrites upkeep;
    GuardsWatch& watch = AppDatabaseAccess::guards(*this);
    sqlite::Pool& pool = AppDatabaseAccess::writer(*this);
    (void)lookForOtherWrites(pool, watch);
    auto looked = read(*this, [](sqlite::Connection& connection) {
        return std::pair{brokenGuards(connection), schemaVersion(connection)};
    });
    GuardsCheck check = std::move(looked.first);
    watch.lookedSchemaVersion = looked.second;
    if (check.foundNothing()) {
        watch.checkedSchemaVersion = looked.second;
        return takeUntold(watch);
    }
    if (watch.framed) {
        try {
            // The write's start looks again under the write lock (another program may have put
            // them back since) and mends what it finds; nothing else is written.
            watch.checkedSchemaVersion = -1;
            write(*this, [](sqlite::Connection&) {});
            return takeUntold(watch);
        } catch (const std::exception& error) {
            // Another program's trigger that cannot be dropped now: every write tries again, and
            // fails, until it can.
            check.restoreFailure = userMessage(error);
            return check;
        }
    }
    try {
        // Looked at again under the write lock: another program may have put them back since.
        const std::int64_t version = write(*this, [&](sqlite::Connection& connection) {
            check = brokenGuards(connection);
            if (!check.foundNothing()) {
                restoreGuards(connection, check);
                appendAudit(*this,
                            connection,
                            AuditKind::booksChecked,
                            auditSummary(check, true),
                            std::nullopt);
            }
            return schemaVersion(connection);
        });
        check.restored = !check.foundNothing();
        check.foreignRemoved = !check.foreign.empty() || !check.foreignIndexes.empty();
        watch.checkedSchemaVersion = version;
        watch.lookedSchemaVersion = version;
    } catch (const std::exception& error) {
        check.restoreFailure = userMessage(error);
        // Told once: the next opening, or the next change of the schema, tries again.
        watch.checkedSchemaVersion = looked.second;
    }
    return check;
}

GuardsCheck AppDatabase::checkGuardsIfSchemaChanged() const
{
    GuardsWatch& watch = AppDatabaseAccess::guards(*this);
    (void)lookForOtherWrites(AppDatabaseAccess::writer(*this), watch);
    const std::int64_t version =
        read(*this, [](sqlite::Connection& connection) { return schemaVersion(connection); });
    if (version == watch.lookedSchemaVersion) {
        return takeUntold(watch);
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
    std::string text;
    std::vector<std::string> names = check.missing;
    names.insert(names.end(), check.changed.begin(), check.changed.end());
    if (!names.empty()) {
        text = names.size() == 1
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
                    + "; det står i behandlingshistoriken.";
        } else {
            text += std::string(one ? " Det" : " De") + " kunde inte läggas tillbaka just nu: "
                    + check.restoreFailure + " Tills " + (one ? "det" : "de")
                    + " är tillbaka kan ett annat program ändra bokföringen förbi reglerna; öppna "
                      "företaget igen för att försöka på nytt.";
        }
    }
    if (!check.foreign.empty()) {
        const bool one = check.foreign.size() == 1;
        std::string part =
            one ? "Ett annat program hade lagt till utlösaren (trigger) "
                      + shownName(check.foreign.front())
                      + " i företagets databas; den skulle ha körts i Varnolts egna skrivningar."
                : "Ett annat program hade lagt till " + std::to_string(check.foreign.size())
                      + " utlösare (triggers) i företagets databas: " + listed(check.foreign)
                      + "; de skulle ha körts i Varnolts egna skrivningar.";
        if (check.foreignRemoved) {
            part += std::string(one ? " Varnolt har tagit bort den" : " Varnolt har tagit bort dem")
                    + "; det står i behandlingshistoriken.";
        } else {
            part += std::string(one ? " Den" : " De")
                    + (names.empty() || check.restored
                           ? " kunde inte tas bort just nu: " + check.restoreFailure
                           : std::string(" kunde inte heller tas bort."))
                    + " Varnolt skriver inget i företagets databas förrän " + (one ? "den" : "de")
                    + " är borta; öppna företaget igen för att försöka på nytt.";
        }
        text += (text.empty() ? "" : " ") + part;
    }
    if (!check.foreignIndexes.empty()) {
        const bool one = check.foreignIndexes.size() == 1;
        std::string part =
            one ? "Ett annat program hade lagt till indexet "
                      + shownName(check.foreignIndexes.front())
                      + " i företagets databas; det kunde stoppa eller ändra Varnolts egna "
                        "skrivningar."
                : "Ett annat program hade lagt till " + std::to_string(check.foreignIndexes.size())
                      + " index i företagets databas: " + listed(check.foreignIndexes)
                      + "; de kunde stoppa eller ändra Varnolts egna skrivningar.";
        if (check.foreignRemoved) {
            part += std::string(one ? " Varnolt har tagit bort det" : " Varnolt har tagit bort dem")
                    + "; det står i behandlingshistoriken.";
        } else {
            part += std::string(one ? " Det" : " De")
                    + (check.foreign.empty() && (names.empty() || check.restored)
                           ? " kunde inte tas bort just nu: " + check.restoreFailure
                           : std::string(" kunde inte heller tas bort."))
                    + " Varnolt skriver inget i företagets databas förrän " + (one ? "det" : "de")
                    + " är borta; öppna företaget igen för att försöka på nytt.";
        }
        text += (text.empty() ? "" : " ") + part;
    }
    if (check.foreignRemoved || (check.restored && !names.empty())) {
        text += " Bokföringen kontrolleras på nytt.";
    }
    return text;
}

} // namespace varnolt
