/*
 * Saves and removes booking templates, each change in the same write as an audit entry with a
 * Swedish summary. Both methods first fetch the stored record inside that write; what they find
 * decides between insert, update and doing nothing, and gives the summary its earlier state. The
 * summary helpers only build text and touch no database.
 */
#include <string>
#include <string_view>

#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

std::string_view partWord(TemplateLine::Part part)
{
    switch (part) {
    case TemplateLine::Part::amount:
        return "belopp";
    case TemplateLine::Part::amountExcludingVat:
        return "exkl. moms";
    case TemplateLine::Part::vatIncluded:
        return "moms";
    case TemplateLine::Part::vatOnTop:
        return "moms ovanpå";
    }
    // A value that none of the cases names reads as the whole amount.
    return "belopp";
}

// "25 %: D 4010 exkl. moms, D 2640 moms, K 1930 belopp"; payment lines are not marked.
std::string describe(const BookingTemplate& bookingTemplate)
{
    std::string text = bookingTemplate.vatRate.description() + ": ";
    // Empty ahead of the first line and a comma from then on, so a template without lines ends
    // after the colon.
    const char* separator = "";
    for (const auto& line : bookingTemplate.lines) {
        text += separator;
        text += line.side == TemplateLine::Side::debit ? "D " : "K ";
        text += std::to_string(line.account);
        text += ' ';
        text += partWord(line.part);
        separator = ", ";
    }
    return text;
}

// The order of the checks decides what is told: a save that switches isActive is summed up as that
// switch alone, even when the name or the lines changed with it. Lines are spelled out only when
// isActive stayed as it was.
std::string templateSummary(const std::optional<BookingTemplate>& before,
                            const BookingTemplate& after)
{
    if (!before) {
        return "Lade till mallen " + after.name;
    }
    if (!before->isActive && after.isActive) {
        return "Aktiverade mallen " + after.name;
    }
    if (before->isActive && !after.isActive) {
        return "Inaktiverade mallen " + after.name;
    }
    return "Ändrade mallen " + after.name + ": " + describe(after);
}

} // namespace

void AppDatabase::save(const BookingTemplate& bookingTemplate) const
{
    // Runs before the write is opened, so a template it throws on never gets as far as the
    // database.
    bookingTemplate.validate();
    write(*this, [&](sqlite::Connection& db) {
        const auto existing = fetchByKey<BookingTemplate>(db, bookingTemplate.id);
        // Saving an unchanged template leaves no audit entry.
        if (existing && *existing == bookingTemplate) {
            return;
        }
        // A copy, because a new template has its sortOrder replaced below; the caller's object
        // keeps the order it came with.
        BookingTemplate stored = bookingTemplate;
        if (existing) {
            update(db, stored);
        } else {
            // A new template always goes last, whatever order it came with.
            stored.sortOrder = db.fetchOne<std::optional<std::int64_t>>(
                                     "SELECT MAX(sortOrder) FROM bookingTemplate")
                                   .value_or(std::nullopt)
                                   .value_or(0)
                               + 1;
            // MAX over an empty table gives one row holding NULL, hence two value_or steps above:
            // the first template gets 0 + 1 = 1, and one added when the highest order is 7 gets 8.
            insert(db, stored);
        }
        appendAudit(*this,
                    db,
                    AuditKind::templateChanged,
                    templateSummary(existing, stored),
                    entityId(stored.id));
    });
}

void AppDatabase::deleteTemplate(const Uuid& id) const
{
    write(*this, [&](sqlite::Connection& db) {
        const auto existing = fetchByKey<BookingTemplate>(db, id);
        // An unknown id is no error: nothing is deleted and nothing is audited.
        if (!existing) {
            return;
        }
        deleteRecord(db, *existing);
        appendAudit(*this,
                    db,
                    AuditKind::templateChanged,
                    "Tog bort mallen " + existing->name,
                    entityId(id));
    });
}

} // namespace varnolt
