#pragma once

#include <cstddef>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace varnolt {

// The pages of a PDF given as bytes. The document is replaced only when the key differs from the
// one shown, or nothing is shown; the same key keeps the document, its scroll position and zoom.
// Empty bytes change nothing.
class PDFPreview : public QWidget
{
    Q_OBJECT

public:
    explicit PDFPreview(QWidget* parent = nullptr);
    ~PDFPreview() override;

    void show(const QByteArray& data, std::size_t key);

    std::optional<std::size_t> key() const { return m_key; }

    bool hasDocument() const;

    // The bytes of the document shown.
    const QByteArray& shownData() const { return m_data; }

    QPdfDocument* document() const { return m_document; }

    QPdfView* view() const { return m_view; }

private:
    std::optional<std::size_t> m_key;
    QByteArray m_data;
    QBuffer m_buffer;
    QPdfDocument* m_document = nullptr;
    QPdfView* m_view = nullptr;
};

} // namespace varnolt
