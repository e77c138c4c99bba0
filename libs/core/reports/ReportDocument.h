#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/foundation/Instant.h"

namespace varnolt {

// A table of text cells. Amounts arrive already formatted; the renderer only aligns them.
struct ReportTable
{
    struct Column
    {
        // May be empty: an unlabelled text column or a narrow spacer.
        std::string title;
        // A relative weight: how the columns share the width their content leaves over.
        double width = 1.0;
        // Right-aligned amounts.
        bool isNumeric = false;

        // A column of amounts: width 2.0, numeric.
        [[nodiscard]] static Column amount(std::string title);

        friend bool operator==(const Column&, const Column&) = default;
    };

    enum class Style {
        normal,
        // The heading line of a group of rows.
        group,
        // A sum inside the table.
        subtotal,
        // A final or cumulative sum.
        total,
    };

    struct Row
    {
        // Cell i belongs to column i.
        std::vector<std::string> cells;
        Style style = Style::normal;

        friend bool operator==(const Row&, const Row&) = default;
    };

    std::vector<Column> columns;
    std::vector<Row> rows;

    friend bool operator==(const ReportTable&, const ReportTable&) = default;
};

// A printable report as plain data: the app renders it as A4 pages or on screen, tests compare it.
struct ReportDocument
{
    struct Heading
    {
        std::string text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };

    // Running text; the renderer wraps it.
    struct Paragraph
    {
        std::string text;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };

    using Block = std::variant<Heading, Paragraph, ReportTable>;

    std::string title;
    // Company, period, cut-off day.
    std::string subtitle;
    std::vector<Block> blocks;
    // When the document was built; two builds at different moments are unequal.
    Instant generatedAt;

    // A stable, line-oriented text of every field, for golden files and review. Texts are quoted as
    // JSON strings (UTF-8 kept as is), widths in their shortest form, the time in its stored UTC
    // form:
    //   title "Grundbok"
    //   subtitle "…"
    //   generatedAt 2025-03-05 08:14:00.000
    //   heading "…"
    //   paragraph "…"
    //   table
    //     column "Debet" 2 numeric
    //     row normal "…" "…"
    [[nodiscard]] std::string dump() const;

    friend bool operator==(const ReportDocument&, const ReportDocument&) = default;
};

[[nodiscard]] std::string_view toText(ReportTable::Style style);

} // namespace varnolt

template <>
struct std::hash<varnolt::ReportTable>
{
    std::size_t operator()(const varnolt::ReportTable& table) const noexcept;
};

template <>
struct std::hash<varnolt::ReportDocument>
{
    std::size_t operator()(const varnolt::ReportDocument& document) const noexcept;
};
