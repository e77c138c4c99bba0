#include "ui/EmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Icons.h"

namespace varnolt {

EmptyState::EmptyState(std::string_view symbol,
                       const QString& title,
                       const QString& description,
                       QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolIcon(symbol).pixmap(48, 48));
    column->addWidget(icon);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    m_title->setFont(bold);
    column->addWidget(m_title);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText,
                       palette().color(QPalette::Disabled, QPalette::WindowText));
    m_description->setPalette(secondary);
    column->addWidget(m_description);
    column->addStretch(1);
    setDescription(description);
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::description() const
{
    return m_description->text();
}

void EmptyState::setDescription(const QString& description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

} // namespace varnolt
