/*
 * Builds a busy pane in one of two layouts and turns the centred one into an error notice when its
 * first read fails. failureSink hands out a callback that picks the place for an error as it
 * arrives: refuse while the pane is alive and not hidden, the alert otherwise. The bar is only
 * hidden by a refusal, so it keeps its place in the column.
 */
#include "ui/LoadingState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "database/UserMessage.h"
#include "ui/EmptyState.h"
#include "ui/ErrorAlert.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QProgressBar* busyBar(QWidget* parent, int width)
{
    auto* busy = new QProgressBar(parent);
    // An equal minimum and maximum puts the bar in Qt's indeterminate mode, moving without a
    // percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(width);
    busy->setAccessibleName(QStringLiteral("Läser in"));
    return busy;
}

} // namespace

LoadingState::LoadingState(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    m_bar = busyBar(this, 240);
    column->addWidget(m_bar, 0, Qt::AlignCenter);
    column->addStretch(1);
}

LoadingState::LoadingState(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QProgressBar* busy = busyBar(this, 120);
    busy->setAccessibleName(text);
    row->addWidget(busy, 0, Qt::AlignVCenter);
    auto* label = textLabel(text, this);
    setSecondary(label);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void LoadingState::refuse(const QString& title, std::exception_ptr error)
{
    const QString reason = QString::fromStdString(userMessage(error));
    if (!m_refusal) {
        m_refusal = new EmptyState("exclamationmark.triangle", title, reason, this);
        // In the busy bar's place, between the same stretches.
        if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
            column->insertWidget(m_bar ? column->indexOf(m_bar) : 0, m_refusal, 1);
    } else {
        // A repeated failure reuses the notice and replaces only its reason; the title of the
        // first one stays.
        m_refusal->setDescription(reason);
    }
    if (m_bar)
        m_bar->hide();
    m_refusal->show();
}

std::function<void(std::exception_ptr)> LoadingState::failureSink(ErrorAlert* alert,
                                                                  const QString& title)
{
    // The callback may outlive the pane, hence the QPointer. The alert's sink is taken now, so
    // `alert` must be valid at this call.
    return [self = QPointer<LoadingState>(this), fallback = alert->sink(), title](
               std::exception_ptr error) {
        // Hidden by the screen once its content arrived (a stack hides it as well).
        if (self && !self->isHidden())
            self->refuse(title, std::move(error));
        else
            fallback(std::move(error));
    };
}

} // namespace varnolt
