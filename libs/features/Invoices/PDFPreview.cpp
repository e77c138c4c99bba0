#include "features/Invoices/PDFPreview.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QVBoxLayout>

#include "ui/ItemViews.h"
#include "ui/LoadingState.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Paints the window's colour over the viewer without being opaque to Qt: an opaque widget would
// spare the viewer its paint events, and the viewer asks for a page's picture only as it paints.
class Cover : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
    }
};

// Some of the picture is ink, as a drawn page of an invoice has: not the white the viewer paints
// while a page's picture is on its way.
bool hasInk(const QImage& picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (line[x] < 96)
                return true;
        }
    }
    return false;
}

} // namespace

PDFPreview::PDFPreview(QWidget* parent)
    : QWidget(parent)
    , m_unreadable(QStringLiteral("Dokumentet kunde inte läsas in och kan inte visas här."))
{
    m_document = new QPdfDocument(this);
    m_view = new QPdfView;
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setBackgroundRole(QPalette::Window);
    m_view->setDocument(m_document);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_cover = new Cover(this);
    auto* column = new QVBoxLayout(m_cover);
    column->setContentsMargins(14, 14, 14, 14);
    column->addStretch(1);
    m_busy = new LoadingState(m_cover);
    column->addWidget(m_busy, 0, Qt::AlignHCenter);
    m_failure = paragraphLabel(QString(), std::nullopt, m_cover);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->hide();
    column->addWidget(m_failure);
    column->addStretch(1);
    layOver(this, m_cover);

    connect(m_document, &QPdfDocument::statusChanged, this, &PDFPreview::documentStatusChanged);
    // The viewer draws a page once its picture has come from its renderer; the cover goes when
    // what the viewer paints under it shows the page. A viewer without a renderer of its own
    // shows the pages as soon as they are read.
    if (auto* renderer = m_view->findChild<QPdfPageRenderer*>()) {
        connect(renderer,
                &QPdfPageRenderer::pageRendered,
                this,
                [this](int, QSize, const QImage& picture) {
                    // After the viewer has taken the picture in.
                    QMetaObject::invokeMethod(
                        this, [this, picture] { pictureArrived(picture); }, Qt::QueuedConnection);
                });
    }
}

PDFPreview::~PDFPreview()
{
    m_view->setDocument(nullptr);
    m_document->close();
}

bool PDFPreview::hasDocument() const
{
    return m_document->status() == QPdfDocument::Status::Ready && m_document->pageCount() > 0;
}

bool PDFPreview::isDrawn() const
{
    return m_drawn && m_cover->isHidden();
}

QString PDFPreview::failure() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

void PDFPreview::wait(const QString& reading, const QString& unreadable)
{
    m_unreadable = unreadable;
    if (m_busy->text() != reading) {
        auto* busy = new LoadingState(reading, m_cover);
        // The layout hands back the old widget's item for us to delete.
        delete m_cover->layout()->replaceWidget(m_busy, busy);
        delete m_busy;
        m_busy = busy;
    }
    cover();
}

void PDFPreview::fail(const QString& message)
{
    m_failure->setText(message);
    m_failure->show();
    m_busy->hide();
    m_cover->show();
}

void PDFPreview::cover()
{
    m_failure->hide();
    m_busy->show();
    m_cover->show();
    m_cover->raise();
}

void PDFPreview::pictureArrived(const QImage& picture)
{
    if (m_drawn || !hasDocument())
        return;
    // A picture of a page asked for before the document was replaced can come after it: the
    // viewer drops it and still paints white. A page blank on purpose shows as it is.
    if (hasInk(picture) && !hasInk(m_view->viewport()->grab().toImage()))
        return;
    m_drawn = true;
    reveal();
}

void PDFPreview::reveal()
{
    if (!m_drawn || !hasDocument() || !m_failure->isHidden() || m_cover->isHidden())
        return;
    m_cover->hide();
    emit drawn();
}

void PDFPreview::show(const QByteArray& data, std::size_t key)
{
    // The same pages under a new key stay as the reader left them.
    if (hasDocument() && (m_key == key || data == m_data)) {
        m_key = key;
        reveal();
        return;
    }
    if (data.isEmpty())
        return;
    m_key = key;
    m_drawn = false;
    cover();
    m_document->close();
    m_buffer.close();
    m_data = data;
    m_buffer.setData(m_data);
    m_buffer.open(QIODevice::ReadOnly);
    m_document->load(&m_buffer);
    documentStatusChanged();
}

void PDFPreview::documentStatusChanged()
{
    switch (m_document->status()) {
    case QPdfDocument::Status::Ready:
        if (m_document->pageCount() == 0) {
            fail(m_unreadable);
        } else if (!m_view->findChild<QPdfPageRenderer*>()) {
            m_drawn = true;
            reveal();
        }
        break;
    case QPdfDocument::Status::Error:
        fail(m_unreadable);
        break;
    default:
        break;
    }
}

} // namespace varnolt
