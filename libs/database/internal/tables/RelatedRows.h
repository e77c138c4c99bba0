#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"
#include "database/internal/RowMapper.h"

// Fetching the rows that belong to a list of records (a voucher's lines, an invoice's lines), for
// the table files.
namespace varnolt::sqlite {

// SQLite allows far more, but a short list keeps each statement small.
inline constexpr std::size_t idsPerStatement = 500;

template <typename T>
using Groups = std::unordered_map<Uuid, std::vector<T>>;

// Whether any row of `table` holds its `column` as text rather than a 16-byte blob. Text sorts
// before every blob, so with an index on the column this is one short seek.
inline bool
holdsTextReferences(Connection& connection, std::string_view table, std::string_view column)
{
    const std::string name(column);
    return connection
        .fetchOne<bool>("SELECT EXISTS (SELECT 1 FROM " + std::string(table) + " WHERE " + name
                        + " >= '' AND " + name + " < x'')")
        .value_or(false);
}

// fetchGrouped() or, `listing`, fetchGroupedList().
template <DescribedRecord T, typename Id>
Groups<T> fetchGroupedRows(bool listing,
                           Connection& connection,
                           std::string_view table,
                           std::string_view column,
                           std::string_view order,
                           const std::vector<Uuid>& ids,
                           Id T::*groupField)
{
    Groups<T> groups;
    groups.reserve(ids.size());
    if (ids.empty()) {
        return groups;
    }
    // A reference stored as text (upper or lower case) belongs to the group as well; such rows
    // are rare, so each id is bound in those forms only when the table holds any.
    const bool textForms = holdsTextReferences(connection, table, column);
    const char* placeholders = textForms ? "?, ?, ?" : "?";
    for (std::size_t start = 0; start < ids.size(); start += idsPerStatement) {
        const auto chunk =
            std::span(ids).subspan(start, std::min(idsPerStatement, ids.size() - start));
        std::string sql =
            "SELECT * FROM " + std::string(table) + " WHERE " + std::string(column) + " IN (";
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            sql += i == 0 ? "" : ", ";
            sql += placeholders;
        }
        sql += ") ORDER BY " + std::string(order);
        auto statement = connection.prepare(sql);
        int index = 1;
        for (const auto& id : chunk) {
            statement.bind(index++, id);
            if (textForms) {
                const std::string upper = id.text();
                std::string lower = upper;
                std::transform(lower.begin(), lower.end(), lower.begin(), text::asciiLowercased);
                statement.bind(index++, upper);
                statement.bind(index++, lower);
            }
        }
        std::optional<RowDecoder<T>> decoder;
        while (statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
            }
            std::optional<T> row = listing ? decodeListedRow(*decoder, statement)
                                           : std::optional<T>((*decoder)(statement));
            if (!row) {
                continue;
            }
            T record = std::move(*row);
            if constexpr (std::is_same_v<Id, Uuid>) {
                groups[record.*groupField].push_back(std::move(record));
            } else {
                groups[*(record.*groupField)].push_back(std::move(record));
            }
        }
    }
    return groups;
}

// The rows of `table` whose `column` is one of `ids`, ordered by `order`, grouped by that column.
// Grouping keeps the order within each group; the ids of one chunk never split a group.
template <DescribedRecord T, typename Id>
Groups<T> fetchGrouped(Connection& connection,
                       std::string_view table,
                       std::string_view column,
                       std::string_view order,
                       const std::vector<Uuid>& ids,
                       Id T::*groupField)
{
    return fetchGroupedRows(false, connection, table, column, order, ids, groupField);
}

// The same for rows that only label a listed row (the voucher a document belongs to): a row that
// does not read is passed over as fetchList() passes it. Never for the parts of a record.
template <DescribedRecord T, typename Id>
Groups<T> fetchGroupedList(Connection& connection,
                           std::string_view table,
                           std::string_view column,
                           std::string_view order,
                           const std::vector<Uuid>& ids,
                           Id T::*groupField)
{
    return fetchGroupedRows(true, connection, table, column, order, ids, groupField);
}

template <typename Record>
std::vector<Uuid> idsOf(const std::vector<Record>& records)
{
    std::vector<Uuid> ids;
    ids.reserve(records.size());
    for (const auto& record : records) {
        ids.push_back(record.id);
    }
    return ids;
}

// The group of `id`, moved out of `groups`; empty when there is none.
template <typename T>
std::vector<T> takeGroup(Groups<T>& groups, const Uuid& id)
{
    const auto found = groups.find(id);
    return found == groups.end() ? std::vector<T>{} : std::move(found->second);
}

} // namespace varnolt::sqlite
