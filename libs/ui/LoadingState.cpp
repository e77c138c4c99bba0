#include "ui/LoadingState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/TextStyle.h"

namespace varnolt {

LoadingState::LoadingState(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(240);
    busy->setAccessibleName(QStringLiteral("Läser in"));
    column->addWidget(busy, 0, Qt::AlignCenter);
    column->addStretch(1);
}

QWidget* busyNote(const QString& text)
{
    auto* note = new QWidget;
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(80);
    bar->setAccessibleName(text);
    row->addWidget(bar);
    auto* label = secondaryLabel(text);
    label->setWordWrap(false);
    row->addWidget(label);
    note->setVisible(false);
    return note;
}

} // namespace varnolt
