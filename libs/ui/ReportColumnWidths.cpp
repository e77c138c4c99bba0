/*
 * Measures a report table's texts, divides the drawing width among its columns and counts the
 * lines its rows wrap to. The widest texts from naturalWidthsOf() go to sharesFor(), whose
 * fractions cellWidths() turns into widths; textWidths() then widens the texts of group rows, and
 * linesOf() or rowLines() count lines in the result. Widths leave out the 4-unit gap that follows
 * each text column, so the gaps are taken off the total before it is divided. Natural widths and
 * rowLines() belong together only when measured at the same device and text size.
 */
#include "ui/ReportColumnWidths.h"

#include <algorithm>
#include <variant>

#include <QPaintDevice>

#include "ui/QtText.h"
#include "ui/TextWrap.h"

namespace varnolt::ReportPDF {

namespace {

// Three text columns and two of amounts give 12.
double textColumnGaps(const std::vector<ReportTable::Column>& columns)
{
    return 4.0
           * static_cast<double>(std::ranges::count_if(
               columns, [](const ReportTable::Column& c) { return !c.isNumeric; }));
}

// A group heading's text that runs on over the next cell: it asks nothing of its own column.
bool runsOn(const ReportTable::Row& row, std::size_t i, std::size_t count)
{
    // A cell the row does not have counts as empty. The last column has no neighbour to run over,
    // so its text is measured like that of other rows.
    return row.style == ReportTable::Style::group && i + 1 < count
           && (i + 1 >= row.cells.size() || row.cells[i + 1].empty());
}

// Half a point more than measured, so a width that fits stays fitting after rounding.
constexpr double slack = 0.5;

// Each column's `natural` width is its widest text, a little more: every text of the column
// that does not run on fits a cell at least that wide.
std::vector<double> naturalWidths(const ReportTable& table, Measure& measure)
{
    const auto& columns = table.columns;
    const std::size_t count = columns.size();
    std::vector<double> natural(count, 0);
    // Amounts have no gap after them: they keep one before, so two never touch.
    constexpr double amountLead = 8;
    // Only texts of text columns go through the cache. A text measuring 40 asks for 40.5, an
    // amount of the same length for 48.5. Empty values ask for nothing, so a column with neither
    // title nor content stays at 0.
    auto take = [&](std::size_t i, const std::string& value, int weight) {
        if (!value.empty())
            natural[i] = std::max(natural[i],
                                  measure.width(qs(value), weight, !columns[i].isNumeric) + slack
                                      + (columns[i].isNumeric ? amountLead : 0));
    };
    for (std::size_t i = 0; i < count; ++i)
        take(i, columns[i].title, 400);
    // Rows may be shorter or longer than the column list; cells beyond it are left out.
    for (const auto& row : table.rows)
        for (std::size_t i = 0; i < count && i < row.cells.size(); ++i)
            if (!runsOn(row, i, count))
                take(i, row.cells[i], weightOf(row.style));
    return natural;
}

// Tables laid out alike: the same columns by count, weight and kind.
bool alike(const ReportTable& a, const ReportTable& b)
{
    // Given both ends of both ranges, std::equal also compares their lengths, so tables that are
    // alike can be walked with one column index.
    return std::equal(a.columns.begin(),
                      a.columns.end(),
                      b.columns.begin(),
                      b.columns.end(),
                      [](const ReportTable::Column& x, const ReportTable::Column& y) {
                          return x.width == y.width && x.isNumeric == y.isNumeric;
                      });
}

} // namespace

// Point sizes are turned into pixels by the device's resolution; the factor cancels that, so a
// size of 10 at 96 dpi is set as 7.5 points and comes out 10 pixels high. Without a device, or
// with no usable resolution, 72 dpi leaves the size as given.
QFont font(double size, const QPaintDevice* device, int weight)
{
    QFont result(QStringLiteral("DejaVu Sans"));
    result.setStyleHint(QFont::SansSerif);
    const int dpi = device ? device->logicalDpiY() : 72;
    result.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 72));
    result.setWeight(static_cast<QFont::Weight>(weight));
    return result;
}

int weightOf(ReportTable::Style style)
{
    return style == ReportTable::Style::normal ? 400 : QFont::DemiBold;
}

std::vector<double> cellWidths(const std::vector<ReportTable::Column>& columns,
                               const ColumnShares& shares,
                               double width)
{
    const double room = std::max(0.0, width - textColumnGaps(columns));
    std::vector<double> widths(columns.size(), 0);
    // Shares of another length than the columns are passed over, as is the empty list that
    // sharesFor() gives when it finds no division.
    if (shares && shares->size() == columns.size()) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            widths[i] = (*shares)[i] * room;
        return widths;
    }
    double total = 0;
    for (const auto& column : columns)
        total += column.width;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Three text columns weighing 1, 1 and 2 at width 212 have 200 to share and get 50, 50 and
        // 100. A negative weight ends as width 0.
        const double w = total > 0 ? columns[i].width * room / total
                                   : room / static_cast<double>(columns.size());
        widths[i] = w > 0 ? w : 0;
    }
    return widths;
}

std::vector<double> textWidths(const std::vector<ReportTable::Column>& columns,
                               const std::vector<double>& widths,
                               const std::vector<std::string>& values,
                               ReportTable::Style style)
{
    std::vector<double> result = widths;
    if (style != ReportTable::Style::group)
        return result;
    for (std::size_t i = 0; i < widths.size() && i < values.size(); ++i) {
        if (values[i].empty())
            continue;
        // Adds each empty cell that follows, and the gap before it when the column on its left is
        // a text column. Text columns of 50, 60 and 70 with only the first filled give 50 + 4 + 60
        // + 4 + 70 = 188. The first filled cell ends the run.
        for (std::size_t j = i + 1; j < widths.size() && (j >= values.size() || values[j].empty());
             ++j)
            result[i] += (columns[j - 1].isNumeric ? 0.0 : 4.0) + widths[j];
    }
    return result;
}

int linesOf(const std::vector<std::string>& values,
            const std::vector<double>& widths,
            const QFontMetricsF& metrics)
{
    int lines = 1;
    for (std::size_t i = 0; i < widths.size() && i < values.size(); ++i) {
        // Written as a negation so that a width that is not a number is skipped too. Such a cell
        // adds no lines, and a row is at least one line high.
        if (values[i].empty() || !(widths[i] > 0))
            continue;
        const QString text = qs(values[i]);
        if (metrics.horizontalAdvance(text) > widths[i])
            lines =
                std::max(lines, static_cast<int>(wrappedLines(text, metrics, widths[i]).size()));
    }
    return lines;
}

// Made at the first use of a weight. The reference stays good when further weights are added,
// since a std::map does not move its entries.
const QFontMetricsF& Measure::metrics(int weight)
{
    auto found = m_metrics.find(weight);
    if (found == m_metrics.end())
        found =
            m_metrics.emplace(weight, QFontMetricsF(font(m_baseSize, m_device, weight), m_device))
                .first;
    return found->second;
}

double Measure::width(const QString& text, int weight, bool repeats)
{
    if (!repeats)
        return metrics(weight).horizontalAdvance(text);
    // One cache per weight, as the same text is wider in the heavier type.
    QHash<QString, double>& known = m_widths[weight];
    auto found = known.constFind(text);
    if (found == known.constEnd())
        found = known.insert(text, metrics(weight).horizontalAdvance(text));
    return *found;
}

int rowLines(const std::vector<ReportTable::Column>& columns,
             const ReportTable::Row& row,
             const std::vector<double>& widths,
             const std::vector<double>& natural,
             Measure& measure)
{
    const std::vector<double> drawn = textWidths(columns, widths, row.cells, row.style);
    const int weight = weightOf(row.style);
    int lines = 1;
    for (std::size_t i = 0; i < drawn.size() && i < row.cells.size(); ++i) {
        if (row.cells[i].empty() || !(drawn[i] > 0))
            continue;
        // The natural width has `slack` on top of the widest text, so half of it can be missing
        // and the text still fits: with 60.5 natural and 60.3 drawn, no text is over 60. A text
        // that runs on was left out of the natural width and has to be measured, as do all when
        // `natural` has no entry for the column.
        if (i < natural.size() && !runsOn(row, i, drawn.size())
            && drawn[i] + slack / 2 >= natural[i])
            continue;
        const QString text = qs(row.cells[i]);
        if (measure.width(text, weight, !columns[i].isNumeric) > drawn[i])
            lines = std::max(
                lines,
                static_cast<int>(wrappedLines(text, measure.metrics(weight), drawn[i]).size()));
    }
    return lines;
}

std::vector<std::vector<double>> naturalWidthsOf(const ReportDocument& document, Measure& measure)
{
    std::vector<const ReportTable*> tables;
    for (const auto& block : document.blocks)
        if (const auto* table = std::get_if<ReportTable>(&block))
            tables.push_back(table);
    std::vector<std::vector<double>> natural;
    natural.reserve(tables.size());
    for (const ReportTable* table : tables)
        natural.push_back(naturalWidths(*table, measure));
    // Takes one run of alike tables at a time. For tables A A B A the first two share their
    // widths, while the last A keeps its own, as B stands between.
    for (std::size_t first = 0; first < tables.size();) {
        std::size_t end = first + 1;
        while (end < tables.size() && alike(*tables[first], *tables[end]))
            ++end;
        // The widest of each column is gathered in the run's first table, and only then copied to
        // the others.
        for (std::size_t i = first + 1; i < end; ++i)
            for (std::size_t c = 0; c < natural[first].size(); ++c)
                natural[first][c] = std::max(natural[first][c], natural[i][c]);
        for (std::size_t i = first + 1; i < end; ++i)
            natural[i] = natural[first];
        first = end;
    }
    return natural;
}

std::vector<double>
sharesFor(const ReportTable& table, double width, const std::vector<double>& natural)
{
    const auto& columns = table.columns;
    const std::size_t count = columns.size();
    const double room = width - textColumnGaps(columns);
    // An empty result means that no shares were found; cellWidths() then goes by the weights.
    // `natural` needs an entry for each column.
    if (!(room > 0) || count == 0)
        return {};
    double naturalSum = 0;
    double amounts = 0;
    for (std::size_t i = 0; i < count; ++i) {
        naturalSum += natural[i];
        if (columns[i].isNumeric)
            amounts += natural[i];
    }
    auto weight = [&](std::size_t i) {
        return std::max(columns[i].width, 0.0);
    };
    std::vector<double> widths = natural;
    // With room for 200, natural widths 60 and 100 and weights 1 and 3, the spare 40 is split 10
    // and 30: widths 70 and 130, shares 0.35 and 0.65.
    if (naturalSum <= room) {
        double weights = 0;
        for (std::size_t i = 0; i < count; ++i)
            weights += weight(i);
        const double spare = room - naturalSum;
        for (std::size_t i = 0; i < count; ++i)
            widths[i] +=
                weights > 0 ? spare * weight(i) / weights : spare / static_cast<double>(count);
    } else {
        // Amounts are not wrapped to make room, so when they alone fill the line nothing is left
        // to give the text columns.
        if (amounts >= room)
            return {};
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < count; ++i)
            if (!columns[i].isNumeric)
                open.push_back(i);
        double rest = room - amounts;
        // The narrow ones keep their width, as long as any is narrower than an even share.
        for (bool settled = false; !settled && !open.empty();) {
            // Each column settled leaves the others a larger even share, so the test is repeated
            // until a pass settles none. With 300 left for texts of 40, 120 and 400, the even
            // share is 100 and 40 is settled; then it is 130 and 120 is settled; the last gets
            // 140.
            settled = true;
            const double even = rest / static_cast<double>(open.size());
            for (auto it = open.begin(); it != open.end();) {
                if (natural[*it] <= even) {
                    rest -= natural[*it];
                    it = open.erase(it);
                    settled = false;
                } else {
                    ++it;
                }
            }
        }
        // Some column is still open here: the open ones together want more than `rest`, and
        // settling one takes the same amount from both sides. What is left is therefore handed out
        // in full.
        double weights = 0;
        for (const std::size_t i : open)
            weights += weight(i);
        for (const std::size_t i : open)
            widths[i] =
                weights > 0 ? rest * weight(i) / weights : rest / static_cast<double>(open.size());
    }
    // As fractions of the room, the widths can be applied by cellWidths() at another drawing
    // width.
    std::vector<double> shares(count);
    for (std::size_t i = 0; i < count; ++i)
        shares[i] = widths[i] / room;
    return shares;
}

} // namespace varnolt::ReportPDF
