/*
 * Cuts a report into pages of items with known paper heights, and draws those items for both the
 * PDF and the screen. paginate() measures table text on an off-screen device with a PDF page's
 * resolution and stores column shares and line counts in the items. height() turns an item into
 * points, and paintPage() steps down the page by the same function, so drawing lands where
 * pagination reserved room. screenItems() reuses the pagination and drops what a page break
 * repeated. render() paginates once, then hands page painters that read the finished pages to the
 * part writer.
 */
#include "ui/ReportPages.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "platform/AppInfo.h"
#include "ui/PDFPages.h"
#include "ui/QtText.h"
#include "ui/TextWrap.h"

namespace varnolt::ReportPDF {

namespace {

// Heights on paper, in points. Pagination and drawing both depend on them, so changing one moves
// page breaks as well as the items below it.
constexpr double headingHeight = 30;
constexpr double columnsHeight = 18;
constexpr double normalRowHeight = 14;
constexpr double styledRowHeight = 18;
constexpr std::size_t charactersPerLine = 110;
constexpr double paperBaseSize = 8.5;

// The height with a single line of text; anything but a normal row gets 4 points more, and wrapped
// lines are added by extraLines().
double singleRowHeight(const ReportTable::Row& row)
{
    return row.style == ReportTable::Style::normal ? normalRowHeight : styledRowHeight;
}

// The height beyond the first line, which the base height already holds: 3 lines give 2 * 10 = 20
// points. A count below 1 is treated as 1, so the result is never negative.
double extraLines(int lines)
{
    return static_cast<double>(std::max(lines, 1) - 1) * wrappedLineHeight;
}

double paragraphHeight(const std::string& text)
{
    const std::size_t characters = text::graphemeCount(text);
    const std::size_t lines =
        characters == 0 ? 1 : (characters + charactersPerLine - 1) / charactersPerLine;
    return static_cast<double>(lines) * 12.5 + 8;
}

// Works on its own copy of the colour, so the caller's Ink stays as it was.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// One line of a table: one cell per column, 4 unscaled points after every text column, each text
// wrapped within its cell (lines `step` apart). Returns the line's top, width and height.
struct LineBox
{
    // The top of the first text line, below any space kept above it; the rules under headers and
    // above sums are placed from here.
    double top;
    // Runs to the end of the last column, including the gap after a text column, and may differ
    // from the frame's width.
    double width;
    double height;
};

// A text laid out on one line: its width and its glyphs, placed from the line's top left.
struct Shaped
{
    double width = 0;
    QList<QGlyphRun> runs;
};

// Sets no width on the line, so the text is not wrapped to a cell here; the caller compares the
// natural width with the cell's room and falls back to wrappedLines() when it is too wide. The
// device must be the one painted on, or the glyphs are sized for another resolution.
Shaped shape(const QString& text, const QFont& font, QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return Shaped{line.naturalTextWidth(), layout.glyphRuns()};
}

// Works in two passes: the first shapes or wraps every cell to find the tallest one, the second
// draws. Nothing can be drawn earlier, because the vertical position of the whole line depends on
// the largest line count.
LineBox paintTableLine(QPainter& painter,
                       const std::vector<ReportTable::Column>& columns,
                       const ColumnShares& shares,
                       const std::vector<std::string>& values,
                       ReportTable::Style style,
                       const QRectF& frame,
                       double topSpace,
                       double step,
                       const QFont& font,
                       const QColor& colour)
{
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = metrics.height();
    const std::vector<double> widths = cellWidths(columns, shares, frame.width());
    // The room a text may use, which is kept apart from the cell's width: texts are fitted and
    // right-aligned within `drawn`, while x advances by `widths`.
    const std::vector<double> drawn = textWidths(columns, widths, values, style);
    std::vector<QStringList> texts(columns.size());
    // A text that fits on one line, the common case, is shaped once: for its width and to draw.
    std::vector<std::optional<Shaped>> shaped(columns.size());
    int lines = 1;
    // A row may have fewer values than there are columns: the missing cells stay blank, and values
    // beyond the last column are not drawn.
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        // Written as a negated comparison so that a width that is not a number is skipped along
        // with zero and negative ones.
        if (values[i].empty() || !(drawn[i] > 0))
            continue;
        QString text = qs(values[i]);
        Shaped line = shape(text, font, painter.device());
        if (line.width <= drawn[i]) {
            shaped[i] = std::move(line);
            continue;
        }
        texts[i] = wrappedLines(text, metrics, drawn[i]);
        // The tallest cell decides the line count for the whole row; shorter cells start at the
        // same top and leave space below.
        lines = std::max(lines, static_cast<int>(texts[i].size()));
    }
    const double blockHeight = lineHeight + static_cast<double>(lines - 1) * step;
    // Centres the top space and the text as one block, then steps past the space. In a frame 18
    // high with topSpace 4 and a text block of 10, the top is 9 - 7 + 4 = 6, which leaves 6 above
    // the text and 2 below.
    const double top = frame.center().y() - (topSpace + blockHeight) / 2 + topSpace;
    painter.setFont(font);
    painter.setPen(colour);
    double x = frame.left();
    // Blank cells advance x too, which keeps the columns aligned from row to row.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& column = columns[i];
        const double cellWidth = widths[i];
        if (shaped[i]) {
            // One line, placed as the aligned rectangle below would place it.
            const double left = column.isNumeric ? x + drawn[i] - shaped[i]->width : x;
            for (const QGlyphRun& run : shaped[i]->runs)
                painter.drawGlyphRun(QPointF(left, top), run);
        } else if (!texts[i].isEmpty()) {
            // drawText takes its alignment and text flags as one int.
            const int side = column.isNumeric ? Qt::AlignRight : Qt::AlignLeft;
            double y = top;
            for (const QString& text : texts[i]) {
                painter.drawText(QRectF(x, y, drawn[i], lineHeight),
                                 side | Qt::AlignVCenter | Qt::TextSingleLine,
                                 text);
                y += step;
            }
        }
        x += cellWidth;
        if (!column.isNumeric)
            x += 4;
    }
    return {top, x - frame.left(), blockHeight};
}

// A row that stays inside the group above it: its lines and the subtotal that closes it. A total
// closes the group before it.
bool belongsToGroup(const ReportTable::Row& row)
{
    return row.style == ReportTable::Style::normal || row.style == ReportTable::Style::subtotal;
}

// A group's heading as it is repeated at the top of a page the group runs on to: its text (the
// first non-empty cell) marked as continued, the other cells left empty.
ReportTable::Row continuedHeading(const ReportTable::Row& heading)
{
    // Keeps the number of cells and the style, so the repeated heading uses the same columns, base
    // height and font weight as the first. If every cell is empty the row stays blank and gets no
    // mark.
    ReportTable::Row row{std::vector<std::string>(heading.cells.size()), heading.style};
    for (std::size_t i = 0; i < heading.cells.size(); ++i)
        if (!heading.cells[i].empty()) {
            row.cells[i] = heading.cells[i] + " (forts.)";
            break;
        }
    return row;
}

// A device measuring as a PDF page does: one unit per point.
class PaperDevice
{
public:
    PaperDevice()
        : m_image(1, 1, QImage::Format_RGB32)
    {
        // 2835 dots per metre is 72 dots per inch (2835 * 0.0254 = 72.0), and a point is 1/72
        // inch.
        m_image.setDotsPerMeterX(2835);
        m_image.setDotsPerMeterY(2835);
    }

    const QPaintDevice* get() const { return &m_image; }

private:
    QImage m_image;
};

} // namespace

// The single source of an item's height for both pagination and page drawing. It relies on the
// line count stored in the item: a group row of 3 lines is 18 + 20 = 38 points.
double height(const Item& item)
{
    return std::visit(
        [](const auto& value) -> double {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, HeadingItem>)
                return headingHeight;
            else if constexpr (std::is_same_v<T, ParagraphItem>)
                return paragraphHeight(value.text);
            else if constexpr (std::is_same_v<T, ColumnsItem>)
                return columnsHeight + extraLines(value.lines);
            else
                return singleRowHeight(value.row) + extraLines(value.lines);
        },
        item);
}

// Fills pages greedily from the top, with `used` holding the height already taken on the last
// page. Headings and paragraphs ask for room through breakUnlessFits; table rows have their own
// test below, because a break inside a table must also repeat its header.
std::vector<Page> paginate(const ReportDocument& document)
{
    std::vector<Page> pages(1);
    double used = 0;
    // Made for the first table only: a document of headings and paragraphs measures nothing.
    std::optional<PaperDevice> paper;
    std::optional<Measure> measure;
    std::vector<std::vector<double>> naturals;
    // Position of the next table among the document's tables. naturalWidthsOf() measures them
    // together at the first table, so this must advance exactly once per table block to stay in
    // step with `naturals`.
    std::size_t tableIndex = 0;
    // A full page gets a successor; an empty page takes the item even when it does not fit.
    auto breakUnlessFits = [&](double sum) {
        // The sum includes the current `used`, so callers add their own height to `used` after
        // this call, when it may have been reset to 0.
        if (sum > contentHeight && !pages.back().empty()) {
            pages.emplace_back();
            used = 0;
        }
    };
    for (const auto& block : document.blocks) {
        if (const auto* heading = std::get_if<ReportDocument::Heading>(&block)) {
            // Asks for 50 points beyond the heading but counts only the heading itself below. At
            // used = 600 the sum is 600 + 30 + 50 = 680, over 673.89, so the heading moves to the
            // next page with what follows it.
            breakUnlessFits(used + headingHeight + headingRoomBelow);
            pages.back().emplace_back(HeadingItem{heading->text});
            used += headingHeight;
        } else if (const auto* paragraph = std::get_if<ReportDocument::Paragraph>(&block)) {
            const double h = paragraphHeight(paragraph->text);
            breakUnlessFits(used + h);
            pages.back().emplace_back(ParagraphItem{paragraph->text});
            used += h;
        } else {
            const auto& table = std::get<ReportTable>(block);
            const auto columns =
                std::make_shared<const std::vector<ReportTable::Column>>(table.columns);
            if (!paper) {
                // The device is created before the measure that is given its address, and being
                // declared first it is also destroyed last.
                paper.emplace();
                measure.emplace(paper->get(), paperBaseSize);
                naturals = naturalWidthsOf(document, *measure);
            }
            const std::vector<double>& natural = naturals[tableIndex++];
            auto shares = sharesFor(table, contentWidth, natural);
            // No shares become a null pointer rather than an empty list. The header and the rows
            // of the table share this one list, so they are laid out alike.
            const ColumnShares layout =
                shares.empty() ? nullptr
                               : std::make_shared<const std::vector<double>>(std::move(shares));
            const std::vector<double> widths = cellWidths(table.columns, layout, contentWidth);
            std::vector<std::string> titles;
            for (const auto& column : table.columns)
                titles.push_back(column.title);
            const ColumnsItem header{
                columns, false, layout, linesOf(titles, widths, measure->metrics(400))};
            // Within this table the name means the column header's own height and hides the
            // 64-point page band of the same name.
            const double headerHeight = height(header);
            // Fixes the row's line count at paper widths and font size. Every row item is made
            // here, since height() is wrong for an item whose lines were not counted.
            auto itemOf = [&](const ReportTable::Row& row) {
                return RowItem{
                    columns, row, layout, rowLines(table.columns, row, widths, natural, *measure)};
            };
            const auto& rows = table.rows;
            // A row made ahead: the group heading before it asked for its room.
            std::optional<RowItem> ahead;
            // What a row asks of its page: a group's heading takes its first row with it, so a
            // heading never stands alone at the foot of a page.
            auto roomFor = [&](std::size_t i, const RowItem& item) {
                // For a group heading this also leaves the following row in `ahead`, so the loop
                // can take it over without measuring its texts twice. A heading of 18 points
                // before a normal row of 14 asks for 32.
                double room = height(item);
                if (item.row.style == ReportTable::Style::group && i + 1 < rows.size()
                    && belongsToGroup(rows[i + 1])) {
                    ahead = itemOf(rows[i + 1]);
                    room += height(*ahead);
                }
                return room;
            };
            // The header and the first row (with its group's first row) start the table together.
            const double firstRoom = rows.empty() ? normalRowHeight : roomFor(0, itemOf(rows[0]));
            // The call for row 0 may have left row 1 in `ahead`. Without this reset the loop would
            // take it as its first item, and the group heading would be lost.
            ahead.reset();
            // A table without rows still asks for one normal row's height under its header.
            breakUnlessFits(used + headerHeight + firstRoom);
            pages.back().emplace_back(header);
            used += headerHeight;
            // The heading of the group the rows placed so far belong to.
            std::optional<RowItem> open;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                RowItem item = ahead ? std::move(*ahead) : itemOf(rows[i]);
                // Must come after the move and before roomFor(): a moved-from optional still holds
                // a value, and the next turn would take that emptied row instead of making its
                // own.
                ahead.reset();
                const double room = roomFor(i, item);
                const auto style = item.row.style;
                // A page that holds no row of the table yet takes the row even when it does not
                // fit.
                if (used + room > contentHeight
                    && std::holds_alternative<RowItem>(pages.back().back())) {
                    pages.emplace_back();
                    ColumnsItem repeated = header;
                    repeated.continued = true;
                    pages.back().emplace_back(std::move(repeated));
                    // The new page starts with the repeated header already counted; `used` from
                    // the old page no longer applies.
                    used = headerHeight;
                    // A group that runs on names itself again at the top of the new page.
                    if (open && belongsToGroup(item.row)) {
                        // Goes through itemOf() again because the added mark can make the text
                        // wrap onto one more line than the original heading had.
                        RowItem again = itemOf(continuedHeading(open->row));
                        again.continued = true;
                        used += height(again);
                        pages.back().emplace_back(std::move(again));
                    }
                }
                // Taken while the item is still whole; it is moved into the page before its height
                // is added.
                const double h = height(item);
                // Updated after the break test, so a subtotal that falls on a new page still gets
                // its group's heading repeated above it and only then closes the group. Normal
                // rows leave `open` unchanged.
                if (style == ReportTable::Style::group)
                    open = item;
                else if (style != ReportTable::Style::normal)
                    open.reset();
                pages.back().emplace_back(std::move(item));
                used += h;
            }
        }
    }
    return pages;
}

// The items keep the column shares found for paper, and their `lines` also count for paper; at
// another width or text size the count comes from lineCount().
std::vector<Item> screenItems(const ReportDocument& document)
{
    std::vector<Item> items;
    for (auto& page : paginate(document))
        for (auto& item : page) {
            const auto* columns = std::get_if<ColumnsItem>(&item);
            const auto* row = std::get_if<RowItem>(&item);
            if ((columns && columns->continued) || (row && row->continued))
                continue;
            items.push_back(std::move(item));
        }
    return items;
}

// Wraps the same texts at the given width and takes the largest count. Rows are measured in the
// weight their style is drawn in, because bolder text is wider and may need another line.
int lineCount(const Item& item, double width, double baseSize, const QPaintDevice* device)
{
    if (const auto* header = std::get_if<ColumnsItem>(&item)) {
        std::vector<std::string> titles;
        for (const auto& column : *header->columns)
            titles.push_back(column.title);
        return linesOf(titles,
                       cellWidths(*header->columns, header->shares, width),
                       QFontMetricsF(font(baseSize, device), device));
    }
    if (const auto* row = std::get_if<RowItem>(&item))
        return linesOf(row->row.cells,
                       textWidths(*row->columns,
                                  cellWidths(*row->columns, row->shares, width),
                                  row->row.cells,
                                  row->row.style),
                       QFontMetricsF(font(baseSize, device, weightOf(row->row.style)), device));
    return 1;
}

// At scale 1.25 the least step is 12.5. A font with line spacing 13.2 gives ceil(26.4) / 2 = 13.5,
// which then wins so that the lines do not overlap.
double wrappedLineStep(double scale, double baseSize, const QPaintDevice* device)
{
    const QFontMetricsF metrics(font(baseSize, device), device);
    // Whole half points, as every height on paper is, and never closer than on paper.
    return std::max(wrappedLineHeight * scale, std::ceil(metrics.lineSpacing() * 2) / 2);
}

// Changes the painter's font and pen freely between save() and restore(), so the caller's settings
// survive. It does not clip, so the frame has to be high enough for the text.
void paintItem(QPainter& painter,
               const Item& item,
               const QRectF& frame,
               double scale,
               double baseSize,
               const Ink& ink)
{
    painter.save();
    const QPaintDevice* device = painter.device();
    if (const auto* heading = std::get_if<HeadingItem>(&item)) {
        const QFont headingFont = font(12 * scale, device, QFont::DemiBold);
        const QFontMetricsF metrics(headingFont, device);
        const double space = 8 * scale;
        // The 8 points above the text are centred with it, which sets the heading closer to what
        // follows than to what came before. With a frame of 30 and text 15 high, 11.5 points lie
        // above and 3.5 below.
        const double top = frame.center().y() - (space + metrics.height()) / 2 + space;
        painter.setFont(headingFont);
        painter.setPen(ink.text);
        painter.drawText(QRectF(frame.left(), top, frame.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         qs(heading->text));
    } else if (const auto* paragraph = std::get_if<ParagraphItem>(&item)) {
        painter.setFont(font(baseSize, device));
        painter.setPen(ink.text);
        painter.drawText(
            frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, qs(paragraph->text));
    } else if (const auto* columns = std::get_if<ColumnsItem>(&item)) {
        std::vector<std::string> titles;
        titles.reserve(columns->columns->size());
        for (const auto& column : *columns->columns)
            titles.push_back(column.title);
        const LineBox line = paintTableLine(painter,
                                            *columns->columns,
                                            columns->shares,
                                            titles,
                                            ReportTable::Style::normal,
                                            frame,
                                            0,
                                            wrappedLineStep(scale, baseSize, device),
                                            font(baseSize, device),
                                            ink.secondary);
        // The rule covers the last half point of the text block, so it needs no height of its own
        // and moves down when a title wraps.
        painter.fillRect(QRectF(frame.left(), line.top + line.height - 0.5, line.width, 0.5),
                         withAlpha(ink.secondary, 0.6));
    } else {
        const auto& row = std::get<RowItem>(item);
        const auto style = row.row.style;
        // Extra space above a group's heading separates it from the previous group; it comes out
        // of the taller row height.
        const double topSpace = style == ReportTable::Style::group ? 4 * scale : 0;
        const LineBox line = paintTableLine(painter,
                                            *row.columns,
                                            row.shares,
                                            row.row.cells,
                                            style,
                                            frame,
                                            topSpace,
                                            wrappedLineStep(scale, baseSize, device),
                                            font(baseSize, device, weightOf(style)),
                                            ink.text);
        // Sums get their rule above the figures, at the top of the text block, and a total's is
        // stronger than a subtotal's.
        if (style == ReportTable::Style::subtotal || style == ReportTable::Style::total)
            painter.fillRect(
                QRectF(frame.left(), line.top, line.width, 0.5),
                withAlpha(ink.secondary, style == ReportTable::Style::total ? 0.9 : 0.4));
    }
    painter.restore();
}

// The subtitle on its line, which it has to itself: a long company name gives way ("…"), never
// the year or the "t.o.m." date that say what the report holds.
QString fittedSubtitle(const QString& subtitle, const QFontMetricsF& metrics, double room)
{
    // Splits at the first separator: the part before it is shortened, the rest is kept whole. With
    // 515 points of room and a rest of 120, the name gets 395.
    if (metrics.horizontalAdvance(subtitle) <= room)
        return subtitle;
    const QString separator = QStringLiteral(" · ");
    const qsizetype end = subtitle.indexOf(separator);
    if (end < 0)
        return metrics.elidedText(subtitle, Qt::ElideRight, room);
    const QString rest = subtitle.mid(end);
    const double nameRoom = room - metrics.horizontalAdvance(rest);
    // Without room for even one wide letter and the dots, shortening the name is pointless, so the
    // whole line is cut from the right instead.
    if (nameRoom < metrics.horizontalAdvance(QStringLiteral("M…")))
        return metrics.elidedText(subtitle, Qt::ElideRight, room);
    return metrics.elidedText(subtitle.left(end), Qt::ElideRight, nameRoom) + rest;
}

// Expects a page made by paginate(), whose items fit between the bands. It checks no heights
// itself.
void paintPage(QPainter& painter,
               const QRectF& page,
               const ReportDocument& document,
               const Page& items,
               int number,
               int count)
{
    const Ink ink;
    const QPaintDevice* device = painter.device();
    painter.fillRect(page, Qt::white);
    const QRectF content = page.adjusted(margin, margin, -margin, -margin);

    // Header band: title and subtitle on the left, the page on the right, on the title's baseline.
    const QFont base = font(paperBaseSize, device);
    const QFontMetricsF baseMetrics(base, device);
    QFont titleFont = font(16, device, QFont::Bold);
    const QFontMetricsF titleMetrics(titleFont, device);
    const QString pageText = QStringLiteral("Sida %1 av %2").arg(number).arg(count);
    const double pageTextWidth = baseMetrics.horizontalAdvance(pageText);
    // Both texts are drawn from this baseline, so the large title and the small page number stand
    // on the same line despite their sizes.
    const double baseline = content.top() + titleMetrics.ascent();
    // The title gives way to the page number, which is measured first, with 8 points kept between
    // them.
    const double textRoom = content.width() - pageTextWidth - 8;
    painter.setFont(titleFont);
    painter.setPen(ink.text);
    painter.drawText(QPointF(content.left(), baseline),
                     titleMetrics.elidedText(qs(document.title), Qt::ElideRight, textRoom));
    painter.setFont(base);
    painter.setPen(ink.secondary);
    painter.drawText(QPointF(content.right() - pageTextWidth, baseline), pageText);
    const double subtitleTop = content.top() + titleMetrics.height() + 3;
    painter.drawText(QPointF(content.left(), subtitleTop + baseMetrics.ascent()),
                     fittedSubtitle(qs(document.subtitle), baseMetrics, content.width()));

    // Here headerHeight is the page band of 64 points, reserved whether or not the subtitle is
    // empty.
    double y = content.top() + headerHeight;
    for (const auto& item : items) {
        const double h = height(item);
        // Uses contentWidth, the width paginate() measured with, at scale 1 and the paper text
        // size; other values could wrap the texts differently from the line counts behind h.
        paintItem(painter, item, QRectF(content.left(), y, contentWidth, h), 1, paperBaseSize, ink);
        y += h;
    }

    const QFont footerFont = font(7, device);
    const QFontMetricsF footerMetrics(footerFont, device);
    painter.setFont(footerFont);
    painter.setPen(ink.secondary);
    // Text is drawn from its baseline, so it is raised by the descent to keep letters such as g
    // and p above the bottom margin.
    painter.drawText(
        QPointF(content.left(), content.bottom() - footerMetrics.descent()),
        qs(AppInfo::name() + " · utskriven " + swedishTimestamp(document.generatedAt)));
}

std::string filename(const std::string& title)
{
    std::string name;
    name.reserve(title.size() + 4);
    // Going byte by byte does not damage UTF-8 text, since no byte of a multi-byte character
    // equals a comma.
    for (char c : title)
        if (c != ',')
            name += c;
    return name + ".pdf";
}

QByteArray render(const ReportDocument& document, const Progress& progress)
{
    return detail::render(document, progress, 200);
}

QByteArray
detail::render(const ReportDocument& document, const Progress& progress, int pagesPerPart)
{
    // Pagination is complete before any drawing, because each page prints the total count.
    const std::vector<Page> pages = paginate(document);
    const int count = static_cast<int>(pages.size());
    // The painter copies i but refers to the document, the pages and the count, so it must not be
    // used after this function returns. It only reads them, so painters on several threads can
    // share them.
    auto painterOf = [&](int i) -> PDFPages::PagePainter {
        return [&, i](QPainter& painter, const QRectF& page) {
            paintPage(painter, page, document, pages[static_cast<std::size_t>(i)], i + 1, count);
        };
    };
    // Reports 0 pages before drawing starts, so a caller can learn the count or stop before any
    // page is drawn.
    if (progress && !progress(0, count))
        return {};
    // An empty `progress` is passed on as empty. Wrapped in the lambda below it would look
    // callable, and calling it would throw std::bad_function_call.
    if (!progress)
        return PDFPages::renderInParts(count, painterOf, {}, pagesPerPart);
    return PDFPages::renderInParts(
        count, painterOf, [&](int done) { return progress(done, count); }, pagesPerPart);
}

} // namespace varnolt::ReportPDF
