#include "ui/ReportPages.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "platform/AppInfo.h"
#include "ui/PDFPages.h"
#include "ui/QtText.h"

namespace varnolt::ReportPDF {

namespace {

constexpr double headingHeight = 30;
constexpr double columnsHeight = 18;
constexpr double normalRowHeight = 14;
constexpr double styledRowHeight = 18;
constexpr std::size_t charactersPerLine = 110;
constexpr double paperBaseSize = 8.5;

double rowHeight(const ReportTable::Row& row)
{
    return row.style == ReportTable::Style::normal ? normalRowHeight : styledRowHeight;
}

double paragraphHeight(const std::string& text)
{
    const std::size_t characters = text::graphemeCount(text);
    const std::size_t lines =
        characters == 0 ? 1 : (characters + charactersPerLine - 1) / charactersPerLine;
    return static_cast<double>(lines) * 12.5 + 8;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// One line of a table: one cell per column, widths by weight (equal when the weights add up to
// nothing), 4 unscaled points after every text column. Returns the line's top and width.
struct LineBox
{
    double top;
    double width;
    double height;
};

LineBox paintTableLine(QPainter& painter,
                       const std::vector<ReportTable::Column>& columns,
                       const std::vector<std::string>& values,
                       const QRectF& frame,
                       double topSpace,
                       const QFont& font,
                       const QColor& colour)
{
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = metrics.height();
    const double top = frame.center().y() - (topSpace + lineHeight) / 2 + topSpace;
    double total = 0;
    for (const auto& column : columns)
        total += column.width;
    const bool equal = !(total > 0);
    const double count = static_cast<double>(columns.size());
    painter.setFont(font);
    painter.setPen(colour);
    double x = frame.left();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& column = columns[i];
        double cellWidth = equal ? frame.width() / count : column.width * frame.width() / total;
        if (!(cellWidth > 0))
            cellWidth = 0;
        if (i < values.size() && !values[i].empty() && cellWidth > 0) {
            const QString text = metrics.elidedText(qs(values[i]), Qt::ElideMiddle, cellWidth);
            // drawText takes its alignment and text flags as one int.
            const int side = column.isNumeric ? Qt::AlignRight : Qt::AlignLeft;
            painter.drawText(QRectF(x, top, cellWidth, lineHeight),
                             side | Qt::AlignVCenter | Qt::TextSingleLine,
                             text);
        }
        x += cellWidth;
        if (!column.isNumeric)
            x += 4;
    }
    return {top, x - frame.left(), lineHeight};
}

} // namespace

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
                return columnsHeight;
            else
                return rowHeight(value.row);
        },
        item);
}

std::vector<Page> paginate(const ReportDocument& document)
{
    std::vector<Page> pages(1);
    double used = 0;
    // A full page gets a successor; an empty page takes the item even when it does not fit.
    auto breakUnlessFits = [&](double sum) {
        if (sum > contentHeight && !pages.back().empty()) {
            pages.emplace_back();
            used = 0;
        }
    };
    for (const auto& block : document.blocks) {
        if (const auto* heading = std::get_if<ReportDocument::Heading>(&block)) {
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
            breakUnlessFits(used + columnsHeight + normalRowHeight);
            pages.back().emplace_back(ColumnsItem{columns, false});
            used += columnsHeight;
            for (const auto& row : table.rows) {
                const double h = rowHeight(row);
                if (used + h > contentHeight) {
                    pages.emplace_back();
                    pages.back().emplace_back(ColumnsItem{columns, true});
                    used = columnsHeight;
                }
                pages.back().emplace_back(RowItem{columns, row});
                used += h;
            }
        }
    }
    return pages;
}

std::vector<Item> screenItems(const ReportDocument& document)
{
    std::vector<Item> items;
    for (auto& page : paginate(document))
        for (auto& item : page) {
            const auto* columns = std::get_if<ColumnsItem>(&item);
            if (columns && columns->continued)
                continue;
            items.push_back(std::move(item));
        }
    return items;
}

QFont font(double size, const QPaintDevice* device, int weight)
{
    QFont result(QStringLiteral("DejaVu Sans"));
    result.setStyleHint(QFont::SansSerif);
    const int dpi = device ? device->logicalDpiY() : 72;
    result.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 72));
    result.setWeight(static_cast<QFont::Weight>(weight));
    return result;
}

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
        const LineBox line = paintTableLine(
            painter, *columns->columns, titles, frame, 0, font(baseSize, device), ink.secondary);
        painter.fillRect(QRectF(frame.left(), line.top + line.height - 0.5, line.width, 0.5),
                         withAlpha(ink.secondary, 0.6));
    } else {
        const auto& row = std::get<RowItem>(item);
        const auto style = row.row.style;
        const bool normal = style == ReportTable::Style::normal;
        const double topSpace = style == ReportTable::Style::group ? 4 * scale : 0;
        const LineBox line = paintTableLine(painter,
                                            *row.columns,
                                            row.row.cells,
                                            frame,
                                            topSpace,
                                            font(baseSize, device, normal ? 400 : QFont::DemiBold),
                                            ink.text);
        if (style == ReportTable::Style::subtotal || style == ReportTable::Style::total)
            painter.fillRect(
                QRectF(frame.left(), line.top, line.width, 0.5),
                withAlpha(ink.secondary, style == ReportTable::Style::total ? 0.9 : 0.4));
    }
    painter.restore();
}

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
    const double baseline = content.top() + titleMetrics.ascent();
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
                     baseMetrics.elidedText(qs(document.subtitle), Qt::ElideRight, textRoom));

    double y = content.top() + headerHeight;
    for (const auto& item : items) {
        const double h = height(item);
        paintItem(painter, item, QRectF(content.left(), y, contentWidth, h), 1, paperBaseSize, ink);
        y += h;
    }

    const QFont footerFont = font(7, device);
    const QFontMetricsF footerMetrics(footerFont, device);
    painter.setFont(footerFont);
    painter.setPen(ink.secondary);
    painter.drawText(
        QPointF(content.left(), content.bottom() - footerMetrics.descent()),
        qs(AppInfo::name() + " · utskriven " + swedishTimestamp(document.generatedAt)));
}

QByteArray render(const ReportDocument& document, const Progress& progress)
{
    const std::vector<Page> pages = paginate(document);
    const int count = static_cast<int>(pages.size());
    std::vector<PDFPages::PagePainter> painters;
    painters.reserve(pages.size());
    for (int i = 0; i < count; ++i)
        painters.emplace_back([&, i](QPainter& painter, const QRectF& page) {
            paintPage(painter, page, document, pages[static_cast<std::size_t>(i)], i + 1, count);
        });
    if (!progress)
        return PDFPages::render(painters);
    if (!progress(0, count))
        return {};
    return PDFPages::render(painters, [&](int done) { return progress(done, count); });
}

} // namespace varnolt::ReportPDF
