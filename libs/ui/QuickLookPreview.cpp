#include "ui/QuickLookPreview.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QStyle>

#include "ui/TextStyle.h"

namespace varnolt {

namespace {
// Enough of a text file to read it in the pane; the rest would only slow the window down.
constexpr qint64 textLimit = qint64{1024} * 1024;
} // namespace

QuickLookPreview::QuickLookPreview(QWidget* parent)
    : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_pdf = new QPdfDocument(this);
    m_pdfView = new QPdfView(this);
    m_pdfView->setDocument(m_pdf);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_image = textLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(1, 1);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTabChangesFocus(true);
    m_other = textLabel(this);
    m_other->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_other);
    m_stack->addWidget(m_pdfView);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
}

QuickLookPreview::~QuickLookPreview()
{
    m_pdf->close();
}

void QuickLookPreview::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    load();
}

void QuickLookPreview::load()
{
    m_pdf->close();
    m_picture = QPixmap();
    m_image->clear();
    m_text->clear();

    const QString mime = QMimeDatabase().mimeTypeForFile(m_path).name();
    if (mime == QStringLiteral("application/pdf")
        && m_pdf->load(m_path) == QPdfDocument::Error::None) {
        m_kind = Kind::pdf;
        m_stack->setCurrentWidget(m_pdfView);
        return;
    }
    QImageReader reader(m_path);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            m_picture = QPixmap::fromImage(image);
            m_kind = Kind::image;
            m_stack->setCurrentWidget(m_image);
            fitImage();
            return;
        }
    }
    if (mime.startsWith(QStringLiteral("text/"))) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly)) {
            m_text->setPlainText(QString::fromUtf8(file.read(textLimit)));
            m_kind = Kind::text;
            m_stack->setCurrentWidget(m_text);
            return;
        }
    }
    m_kind = m_path.isEmpty() ? Kind::none : Kind::other;
    const QFileInfo info(m_path);
    QIcon icon = QFileIconProvider().icon(info);
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_other->setPixmap(icon.pixmap(128, 128));
    m_other->setToolTip(info.fileName());
    m_stack->setCurrentWidget(m_other);
}

void QuickLookPreview::fitImage()
{
    if (m_kind != Kind::image || m_picture.isNull())
        return;
    const QSize room = m_image->size().boundedTo(m_picture.size());
    m_image->setPixmap(m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void QuickLookPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

} // namespace varnolt
