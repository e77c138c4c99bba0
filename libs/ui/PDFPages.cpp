#include "ui/PDFPages.h"

#include <QBuffer>
#include <QLayout>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QWidget>

namespace varnolt::PDFPages {

namespace {

// The writer makes its first page as soon as painting begins, so a document without pages is
// written here: a catalogue and an empty page tree.
QByteArray emptyDocument()
{
    QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n");
    const qsizetype catalogue = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const qsizetype tree = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    pdf += QByteArray::number(catalogue).rightJustified(10, '0') + " 00000 n \n";
    pdf += QByteArray::number(tree).rightJustified(10, '0') + " 00000 n \n";
    pdf +=
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QPalette lightPalette()
{
    QPalette palette(QColor(0xf0, 0xf0, 0xf0)); // button colour; the rest derived, light
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    return palette;
}

} // namespace

QRectF pageRect()
{
    return QRectF(QPointF(0, 0), QPageSize(QPageSize::A4).size(QPageSize::Point));
}

QByteArray render(const std::vector<PagePainter>& pages, const Progress& progress)
{
    if (pages.empty())
        return emptyDocument();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(72); // one device unit per point
        writer.setCreator(QString());
        writer.setTitle(QString());
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        const QRectF page = pageRect();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            painter.save();
            pages[i](painter, page);
            painter.restore();
            if (progress && !progress(static_cast<int>(i) + 1)) {
                painter.end();
                return {};
            }
        }
        painter.end();
    }
    return bytes;
}

void paintWidget(QPainter& painter, const QRectF& page, QWidget& widget)
{
    widget.setPalette(lightPalette());
    widget.setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.ensurePolished();
    QSize size = widget.sizeHint().isValid() ? widget.sizeHint() : widget.size();
    size = size.boundedTo(page.size().toSize());
    widget.resize(size);
    if (widget.layout())
        widget.layout()->activate();
    const QPointF offset((page.width() - size.width()) / 2, (page.height() - size.height()) / 2);
    widget.render(&painter,
                  (page.topLeft() + offset).toPoint(),
                  QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

} // namespace varnolt::PDFPages
