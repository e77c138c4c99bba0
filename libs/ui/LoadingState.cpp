#include "ui/LoadingState.h"

#include <QProgressBar>
#include <QVBoxLayout>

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

} // namespace varnolt
