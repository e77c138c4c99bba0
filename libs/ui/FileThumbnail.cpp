#include "ui/FileThumbnail.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "platform/DocumentRenderer.h"

namespace varnolt {

ThumbnailMaker contentThumbnailMaker()
{
    return [](const QString& path, QSize pixels) -> std::optional<QImage> {
        // Drawn by varnolt-render within its deadline and memory bound: an outside document may
        // take any time to draw, and only a child process can be given up at once.
        const DocumentRenderer::Reply reply =
            DocumentRenderer::run({"thumbnail",
                                   path.toStdString(),
                                   std::to_string(pixels.width()),
                                   std::to_string(pixels.height())});
        const std::string* png = reply.part("png");
        if (png == nullptr)
            return std::nullopt;
        QImage image = QImage::fromData(QByteArrayView(png->data(), qsizetype(png->size())), "PNG");
        if (image.isNull())
            return std::nullopt;
        return image;
    };
}

FileThumbnail::FileThumbnail(int size, QWidget* parent, ThumbnailMaker maker)
    : QLabel(parent)
    , m_size(size)
    , m_maker(std::move(maker))
{
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
}

qreal FileThumbnail::scale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

void FileThumbnail::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    if (!m_image)
        showPicture(); // the new file's icon; a shown picture stays until the answer
    const qreal density = scale();
    const QSize pixels(qRound(m_size * density), qRound(m_size * density));
    // Only the newest request's answer arrives: one for a file no longer shown is dropped.
    m_thumbnails.run(
        [path, pixels, density, maker = m_maker] {
            std::optional<QImage> image = maker(path, pixels);
            if (image)
                image->setDevicePixelRatio(density);
            return image;
        },
        [this](std::optional<QImage> image) { arrived(std::move(image)); },
        // A file the maker fails on has no picture, as one it cannot draw.
        [this](const std::exception_ptr&) { arrived(std::nullopt); });
}

void FileThumbnail::arrived(std::optional<QImage> image)
{
    m_image = std::move(image);
    showPicture();
    emit thumbnailArrived();
}

void FileThumbnail::showPicture()
{
    if (m_image) {
        const QSize fitted = (QSizeF(m_image->size()) / m_image->devicePixelRatio())
                                 .toSize()
                                 .scaled(m_size, m_size, Qt::KeepAspectRatio);
        const QImage scaled = m_image->scaled(
            fitted * m_image->devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // On a white page with a thin frame, as a page looks: a PDF's page draws only its ink,
        // which on the window's background reads as specks.
        QImage page(scaled.size(), QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            painter.drawImage(0, 0, scaled);
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawRect(page.rect().adjusted(0, 0, -1, -1));
        }
        QPixmap pixmap = QPixmap::fromImage(page);
        pixmap.setDevicePixelRatio(m_image->devicePixelRatio());
        setPixmap(pixmap);
        return;
    }
    QIcon icon = QFileIconProvider().icon(QFileInfo(m_path));
    if (icon.isNull()) // a vanished file has no icon of its own
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    setPixmap(icon.pixmap(QSize(m_size, m_size)));
}

} // namespace varnolt
