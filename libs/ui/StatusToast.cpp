/*
 * Shows one message at a time in a bar that hides itself. Every change goes through setMessage():
 * the caller's texts, the timer's end, a click on the button and the hiding of the screen. It
 * keeps the text, the button, the timer and the bar's visibility in step, then emits
 * messageChanged().
 */
#include "ui/StatusToast.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/TextStyle.h"

namespace varnolt {

StatusToast::StatusToast(QWidget* parent, std::chrono::milliseconds duration)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // the toolbar's shade
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_label = textLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    layout->addWidget(m_label, 1);
    m_dismiss = new QPushButton(QStringLiteral("Stäng"), this);
    m_dismiss->hide();
    connect(m_dismiss, &QPushButton::clicked, this, [this] { setMessage(std::nullopt); });
    layout->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(duration);
    connect(&m_timer, &QTimer::timeout, this, [this] { setMessage(std::nullopt); });
    QFrame::setVisible(false);
}

void StatusToast::setMessage(std::optional<QString> message, Keep keep)
{
    const bool lasting = message && keep == Keep::untilDismissed;
    // The button's state stands for the kind of message. The same text sent first for a while and
    // then until dismissed differs in `lasting`, so it goes on and stops the timer.
    if (message == m_message && lasting == m_dismiss->isVisibleTo(this))
        return; // the same text keeps its running time
    // Set before hide() below, whose hideEvent() would otherwise still find a message and call
    // back into this method.
    m_message = std::move(message);
    m_dismiss->setVisible(lasting);
    if (m_message) {
        m_label->setText(*m_message);
        if (lasting)
            m_timer.stop();
        else
            m_timer.start(); // a replaced message gets its own time
        show();
    } else {
        m_timer.stop();
        m_label->clear();
        hide();
    }
    emit messageChanged(m_message);
}

std::optional<std::chrono::milliseconds> StatusToast::remaining() const
{
    // A message kept until dismissed has no running timer, so it too has no time left to tell.
    if (!m_message || !m_timer.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(m_timer.remainingTime());
}

// A spontaneous hide comes from the window system, such as a minimised window, and keeps the
// message; a hide by the program ends it.
void StatusToast::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // The screen went away while a message showed: it ends with it.
    if (m_message && !event->spontaneous())
        setMessage(std::nullopt);
}

} // namespace varnolt
