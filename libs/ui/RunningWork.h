#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace varnolt {

// Long work the user started and that runs on (an export, a backup, the archive, a search through
// a large year), told on every screen while it runs: the window shows what runs whatever screen is
// open (RunningWorkLine). Main thread only.
class RunningWork : public QObject
{
    Q_OBJECT

public:
    // One piece of work, told from its making to its end.
    class Told
    {
    public:
        explicit Told(const QString& text);
        ~Told();
        Told(const Told&) = delete;
        Told& operator=(const Told&) = delete;

    private:
        std::uint64_t m_id;
    };

    static RunningWork& instance();

    // What runs now, in the order it began.
    QStringList texts() const;

signals:
    void changed();

private:
    RunningWork() = default;

    struct Entry
    {
        std::uint64_t id;
        QString text;
    };

    std::vector<Entry> m_entries;
    std::uint64_t m_last = 0;
};

// What runs, in one line: a small busy bar and the texts of RunningWork, shown once some work has
// run a moment (work that ends at once is not worth a flicker) and hidden when none is left.
class RunningWorkLine : public QWidget
{
    Q_OBJECT

public:
    explicit RunningWorkLine(QWidget* parent = nullptr,
                             std::chrono::milliseconds shownAfter = std::chrono::milliseconds(250));

    // The texts shown; empty while hidden.
    QString text() const;

private:
    void follow();

    QLabel* m_label = nullptr;
    QTimer m_wait;
};

} // namespace varnolt
