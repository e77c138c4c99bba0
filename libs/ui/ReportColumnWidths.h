#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include "core/reports/ReportDocument.h"

class QPaintDevice;

namespace varnolt {

// How wide a report table's columns are drawn and how many lines its texts wrap to: the widths
// chosen once from the whole table's content on paper, shared by the pagination and the drawing
// of ReportPages.cpp.
namespace ReportPDF {

// How a table's columns share the width left beside the 4-point gaps after its text columns:
// each column's share (the shares add up to 1), chosen once from the whole table's content.
// Absent, the columns share it by their weights.
using ColumnShares = std::shared_ptr<const std::vector<double>>;

// The report typeface (digits of one width) at a size in drawing units of `device`: one unit is
// one point on a PDF page and one logical pixel on screen.
QFont font(double size, const QPaintDevice* device, int weight = 400);

int weightOf(ReportTable::Style style);

// The cells' widths at drawing width `width`: by the shares chosen from the content, else by the
// columns' weights (equal when the weights add up to nothing).
std::vector<double> cellWidths(const std::vector<ReportTable::Column>& columns,
                               const ColumnShares& shares,
                               double width);

// The width each value is drawn in: its cell's, except on a group's heading line, where a text runs
// on over the empty cells after it (an account's name, a voucher's heading) as one text across.
std::vector<double> textWidths(const std::vector<ReportTable::Column>& columns,
                               const std::vector<double>& widths,
                               const std::vector<std::string>& values,
                               ReportTable::Style style);

// The lines of one table line whose values are drawn in `widths`.
int linesOf(const std::vector<std::string>& values,
            const std::vector<double>& widths,
            const QFontMetricsF& metrics);

// Text widths on paper at the report's text size, one set of metrics per weight. Texts of the text
// columns are measured once each: a long report repeats its dates, references and texts on many
// lines, while its amounts seldom repeat.
class Measure
{
public:
    Measure(const QPaintDevice* device, double baseSize)
        : m_device(device)
        , m_baseSize(baseSize)
    {}

    const QFontMetricsF& metrics(int weight);
    double width(const QString& text, int weight, bool repeats);

private:
    const QPaintDevice* m_device;
    double m_baseSize;
    std::map<int, QFontMetricsF> m_metrics;
    std::map<int, QHash<QString, double>> m_widths;
};

// The lines of a table row on paper, whose cells are `widths` wide and whose columns' texts are at
// most `natural` wide: only a text that may not fit is measured.
int rowLines(const std::vector<ReportTable::Column>& columns,
             const ReportTable::Row& row,
             const std::vector<double>& widths,
             const std::vector<double>& natural,
             Measure& measure);

// The natural widths of each table of the document, in block order. Tables laid out alike that
// follow each other (headings and paragraphs between them) take the widest of each column, so
// their columns, and the texts in them, start at one x down the page.
std::vector<std::vector<double>> naturalWidthsOf(const ReportDocument& document, Measure& measure);

// The shares of a table's columns, from their `natural` widths (naturalWidthsOf) drawn at
// `width`: every column as wide as its widest text when all fit, the room left over shared by the
// columns' weights. When they do not, amounts keep their whole width, and of the text columns
// those narrower than an even share of the rest keep theirs too (timestamps, kinds, versions); the
// others share what is left by their weights, and their texts wrap.
std::vector<double>
sharesFor(const ReportTable& table, double width, const std::vector<double>& natural);

} // namespace ReportPDF

} // namespace varnolt
