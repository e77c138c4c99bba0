/*
 * Draws a stored document scaled to fit a label, and opens documents either through a given opener
 * or in a dialog holding such a view. render reads the file again on each new document and each
 * resize, so the picture is scaled from the source and not from an earlier scaling.
 */
#include "features/Vouchers/DocumentView.h"

#include <functional>

#include <QDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace varnolt {

DocumentView::DocumentView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    // The label ignores its pixmap's size; otherwise a large picture would keep the view from
    // shrinking.
    m_label->setMinimumSize(1, 1);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(m_label);
}

void DocumentView::showDocument(const QString& path, const QString& title)
{
    m_path = path;
    m_title = title;
    render();
}

void DocumentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    render();
}

void DocumentView::render()
{
    // Bounds each side to 50 to 2000 pixels, so a label not yet laid out still gives a usable size
    // and a huge one a limited image.
    const QSize area = m_label->size().boundedTo(QSize(2000, 2000)).expandedTo(QSize(50, 50));
    QImage image;
    if (m_path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        QPdfDocument document;
        if (document.load(m_path) == QPdfDocument::Error::None && document.pageCount() > 0) {
            const QSizeF page = document.pagePointSize(0);
            // The smaller ratio fits both sides: a 600 by 800 page in a 500 by 400 area gives
            // min(0.83, 0.5) = 0.5, so 300 by 400.
            const double scale =
                std::min(area.width() / page.width(), area.height() / page.height());
            image = document.render(0, (page * scale).toSize());
        }
    } else {
        QImageReader reader(m_path);
        if (reader.canRead())
            image = reader.read().scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A file that is absent, unreadable or without pages ends here and shows its title.
    if (image.isNull()) {
        m_label->setPixmap({});
        m_label->setText(m_title);
    } else {
        m_label->setText({});
        m_label->setPixmap(QPixmap::fromImage(image));
    }
}

void openStoredDocument(QWidget* parent,
                        const QString& path,
                        const QString& title,
                        bool documentType,
                        const std::function<void(const QUrl&)>& opener)
{
    if (documentType) {
        opener(QUrl::fromLocalFile(path));
        return;
    }
    auto* window = new QDialog(parent);
    // show() does not wait, so the dialog deletes itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    auto* view = new DocumentView(window);
    layout->addWidget(view);
    view->showDocument(path, title);
    window->resize(600, 700);
    window->show();
}

} // namespace varnolt
