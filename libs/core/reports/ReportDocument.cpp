/*
 * Turns a ReportDocument into stable text for comparison and into hash values. dump() walks the
 * blocks in order and writes a line for each text, column and row, with quoted() and shortest()
 * fixing how strings and numbers look. The hashes fold the fields one by one into a seed through
 * hashInto(), and the document hash reuses the table hash.
 */
#include "core/reports/ReportDocument.h"

#include <array>
#include <charconv>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace varnolt {

namespace {

// A JSON string literal: unambiguous, one line, UTF-8 kept readable. Invalid UTF-8 is replaced
// rather than thrown, so a dump never fails.
std::string quoted(const std::string& text)
{
    // Indent -1 keeps the literal on one line, and `false` leaves characters such as å unescaped.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortest(double value)
{
    // to_chars ignores the locale and gives the shortest text that reads back as the same double:
    // 2.0 becomes "2" and 1.6 becomes "1.6". 32 characters hold any double in this form.
    std::array<char, 32> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{})
        return "?";
    return std::string(buffer.data(), end);
}

void hashInto(std::size_t& seed, std::size_t value)
{
    // The old seed is shifted into the mix, so the order of the values matters: the same texts in
    // swapped cells normally hash differently.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void hashInto(std::size_t& seed, const std::string& text)
{
    hashInto(seed, std::hash<std::string>{}(text));
}

} // namespace

ReportTable::Column ReportTable::Column::amount(std::string title)
{
    return Column{std::move(title), 2.0, true};
}

std::string_view toText(ReportTable::Style style)
{
    switch (style) {
    case ReportTable::Style::normal:
        return "normal";
    case ReportTable::Style::group:
        return "group";
    case ReportTable::Style::subtotal:
        return "subtotal";
    case ReportTable::Style::total:
        return "total";
    }
    // Reached only by a value outside the enumerators.
    return "normal";
}

std::string ReportDocument::dump() const
{
    std::string out;
    out += "title " + quoted(title) + "\n";
    out += "subtitle " + quoted(subtitle) + "\n";
    out += "generatedAt " + instantStoredText(generatedAt) + "\n";
    for (const Block& block : blocks) {
        std::visit(
            [&out](const auto& b) {
                using B = std::decay_t<decltype(b)>;
                // The last branch takes whatever is neither heading nor paragraph. A new Block
                // type without columns and rows stops compiling here rather than being left out of
                // the dump.
                if constexpr (std::is_same_v<B, Heading>) {
                    out += "heading " + quoted(b.text) + "\n";
                } else if constexpr (std::is_same_v<B, Paragraph>) {
                    out += "paragraph " + quoted(b.text) + "\n";
                } else {
                    out += "table\n";
                    for (const ReportTable::Column& column : b.columns) {
                        out += "  column " + quoted(column.title) + " " + shortest(column.width);
                        out += column.isNumeric ? " numeric\n" : " text\n";
                    }
                    for (const ReportTable::Row& row : b.rows) {
                        out += "  row ";
                        out += toText(row.style);
                        for (const std::string& cell : row.cells)
                            out += " " + quoted(cell);
                        out += "\n";
                    }
                }
            },
            block);
    }
    return out;
}

} // namespace varnolt

std::size_t
std::hash<varnolt::ReportTable>::operator()(const varnolt::ReportTable& table) const noexcept
{
    std::size_t seed = 0;
    for (const auto& column : table.columns) {
        varnolt::hashInto(seed, column.title);
        varnolt::hashInto(seed, std::hash<double>{}(column.width));
        varnolt::hashInto(seed, column.isNumeric ? 1U : 0U);
    }
    varnolt::hashInto(seed, table.columns.size());
    for (const auto& row : table.rows) {
        varnolt::hashInto(seed, static_cast<std::size_t>(row.style));
        for (const auto& cell : row.cells)
            varnolt::hashInto(seed, cell);
        // The cell count closes the row, so that the split of cells into rows counts and not just
        // their sequence.
        varnolt::hashInto(seed, row.cells.size());
    }
    return seed;
}

std::size_t std::hash<varnolt::ReportDocument>::operator()(
    const varnolt::ReportDocument& document) const noexcept
{
    std::size_t seed = 0;
    varnolt::hashInto(seed, document.title);
    varnolt::hashInto(seed, document.subtitle);
    for (const auto& block : document.blocks) {
        // The index tells a heading from a paragraph with the same text.
        varnolt::hashInto(seed, block.index());
        if (const auto* heading = std::get_if<varnolt::ReportDocument::Heading>(&block))
            varnolt::hashInto(seed, heading->text);
        else if (const auto* paragraph = std::get_if<varnolt::ReportDocument::Paragraph>(&block))
            varnolt::hashInto(seed, paragraph->text);
        else
            varnolt::hashInto(
                seed, std::hash<varnolt::ReportTable>{}(std::get<varnolt::ReportTable>(block)));
    }
    // Equality compares the build time too, so it belongs in the hash.
    varnolt::hashInto(seed,
                      std::hash<std::int64_t>{}(document.generatedAt.time_since_epoch().count()));
    return seed;
}
