#pragma once

#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/LatestResult.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;

namespace varnolt {

class PageColumn;

// The full preview of a stored document in a pane: a PDF's pages, an image fitted to the pane, a
// text file's text, or else the file's icon and name. Showing the same file again does not reload
// it, so the reader keeps their page. PDFs and pictures are outside documents that may take any
// time and memory to draw: varnolt-render draws them, off the main thread and within its deadline
// and memory bound (the icon shows meanwhile), and the pane shows its pictures; nothing of the
// document is read in this process. One that cannot be drawn says why in place of its content.
class QuickLookPreview : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { none, pdf, image, text, other };

    explicit QuickLookPreview(QWidget* parent = nullptr);
    ~QuickLookPreview() override;

    QString path() const { return m_path; }

    void setPath(const QString& path);

    Kind kind() const { return m_kind; }

    // The pages of the PDF on show: all of them, and those drawn for the pane (the first
    // maximumPages).
    int pageCount() const { return m_pageCount; }

    const std::vector<QImage>& pages() const { return m_pages; }

    // Where the PDF's pages are scrolled.
    QScrollArea* pagesView() const { return m_pagesView; }

    static constexpr int maximumPages = 20;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What varnolt-render made of the file.
    struct Reading
    {
        QString path;
        Kind kind = Kind::other;
        QImage picture;
        int pageCount = 0;
        std::vector<QImage> pages;
        // Why nothing could be drawn, in the words the pane shows.
        QString note;
    };

    void load();
    void arrived(Reading reading);
    void showPages(std::vector<QImage> pages, int pageCount);
    void showOther(const QString& note = {});
    void fitImage();

    QString m_path;
    Kind m_kind = Kind::none;
    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_pagesView = nullptr;
    PageColumn* m_column = nullptr;
    QLabel* m_morePages = nullptr;
    int m_pageCount = 0;
    std::vector<QImage> m_pages;
    QLabel* m_image = nullptr;
    QPixmap m_picture;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_other = nullptr;
    LatestResult<Reading> m_readings{BackgroundWork::Lane::documents};
};

} // namespace varnolt
