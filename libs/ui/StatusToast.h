#pragma once

#include <chrono>
#include <optional>

#include <QFrame>
#include <QString>
#include <QTimer>

class QLabel;

namespace varnolt {

// A short status message in a bar at the bottom of a screen; it goes away by itself after four
// seconds. Put it last in the screen's layout: while it shows, the content above shrinks; without
// a message it takes no room. A new text gets its own four seconds; the same text again does not
// restart them. Hiding the screen ends the message.
class StatusToast : public QFrame
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds shownFor{4000};

    explicit StatusToast(QWidget* parent = nullptr, std::chrono::milliseconds duration = shownFor);

    std::optional<QString> message() const { return m_message; }

    void setMessage(std::optional<QString> message);

    // Time left before the message goes; absent when none shows.
    std::optional<std::chrono::milliseconds> remaining() const;

signals:
    void messageChanged(std::optional<QString> message);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QString> m_message;
    QLabel* m_label = nullptr;
    QTimer m_timer;
};

} // namespace varnolt
