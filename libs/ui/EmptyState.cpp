/*
 * Builds a column of icon, title and description between two equal stretches, which keep the group
 * vertically centred at any height. The labels hold the texts themselves, so the getters read back
 * from them.
 */
#include "ui/EmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Icons.h"
#include "ui/TextStyle.h"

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
    auto* icon = textLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolIcon(symbol).pixmap(48, 48));
    column->addWidget(icon);
    m_title = textLabel(title, this);
    m_title->setAlignment(Qt::AlignCenter);
    setTextStyle(m_title, TextStyle::title, true);
    column->addWidget(m_title);
    m_description = textLabel(this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    setSecondary(m_description);
    column->addWidget(m_description);
    column->addStretch(1);
    // Goes through the setter, after the label is in the layout, so an empty description starts
    // hidden.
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
    // A hidden label takes no room in the layout, so an icon and title alone stay centred.
    m_description->setVisible(!description.isEmpty());
}

} // namespace varnolt
