#include "ui/ElidedLabel.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>

namespace varnolt {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_fullText = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: the ellipsis comes as soon as the exact width exceeds the room. The whole
    // pixels of the drawn glyphs, and the box a plain label lays its text out in, can take a
    // pixel more than the exact width.
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    const int whole = std::max({qCeil(QFontMetricsF(font()).horizontalAdvance(m_fullText)),
                                metrics.horizontalAdvance(m_fullText),
                                metrics
                                    .boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
                                                  Qt::AlignLeft | Qt::TextSingleLine,
                                                  m_fullText)
                                    .width()});
    return {whole + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
    setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace varnolt
