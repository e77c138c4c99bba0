#pragma once

#include <cstddef>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QWidget>

class QImage;
class QLabel;
class QPdfDocument;
class QPdfView;

namespace varnolt {

class LoadingState;

// The pages of a PDF given as bytes. The document is replaced only when the key differs from the
// one shown, or nothing is shown; the same key keeps the document, its scroll position and zoom.
// Empty bytes change nothing.
//
// While a document is read and until its first page has been drawn, a busy line covers the pages:
// the viewer paints a page white before its picture is ready, and a white page reads as an empty
// invoice.
class PDFPreview : public QWidget
{
    Q_OBJECT

public:
    explicit PDFPreview(QWidget* parent = nullptr);
    ~PDFPreview() override;

    // Covers the pages with a busy line saying `reading` until show() brings bytes and their first
    // page is drawn; `unreadable` is said instead when the bytes turn out to be no PDF.
    void wait(const QString& reading, const QString& unreadable);

    void show(const QByteArray& data, std::size_t key);

    // Says in place of the pages that they cannot be shown, until the next wait().
    void fail(const QString& message);

    std::optional<std::size_t> key() const { return m_key; }

    bool hasDocument() const;

    // The first page of the document shown has been drawn, and nothing covers it.
    bool isDrawn() const;

    // The busy line covering the pages; hidden once they are drawn or have failed.
    LoadingState* busyLine() const { return m_busy; }

    // What stands in place of the pages that cannot be shown; empty when nothing failed.
    QString failure() const;

    // The bytes of the document shown.
    const QByteArray& shownData() const { return m_data; }

    QPdfDocument* document() const { return m_document; }

    QPdfView* view() const { return m_view; }

signals:
    // The first page of a newly shown document has been drawn.
    void drawn();

private:
    void cover();
    void pictureArrived(const QImage& picture);
    void reveal();
    void documentStatusChanged();

    std::optional<std::size_t> m_key;
    QByteArray m_data;
    QBuffer m_buffer;
    QPdfDocument* m_document = nullptr;
    QPdfView* m_view = nullptr;
    bool m_drawn = false;
    QString m_unreadable;
    QWidget* m_cover = nullptr;
    LoadingState* m_busy = nullptr;
    QLabel* m_failure = nullptr;
};

} // namespace varnolt
