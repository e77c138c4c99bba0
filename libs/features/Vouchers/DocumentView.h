#pragma once

#include <functional>

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;

namespace varnolt {

// A stored document shown in the app: the first page of a PDF, a picture, else its name. Used
// for the editor's preview and for documents that must not go to the system's opener.
class DocumentView : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentView(QWidget* parent = nullptr);

    void showDocument(const QString& path, const QString& title);

    const QString& path() const { return m_path; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    QString m_path;
    QString m_title;
    QLabel* m_label = nullptr;
};

// Opens a stored document: document types with the desktop's program, anything else in a
// preview window of our own.
void openStoredDocument(QWidget* parent,
                        const QString& path,
                        const QString& title,
                        bool documentType,
                        const std::function<void(const QUrl&)>& opener);

} // namespace varnolt
