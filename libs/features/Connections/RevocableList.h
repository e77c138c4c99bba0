#pragma once

#include <functional>

#include <QListView>
#include <QString>

namespace varnolt {

// A list of paired services or linked phones: each row a title, below it a caption in the
// secondary style, and a "Koppla från" button at its trailing edge. The rows are a model's, made
// only when they are drawn, and the buttons are painted, so a list of any length costs no widget
// and no text per row; a click on a row's button, or Space on the current row, asks to disconnect
// it. The list grows with its rows up to `visibleRows` and scrolls beyond that; it hides itself
// while empty.
class RevocableList : public QListView
{
    Q_OBJECT

public:
    struct Row
    {
        QString title;
        QString caption;
        bool operator==(const Row&) const = default;
    };

    // The texts of the row at an index, read from the owner's list when the row is drawn.
    using RowAt = std::function<Row(int)>;

    static constexpr int visibleRows = 8;

    explicit RevocableList(QWidget* parent = nullptr);

    // `count` rows, each as `rowAt` gives it; the owner's list behind `rowAt` stays as it is until
    // the next call.
    void setRows(int count, RowAt rowAt);
    // Takes out one row, keeping the others where they stand: `erase` takes it out of the owner's
    // list, between the model's announcements.
    void removeRow(int row, const std::function<void()>& erase);

    int count() const;
    Row row(int row) const;

    // The button of a row, in the viewport's coordinates; empty when the row is not laid out.
    QRect buttonRect(int row) const;

signals:
    void revokeRequested(int row);

private:
    void fitHeight();

    class Model;
    class Delegate;
    Model* m_model;
};

} // namespace varnolt
