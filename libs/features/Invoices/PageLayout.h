#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace varnolt::pages {

// How a text on a printed page looks. Sizes are in points; one painter unit is one point.
struct Style
{
    double size = 9;
    QFont::Weight weight = QFont::Normal;
    QColor color = Qt::black;
    // Digits of one width, for amounts and numbers.
    bool tabular = false;
    double letterSpacing = 0;
    // A label with its number ("Bankgiro 123-4567"): set on one line, and a column of a row that
    // holds it never narrows below it.
    bool whole = false;
};

QFont font(const Style& style);
QColor grey() noexcept;

// Height of the text wrapped to `width` (one line when it fits), and its width on one line.
double textHeight(QPainter& painter, const Style& style, const QString& text, double width);
double textWidth(QPainter& painter, const Style& style, const QString& text);
// The distance from the top of the text's first line to its baseline.
double ascent(QPainter& painter, const Style& style);
// Draws the text wrapped in `rect`, aligned horizontally as asked.
void drawText(QPainter& painter,
              const Style& style,
              const QRectF& rect,
              const QString& text,
              Qt::Alignment alignment = Qt::AlignLeft);

// A piece of a page: its height at a width, and how it paints itself into a rectangle of that
// width and height.
struct Block
{
    std::function<double(QPainter&, double width)> height;
    std::function<void(QPainter&, const QRectF&)> paint;
};

// Lines of text stacked with `spacing` between them.
Block textLines(std::vector<std::pair<Style, QString>> lines,
                double spacing,
                Qt::Alignment alignment = Qt::AlignLeft);
// Blocks stacked with `spacing` between them.
Block column(std::vector<Block> blocks, double spacing);
// A horizontal rule of 0.5 points in the colour.
Block rule(QColor colour);
// Space of a fixed height.
Block gap(double height);

// Columns of text lines side by side, aligned at the top, each as wide as its widest line. A row
// too wide narrows its gaps first (down to half), then the columns that can wrap (down to their
// longest word; the first one last), and only then every column evenly.
Block columnsRow(const std::vector<std::vector<std::pair<Style, QString>>>& columns, double gap);
// Padded 10 points and framed by a grey rounded rectangle (radius 4) over the full width.
Block boxed(const Block& inner);

// A name at the left and right-aligned lines at the right, on the baseline of their first lines. A
// name too long for one line beside them is set smaller, down to 11 points, before it wraps.
Block titleRow(Style leftStyle, const QString& left, std::vector<std::pair<Style, QString>> right);

// The area of a page its content stands in: inset 48 points left and right and 40 top and bottom.
QRectF contentArea(const QRectF& page);

// The height `top` stacked with `spacing` and `bottom` after the same spacing need at `width`.
double contentHeight(QPainter& painter,
                     double width,
                     const std::vector<Block>& top,
                     const Block& bottom,
                     double spacing);

// The scale a page's content is printed at: 1 where it fits the content area, else the largest
// that fits it, the content laid out again at the wider width the scale gives (a wrapped line
// takes fewer lines there).
double fittingScale(QPainter& painter,
                    const QRectF& page,
                    const std::vector<Block>& top,
                    const Block& bottom,
                    double spacing);

// Paints a page: white, the content in its content area; `top` stacked with `spacing`, `bottom`
// pushed to the foot of the area. Content taller than the area is scaled down only as far as
// fittingScale says, never cut.
void paintPage(QPainter& painter,
               const QRectF& page,
               const std::vector<Block>& top,
               const Block& bottom,
               double spacing);

} // namespace varnolt::pages
