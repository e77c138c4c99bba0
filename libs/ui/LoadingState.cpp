#include "ui/LoadingState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/TextStyle.h"

namespace varnolt {

namespace {

QProgressBar* busyBar(QWidget* parent, int width)
{
    auto* busy = new QProgressBar(parent);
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
    column->addWidget(busyBar(this, 240), 0, Qt::AlignCenter);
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

} // namespace varnolt
