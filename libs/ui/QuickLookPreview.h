#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/LatestResult.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QStackedLayout;

namespace varnolt {

// The full preview of a stored document in a pane: a PDF's pages, an image fitted to the pane, a
// text file's text, or else the file's icon and name. Showing the same file again does not reload
// it, so the reader keeps their page. PDFs and pictures are outside documents that may take any
// time to draw: varnolt-render reads them first, off the main thread and within its deadline (the
// icon shows meanwhile); a PDF it gets through is then shown in the viewer, one it gives up on
// says so.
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

    QPdfView* pdfView() const { return m_pdfView; }

    QPdfDocument* pdfDocument() const { return m_pdf; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What varnolt-render made of the file.
    struct Reading
    {
        QString path;
        Kind kind = Kind::other;
        QImage picture;
        bool late = false;
    };

    void load();
    void arrived(const Reading& reading);
    void showOther(const QString& note = {});
    void fitImage();

    QString m_path;
    Kind m_kind = Kind::none;
    QStackedLayout* m_stack = nullptr;
    QPdfDocument* m_pdf = nullptr;
    QPdfView* m_pdfView = nullptr;
    QLabel* m_image = nullptr;
    QPixmap m_picture;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_other = nullptr;
    LatestResult<Reading> m_readings;
};

} // namespace varnolt
