#include "features/Invoices/PageLayout.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

namespace varnolt::pages {

namespace {

QFontMetricsF metrics(QPainter& painter, const Style& style)
{
    return QFontMetricsF(font(style), painter.device());
}

constexpr int wrapFlags = Qt::TextWordWrap;

} // namespace

QFont font(const Style& style)
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(style.size);
    f.setWeight(style.weight);
    f.setItalic(false);
    // The system sans faces set digits of one width by default; `tabular` asks for no more.
    if (style.letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return f;
}

QColor grey()
{
    return QColor(0x80, 0x80, 0x80);
}

double textHeight(QPainter& painter, const Style& style, const QString& text, double width)
{
    const QFontMetricsF m = metrics(painter, style);
    if (text.isEmpty())
        return m.height();
    return std::max(
        m.height(),
        m.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), wrapFlags, text).height());
}

double textWidth(QPainter& painter, const Style& style, const QString& text)
{
    return metrics(painter, style).horizontalAdvance(text);
}

double ascent(QPainter& painter, const Style& style)
{
    return metrics(painter, style).ascent();
}

void drawText(QPainter& painter,
              const Style& style,
              const QRectF& rect,
              const QString& text,
              Qt::Alignment alignment)
{
    painter.setFont(font(style));
    painter.setPen(style.color);
    painter.drawText(rect, static_cast<int>(alignment | Qt::AlignTop) | wrapFlags, text);
}

Block textLines(std::vector<std::pair<Style, QString>> lines,
                double spacing,
                Qt::Alignment alignment)
{
    auto shared = std::make_shared<std::vector<std::pair<Style, QString>>>(std::move(lines));
    return Block{[shared, spacing](QPainter& p, double width) {
                     double h = 0;
                     for (std::size_t i = 0; i < shared->size(); ++i)
                         h += (i > 0 ? spacing : 0)
                              + textHeight(p, (*shared)[i].first, (*shared)[i].second, width);
                     return h;
                 },
                 [shared, spacing, alignment](QPainter& p, const QRectF& r) {
                     double y = r.top();
                     for (const auto& [style, text] : *shared) {
                         const double h = textHeight(p, style, text, r.width());
                         drawText(p, style, QRectF(r.left(), y, r.width(), h), text, alignment);
                         y += h + spacing;
                     }
                 }};
}

Block column(std::vector<Block> blocks, double spacing)
{
    auto shared = std::make_shared<std::vector<Block>>(std::move(blocks));
    return Block{[shared, spacing](QPainter& p, double width) {
                     double h = 0;
                     for (std::size_t i = 0; i < shared->size(); ++i)
                         h += (i > 0 ? spacing : 0) + (*shared)[i].height(p, width);
                     return h;
                 },
                 [shared, spacing](QPainter& p, const QRectF& r) {
                     double y = r.top();
                     for (const Block& b : *shared) {
                         const double h = b.height(p, r.width());
                         b.paint(p, QRectF(r.left(), y, r.width(), h));
                         y += h + spacing;
                     }
                 }};
}

Block rule(QColor colour)
{
    return Block{[](QPainter&, double) { return 0.5; },
                 [colour](QPainter& p, const QRectF& r) {
                     p.fillRect(QRectF(r.left(), r.top(), r.width(), 0.5), colour);
                 }};
}

Block gap(double height)
{
    return Block{[height](QPainter&, double) { return height; },
                 [](QPainter&, const QRectF&) {
                 }};
}

void paintPage(QPainter& painter,
               const QRectF& page,
               const std::vector<Block>& top,
               const Block& bottom,
               double spacing)
{
    painter.fillRect(page, Qt::white);
    const QRectF area = page.adjusted(48, 40, -48, -40);
    const double width = area.width();
    double topHeight = 0;
    for (std::size_t i = 0; i < top.size(); ++i)
        topHeight += (i > 0 ? spacing : 0) + top[i].height(painter, width);
    const double bottomHeight = bottom.height(painter, width);
    const double needed = topHeight + spacing + bottomHeight;
    double scale = 1;
    if (needed > area.height())
        scale = area.height() / needed;
    painter.save();
    painter.translate(area.topLeft());
    painter.scale(scale, scale);
    // Scaled, the area is as wide and tall as the content needs, in unscaled units.
    const double w = width / scale;
    const double h = area.height() / scale;
    // When scaled the texts are laid out again at the wider width, so recompute heights there.
    double y = 0;
    for (const Block& b : top) {
        const double bh = b.height(painter, w);
        b.paint(painter, QRectF(0, y, w, bh));
        y += bh + spacing;
    }
    const double bh = bottom.height(painter, w);
    bottom.paint(painter, QRectF(0, std::max(y, h - bh), w, bh));
    painter.restore();
}

} // namespace varnolt::pages
