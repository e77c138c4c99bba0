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

int wrapFlags(const Style& style)
{
    return style.whole ? 0 : Qt::TextWordWrap;
}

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

QColor grey() noexcept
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
        m.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), wrapFlags(style), text).height());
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
    // Never clipped: a figure that outgrows its cell still prints every digit.
    painter.drawText(rect,
                     static_cast<int>(alignment | Qt::AlignTop) | wrapFlags(style)
                         | Qt::TextDontClip,
                     text);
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

// Columns of text lines side by side, aligned at the top, each as wide as its widest line. When
// together they are wider than the row, the gaps between them give way first, down to half; then
// the columns that can wrap, never below their longest word (an e-mail address is not cut) or a
// line kept whole (a label with its number), the
// first (the seller's name) only when the others cannot give enough; only when even the words do
// not fit is every column narrowed evenly.
Block columnsRow(const std::vector<std::vector<std::pair<Style, QString>>>& columns, double gap)
{
    struct Widths
    {
        std::vector<double> columns;
        double gap;
    };

    auto widths = [=](QPainter& p, double width) {
        // The narrowest each column can be: its longest word, or its longest line kept whole.
        auto narrowest = [&](bool keepWhole) {
            std::vector<double> words;
            for (const auto& lines : columns) {
                double word = 0;
                for (const auto& [style, text] : lines) {
                    if (keepWhole && style.whole)
                        word = std::max(word, pages::textWidth(p, style, text) + 1);
                    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        word = std::max(word, pages::textWidth(p, style, part) + 1);
                }
                words.push_back(word);
            }
            return words;
        };
        std::vector<double> ws;
        double sum = 0;
        for (const auto& lines : columns) {
            double w = 0;
            for (const auto& [style, text] : lines)
                w = std::max(w, pages::textWidth(p, style, text) + 1);
            ws.push_back(w);
            sum += w;
        }
        const double gaps = static_cast<double>(columns.size() - 1);
        double shared = gap;
        if (gaps > 0 && sum + gap * gaps > width)
            shared = std::max(gap / 2, (width - sum) / gaps);
        const double room = width - shared * gaps;
        // A line kept whole breaks after all where keeping it would cut a word elsewhere (a long
        // e-mail address).
        std::vector<double> words = narrowest(true);
        double wordSum = 0;
        for (const double w : words)
            wordSum += w;
        if (wordSum > room) {
            words = narrowest(false);
            wordSum = 0;
            for (const double w : words)
                wordSum += w;
        }
        if (sum > room && sum > 0) {
            // The first column, the seller's name, gives way only when the others cannot.
            const double slack = sum - wordSum;
            const double othersSlack = slack - (ws.front() - words.front());
            if (sum - room <= othersSlack) {
                const double share = (sum - room) / othersSlack;
                for (std::size_t i = 1; i < ws.size(); ++i)
                    ws[i] -= (ws[i] - words[i]) * share;
            } else if (wordSum <= room) {
                const double share = (sum - room) / slack;
                for (std::size_t i = 0; i < ws.size(); ++i)
                    ws[i] -= (ws[i] - words[i]) * share;
            } else {
                for (double& w : ws)
                    w = w * room / sum;
            }
        }
        return Widths{ws, shared};
    };
    return Block{[=](QPainter& p, double width) {
                     const Widths ws = widths(p, width);
                     double h = 0;
                     for (std::size_t i = 0; i < columns.size(); ++i)
                         h = std::max(h, pages::textLines(columns[i], 2).height(p, ws.columns[i]));
                     return h;
                 },
                 [=](QPainter& p, const QRectF& r) {
                     const Widths ws = widths(p, r.width());
                     double x = r.left();
                     for (std::size_t i = 0; i < columns.size(); ++i) {
                         if (columns[i].empty())
                             continue;
                         const Block b = pages::textLines(columns[i], 2);
                         b.paint(p, QRectF(x, r.top(), ws.columns[i], b.height(p, ws.columns[i])));
                         x += ws.columns[i] + ws.gap;
                     }
                 }};
}

// Padded 10 points and framed by a grey rounded rectangle over the full width.
Block boxed(const Block& inner)
{
    return Block{[=](QPainter& p, double width) { return inner.height(p, width - 20) + 20; },
                 [=](QPainter& p, const QRectF& r) {
                     QColor frame = Qt::gray;
                     frame.setAlphaF(0.6f);
                     p.save();
                     p.setPen(QPen(frame, 1));
                     p.setBrush(Qt::NoBrush);
                     p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                     p.restore();
                     inner.paint(p, r.adjusted(10, 10, -10, -10));
                 }};
}

Block titleRow(Style leftStyle, const QString& left, std::vector<std::pair<Style, QString>> right)
{
    const Block rightBlock = textLines(right, 2, Qt::AlignRight);
    const Style firstRight = right.empty() ? leftStyle : right.front().first;
    auto layout = [=](QPainter& p, double width) {
        double rw = 0;
        for (const auto& [style, text] : right)
            rw = std::max(rw, textWidth(p, style, text) + 1);
        const double lw = std::max(width - rw - 12, 40.0);
        // A long name is set smaller to stay on one line beside the title; only past the smallest
        // size does it wrap.
        Style fitted = leftStyle;
        const double smallest = std::min(leftStyle.size, 11.0);
        while (fitted.size > smallest && textWidth(p, fitted, left) + 1 > lw)
            fitted.size = std::max(smallest, fitted.size - 1);
        const double baseline = std::max(ascent(p, fitted), ascent(p, firstRight));
        const double leftTop = baseline - ascent(p, fitted);
        const double rightTop = baseline - ascent(p, firstRight);
        return std::tuple{rw, lw, leftTop, rightTop, fitted};
    };
    return Block{
        [=](QPainter& p, double width) {
            auto [rw, lw, lt, rt, fitted] = layout(p, width);
            return std::max(lt + textHeight(p, fitted, left, lw), rt + rightBlock.height(p, rw));
        },
        [=](QPainter& p, const QRectF& r) {
            auto [rw, lw, lt, rt, fitted] = layout(p, r.width());
            drawText(p,
                     fitted,
                     QRectF(r.left(), r.top() + lt, lw, textHeight(p, fitted, left, lw)),
                     left);
            rightBlock.paint(p, QRectF(r.right() - rw, r.top() + rt, rw, rightBlock.height(p, rw)));
        }};
}

QRectF contentArea(const QRectF& page)
{
    return page.adjusted(48, 40, -48, -40);
}

double contentHeight(QPainter& painter,
                     double width,
                     const std::vector<Block>& top,
                     const Block& bottom,
                     double spacing)
{
    double height = 0;
    for (std::size_t i = 0; i < top.size(); ++i)
        height += (i > 0 ? spacing : 0) + top[i].height(painter, width);
    return height + spacing + bottom.height(painter, width);
}

double fittingScale(QPainter& painter,
                    const QRectF& page,
                    const std::vector<Block>& top,
                    const Block& bottom,
                    double spacing)
{
    const QRectF area = contentArea(page);
    // Scaled by s, the content is laid out at width / s and must stand in height / s.
    const auto fits = [&](double scale) {
        return contentHeight(painter, area.width() / scale, top, bottom, spacing) * scale
               <= area.height();
    };
    if (fits(1))
        return 1;
    // The smaller the scale, the wider the lines and the fewer of them: the largest scale that
    // fits is found by halving the interval.
    double low = 1.0 / 64;
    double high = 1;
    while (!fits(low) && low > 1.0 / 4096)
        low /= 2;
    for (int step = 0; step < 24 && high - low > 1e-4; ++step) {
        const double middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

void paintPage(QPainter& painter,
               const QRectF& page,
               const std::vector<Block>& top,
               const Block& bottom,
               double spacing)
{
    painter.fillRect(page, Qt::white);
    const QRectF area = contentArea(page);
    const double scale = fittingScale(painter, page, top, bottom, spacing);
    painter.save();
    painter.translate(area.topLeft());
    painter.scale(scale, scale);
    // Scaled, the area is as wide and tall as the content needs, in unscaled units, and the texts
    // are laid out at that width.
    const double w = area.width() / scale;
    const double h = area.height() / scale;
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
