/*
 * Shows one file in a pane of four stacked views: drawn pages, a picture, plain text, or an icon
 * or note. setPath() stores the path and load() clears the old content and picks a branch; text is
 * read on the spot, while a PDF or picture is handed to m_readings and comes back through
 * arrived(), which drops a result whose path is no longer the one on show. PageColumn paints
 * straight from the preview's m_pages through a pointer, so the pages are changed through
 * showPages(), which also tells the column to lay itself out again.
 */
#include "ui/QuickLookPreview.h"

#include <algorithm>
#include <cstdlib>

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/DocumentRenderer.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {
// Enough of a text file to read it in the pane; the rest would only slow the window down.
constexpr qint64 textLimit = qint64{1024} * 1024;
// A picture is shown within this many pixels: more than a screen's pane, far less than a photo.
constexpr int pictureSide = 2560;
// A PDF's pages are drawn this wide: sharp in a pane of a few hundred points, and twenty of them
// held in a few tens of megabytes.
constexpr int pageWidth = 800;
constexpr int pageGap = 8;

// Why varnolt-render drew nothing of the document, in the pane's words.
QString whyNotDrawn(const DocumentRenderer::Reply& reply, bool pdf)
{
    // The order decides which reason wins. A stopped run gives an empty text, which showOther()
    // takes as a call for the icon, and a refusal with its own words is looked at before the
    // general failure.
    if (reply.end == DocumentRenderer::Reply::End::late)
        return QStringLiteral("Dokumentet tog för lång tid att läsa in och kan inte visas här.");
    if (reply.end == DocumentRenderer::Reply::End::stopped)
        return {};
    // "<fault> <width> <height>"
    const QStringList refusal = reply.part("refused")
                                    ? QString::fromStdString(*reply.part("refused")).split(u' ')
                                    : QStringList{};
    // Exactly three words are required before the numbers are read, so a reply of another shape
    // falls through to the general sentences below.
    if (refusal.size() == 3 && refusal[0] == QStringLiteral("tooManyPixels")) {
        // "30 000 × 30 000", kept on one line.
        const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
        const QString size =
            QStringLiteral("%1\u00A0×\u00A0%2 bildpunkter")
                .arg(swedish.toString(refusal[1].toInt()), swedish.toString(refusal[2].toInt()));
        return pdf ? QStringLiteral(
                         "Dokumentet har en bild som är för stor för att visas här (%1).")
                         .arg(size)
                   : QStringLiteral("Bilden är för stor för att visas här (%1).").arg(size);
    }
    if (refusal.size() == 3 && refusal[0] == QStringLiteral("tooSlow"))
        return QStringLiteral("Dokumentet tog för lång tid att läsa in och kan inte visas här.");
    if (reply.end == DocumentRenderer::Reply::End::failed)
        return QStringLiteral("Dokumentet kunde inte läsas in och kan inte visas här.");
    return pdf ? QStringLiteral("PDF-filen kunde inte läsas och kan inte visas här.")
               : QStringLiteral("Bilden kunde inte läsas och kan inte visas här.");
}
} // namespace

// The drawn pages one below the other, as wide as the pane, each on a thin frame.
class PageColumn : public QWidget
{
public:
    explicit PageColumn(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The column keeps the pointer, not a copy, so the vector must stay where it is. Call this
    // again whenever its content changes: updateGeometry() makes the layout ask for the new
    // height, and update() repaints even when the height came out the same.
    void setPages(const std::vector<QImage>* pages)
    {
        m_pages = pages;
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }

    // A gap above each page and one below the last. At width 200 a page of 800 × 1131 is drawn 184
    // wide and 260 high, which gives 8 + 260 + 8 = 276. Without pages the height is the one gap.
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (const QImage& page : pages())
            height += pageGap + pageHeight(page, width);
        return height + pageGap;
    }

    static constexpr int hintWidth = 200;

    // The column is as wide as the pane it is given; asking for a page's width would take room
    // from the form beside the pane when a window first divides its width.
    QSize sizeHint() const override { return {hintWidth, heightForWidth(hintWidth)}; }

protected:
    // Steps down the pages with the same gap and pageHeight() as heightForWidth(); if the two came
    // to differ, the last page would be cut off or leave a hole below it.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int width = pageRectWidth();
        int top = pageGap;
        for (const QImage& page : pages()) {
            const QRect rect(pageGap, top, width, pageHeight(page, this->width()));
            // The tops add up from page to page, so the loop passes them all, but only a page
            // touching the exposed area is scaled and drawn.
            if (rect.intersects(event->rect())) {
                painter.drawImage(rect, page);
                painter.setPen(palette().color(QPalette::Mid));
                // A thin pen draws a rectangle's right and bottom edges one pixel outside it;
                // taking one off each keeps the frame on the page.
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
            // QRect::bottom() is the last row inside the rectangle, hence the 1. A page at 8 that
            // is 260 high has its bottom at 267, and the next starts at 276.
            top = rect.bottom() + 1 + pageGap;
        }
    }

private:
    const std::vector<QImage>& pages() const
    {
        static const std::vector<QImage> none;
        return m_pages ? *m_pages : none;
    }

    int pageRectWidth() const { return std::max(1, width() - 2 * pageGap); }

    // Takes the whole column's width and removes the side gaps itself. The inner width is at least
    // 1, however narrow the column, and a page without width counts as 0 high instead of dividing
    // by zero.
    static int pageHeight(const QImage& page, int width)
    {
        const int inner = std::max(1, width - 2 * pageGap);
        return page.width() > 0 ? qRound(double(page.height()) * inner / page.width()) : 0;
    }

    const std::vector<QImage>* m_pages = nullptr;
};

QuickLookPreview::QuickLookPreview(QWidget* parent)
    : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_pagesView = new QScrollArea(this);
    // The scroll area gives the inner widget the viewport's width, and the pages scale to it, so
    // there is nothing to scroll sideways.
    m_pagesView->setWidgetResizable(true);
    m_pagesView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inside = new QWidget(m_pagesView);
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    m_column = new PageColumn(inside);
    // The address of the member is handed over once it exists; later page sets are moved into the
    // same vector, so it holds for the preview's life.
    m_column->setPages(&m_pages);
    column->addWidget(m_column);
    m_morePages = textLabel(inside);
    m_morePages->setAlignment(Qt::AlignCenter);
    m_morePages->setWordWrap(true);
    column->addWidget(m_morePages);
    // Takes up the height left when the pages are shorter than the pane, so they stay at the top.
    column->addStretch();
    m_pagesView->setWidget(inside);
    m_image = textLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    // A label asks for at least its pixmap's size. Without this small minimum the pane could not
    // be made narrower than the picture last fitted to it.
    m_image->setMinimumSize(1, 1);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTabChangesFocus(true);
    m_other = textLabel(this);
    m_other->setAlignment(Qt::AlignCenter);
    m_other->setWordWrap(true);
    m_other->setContentsMargins(16, 16, 16, 16);
    // The first widget added is the one a stacked layout shows, so an empty preview starts on this
    // view.
    m_stack->addWidget(m_other);
    m_stack->addWidget(m_pagesView);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
}

QuickLookPreview::~QuickLookPreview() = default;

void QuickLookPreview::setPath(const QString& path)
{
    if (path == m_path)
        return;
    // Stored before load(), which reads it and captures it for the reading that arrived() later
    // compares with it.
    m_path = path;
    load();
}

// Empties each content view before choosing a new one, so nothing of the former file is left in a
// hidden view or held in memory.
void QuickLookPreview::load()
{
    showPages({}, 0);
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
        // Until the reading arrives, kind() is `other` and the icon is on show.
        showOther();
        // The work gets its own copies of the path and does not touch the widget; only the two
        // callbacks after it use `this`.
        m_readings.run(
            [file = m_path, path = m_path.toStdString(), pdf](const std::stop_token& stop) {
                Reading reading;
                reading.path = file;
                const DocumentRenderer::Reply reply =
                    pdf ? DocumentRenderer::run(
                        {"preview", path, std::to_string(pageWidth), std::to_string(maximumPages)},
                        stop)
                        : DocumentRenderer::run({"thumbnail",
                                                 path,
                                                 std::to_string(pictureSide),
                                                 std::to_string(pictureSide)},
                                                stop);
                // For a picture the count is null by choice, which sends control on to the "png"
                // part.
                if (const std::string* count = pdf ? reply.part("pages") : nullptr) {
                    reading.pageCount = std::atoi(count->c_str());
                    // Reads "page1", "page2" and on, up to the first that is absent or does not
                    // decode, so the pages kept are an unbroken run from the start. With parts 1,
                    // 2 and 4, two pages are shown.
                    for (int page = 1;; ++page) {
                        const std::string* png = reply.part("page" + std::to_string(page));
                        if (png == nullptr)
                            break;
                        QImage image = QImage::fromData(
                            QByteArrayView(png->data(), qsizetype(png->size())), "PNG");
                        if (image.isNull())
                            break;
                        reading.pages.push_back(std::move(image));
                    }
                    // With no page decoded the kind stays `other`, and the note below is filled
                    // in.
                    if (!reading.pages.empty())
                        reading.kind = Kind::pdf;
                } else if (const std::string* png = reply.part("png")) {
                    reading.picture = QImage::fromData(
                        QByteArrayView(png->data(), qsizetype(png->size())), "PNG");
                    if (!reading.picture.isNull())
                        reading.kind = Kind::image;
                }
                if (reading.kind == Kind::other)
                    reading.note = whyNotDrawn(reply, pdf);
                return reading;
            },
            [this](Reading reading) { arrived(std::move(reading)); },
            [this, file = m_path](const std::exception_ptr&) {
                // The path has to be set here too, or arrived() would take the failure for another
                // file's and leave the icon standing without a word.
                Reading none;
                none.path = file;
                none.note =
                    QStringLiteral("Dokumentet kunde inte läsas in och kan inte visas här.");
                arrived(std::move(none));
            });
        return;
    }

    if (mime.startsWith(QStringLiteral("text/"))) {
        QFile file(m_path);
        // A text file that cannot be opened falls through to the icon.
        if (file.open(QIODevice::ReadOnly)) {
            m_text->setPlainText(QString::fromUtf8(file.read(textLimit)));
            m_kind = Kind::text;
            m_stack->setCurrentWidget(m_text);
            return;
        }
    }
    showOther();
}

void QuickLookPreview::arrived(Reading reading)
{
    if (reading.path != m_path)
        return; // a file shown since without a reading of its own
    if (reading.kind == Kind::pdf) {
        showPages(std::move(reading.pages), reading.pageCount);
        m_kind = Kind::pdf;
        m_stack->setCurrentWidget(m_pagesView);
        return;
    }
    if (reading.kind == Kind::image) {
        m_picture = QPixmap::fromImage(reading.picture);
        m_kind = Kind::image;
        m_stack->setCurrentWidget(m_image);
        // fitImage() does nothing unless the kind is `image` and the picture is set, so both come
        // first.
        fitImage();
        return;
    }
    showOther(reading.note);
}

// Also the way to clear the pages: an empty vector and a count of 0 hide the line about further
// pages.
void QuickLookPreview::showPages(std::vector<QImage> pages, int pageCount)
{
    m_pages = std::move(pages);
    m_pageCount = pageCount;
    m_column->setPages(&m_pages);
    const int shown = static_cast<int>(m_pages.size());
    // With 20 pages drawn of 57 the line tells so; with 12 of 12 it is hidden. A count that could
    // not be read is 0 and hides it as well.
    m_morePages->setVisible(shown > 0 && shown < pageCount);
    if (shown > 0 && shown < pageCount)
        m_morePages->setText(QStringLiteral("Här visas de första %1 av dokumentets %2 sidor.")
                                 .arg(shown)
                                 .arg(pageCount));
    m_pagesView->verticalScrollBar()->setValue(0);
}

void QuickLookPreview::showOther(const QString& note)
{
    // An empty path means that nothing is chosen, which is `none`; a file shown by icon or note is
    // `other`.
    m_kind = m_path.isEmpty() ? Kind::none : Kind::other;
    const QFileInfo info(m_path);
    // Text and pixmap replace each other in a QLabel, so neither has to be cleared first.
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

// Scales from the kept m_picture, not from the label's pixmap, so repeated resizing does not blur
// it. The room is capped at the picture's own size: 2000 × 1000 in a label of 1000 × 900 becomes
// 1000 × 500, while 300 × 200 stays as it is.
void QuickLookPreview::fitImage()
{
    if (m_kind != Kind::image || m_picture.isNull())
        return;
    const QSize room = m_image->size().boundedTo(m_picture.size());
    m_image->setPixmap(m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The pages are scaled as they are painted, but the picture's pixmap is made for one size and has
// to be made anew.
void QuickLookPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

} // namespace varnolt
