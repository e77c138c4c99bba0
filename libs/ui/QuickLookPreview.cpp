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

#include "platform/DocumentRenderer.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {
// Enough of a text file to read it in the pane; the rest would only slow the window down.
constexpr qint64 textLimit = qint64{1024} * 1024;
// A picture is shown within this many pixels: more than a screen's pane, far less than a photo.
constexpr int pictureSide = 2560;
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
    m_other->setWordWrap(true);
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

    // No file (a cleared selection) has no content to read: Qt would only warn of a file without
    // a name on standard error.
    if (m_path.isEmpty()) {
        showOther();
        return;
    }
    const QString mime = QMimeDatabase().mimeTypeForFile(m_path).name();
    const bool pdf = mime == QStringLiteral("application/pdf");
    // A picture is told by its first bytes alone; nothing of it is decoded here.
    if (pdf || !QImageReader::imageFormat(m_path).isEmpty()) {
        showOther();
        m_readings.run(
            [file = m_path, path = m_path.toStdString(), pdf] {
                Reading reading;
                reading.path = file;
                const DocumentRenderer::Reply reply =
                    pdf ? DocumentRenderer::run({"pages", path})
                        : DocumentRenderer::run({"thumbnail",
                                                 path,
                                                 std::to_string(pictureSide),
                                                 std::to_string(pictureSide)});
                reading.late = reply.end == DocumentRenderer::Reply::End::late;
                if (pdf && reply.part("pages") != nullptr) {
                    reading.kind = Kind::pdf;
                } else if (const std::string* png = reply.part("png")) {
                    reading.picture = QImage::fromData(
                        QByteArrayView(png->data(), qsizetype(png->size())), "PNG");
                    if (!reading.picture.isNull())
                        reading.kind = Kind::image;
                }
                return reading;
            },
            [this](const Reading& reading) { arrived(reading); },
            [this, file = m_path](const std::exception_ptr&) {
                Reading none;
                none.path = file;
                arrived(none);
            });
        return;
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
    showOther();
}

void QuickLookPreview::arrived(const Reading& reading)
{
    if (reading.path != m_path)
        return; // a file shown since without a reading of its own
    if (reading.kind == Kind::pdf && m_pdf->load(m_path) == QPdfDocument::Error::None) {
        m_kind = Kind::pdf;
        m_stack->setCurrentWidget(m_pdfView);
        return;
    }
    if (reading.kind == Kind::image) {
        m_picture = QPixmap::fromImage(reading.picture);
        m_kind = Kind::image;
        m_stack->setCurrentWidget(m_image);
        fitImage();
        return;
    }
    showOther(reading.late ? QStringLiteral(
                  "Dokumentet tog för lång tid att läsa in och kan inte visas här.")
                           : QString());
}

void QuickLookPreview::showOther(const QString& note)
{
    m_kind = m_path.isEmpty() ? Kind::none : Kind::other;
    const QFileInfo info(m_path);
    if (note.isEmpty()) {
        QIcon icon = QFileIconProvider().icon(info);
        if (icon.isNull())
            icon = style()->standardIcon(QStyle::SP_FileIcon);
        m_other->setPixmap(icon.pixmap(128, 128));
    } else {
        m_other->setText(note);
    }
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
