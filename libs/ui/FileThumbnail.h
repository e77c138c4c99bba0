#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>

#include "ui/LatestResult.h"

namespace varnolt {

// Makes a picture of a file's content at a size in pixels; absent when it cannot. Runs on a worker
// thread.
using ThumbnailMaker = std::function<std::optional<QImage>(const QString& path, QSize pixels)>;
// PDFs (their first page) and images, drawn by varnolt-render within its deadline and memory bound;
// anything else, or a document given up at its deadline, has no picture.
ThumbnailMaker contentThumbnailMaker();

// A small square picture of a document: the file's icon at once, then a picture of its content made
// off the main thread at the screen's density. A new file keeps the previous picture until its own
// arrives; a file without one shows its icon.
class FileThumbnail : public QLabel
{
    Q_OBJECT

public:
    FileThumbnail(int size,
                  QWidget* parent = nullptr,
                  ThumbnailMaker maker = contentThumbnailMaker());

    QString path() const { return m_path; }

    void setPath(const QString& path);

    // The content picture on show; absent while the icon shows.
    const std::optional<QImage>& image() const { return m_image; }

    // Pixels per point of the request: the primary screen's, 2 without a screen.
    static qreal scale();

signals:
    // A request has ended, with or without a picture.
    void thumbnailArrived();

private:
    void showPicture();
    void arrived(std::optional<QImage> image);

    int m_size;
    ThumbnailMaker m_maker;
    QString m_path;
    std::optional<QImage> m_image;
    LatestResult<std::optional<QImage>> m_thumbnails{BackgroundWork::Lane::documents};
};

} // namespace varnolt
