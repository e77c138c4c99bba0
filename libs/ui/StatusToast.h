#pragma once

#include <chrono>
#include <optional>

#include <QFrame>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;

namespace varnolt {

// A short status message in a bar at the bottom of a screen; it goes away by itself after four
// seconds. Put it last in the screen's layout: while it shows, the content above shrinks; without
// a message it takes no room. A new text gets its own four seconds; the same text again does not
// restart them. A result the user must be able to read in full (what an import skipped) stays
// instead until it is dismissed with "Stäng". Hiding the screen ends the message.
class StatusToast : public QFrame
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds shownFor{4000};

    enum class Keep {
        forAWhile,
        untilDismissed,
    };

    explicit StatusToast(QWidget* parent = nullptr, std::chrono::milliseconds duration = shownFor);

    std::optional<QString> message() const { return m_message; }

    void setMessage(std::optional<QString> message, Keep keep = Keep::forAWhile);

    // "Stäng", shown with a message kept until dismissed.
    QPushButton* dismissButton() const { return m_dismiss; }

    // Time left before the message goes; absent when none shows.
    std::optional<std::chrono::milliseconds> remaining() const;

signals:
    void messageChanged(std::optional<QString> message);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QString> m_message;
    QLabel* m_label = nullptr;
    QPushButton* m_dismiss = nullptr;
    QTimer m_timer;
};

} // namespace varnolt
