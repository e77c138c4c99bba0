/*
 * Builds the frame around a screen's content and decides when its toolbar row is worth showing.
 * The constructor creates the fixed toolbar widgets once, and the setters fill them in afterwards.
 * Each setter that changes something in the toolbar ends in `updateToolbar`, which works out the
 * row's visibility afresh from the current state, so callers may set things in any order. Clicks
 * on the New button go through `performNewItem`, the same entry point other callers can use.
 */
#include "features/Support/Screen.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/EmptyState.h"
#include "ui/TextStyle.h"

namespace varnolt {

Screen::Screen(QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("screenToolbar"));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_title = textLabel(m_toolbar);
    setTextStyle(m_title, TextStyle::title2, true);
    bar->addWidget(m_title);
    // The layout's spacing is the style's and can be none: keep the year apart from the title.
    bar->addSpacing(8);
    m_subtitle = textLabel(m_toolbar);
    setSecondary(m_subtitle);
    bar->addWidget(m_subtitle);
    bar->addStretch(1);
    // A nested layout holds the actions' place: buttons added later still land left of the New
    // button.
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(4);
    bar->addLayout(m_actions);
    m_newButton = new QToolButton(m_toolbar);
    m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add"),
                                          style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
    m_newButton->hide();
    connect(m_newButton, &QToolButton::clicked, this, &Screen::performNewItem);
    bar->addWidget(m_newButton);
    m_layout->addWidget(m_toolbar);
    // Must come after the widgets above, which it reads. With nothing set yet, the toolbar starts
    // hidden.
    updateToolbar();
}

QString Screen::title() const
{
    return m_title->text();
}

void Screen::setTitle(const QString& title)
{
    m_title->setText(title);
    updateToolbar();
}

QString Screen::subtitle() const
{
    return m_subtitle->text();
}

void Screen::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    updateToolbar();
}

void Screen::addToolbarAction(QAction* action)
{
    auto* button = new QToolButton(m_toolbar);
    // The button takes its text, icon and enabled state from the action and follows its changes,
    // but does not own it.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_actions->addWidget(button);
    updateToolbar();
}

QLineEdit* Screen::searchField(const QString& placeholder)
{
    if (!m_search) {
        m_search = new QLineEdit(m_toolbar);
        m_search->setClearButtonEnabled(true);
        m_search->setMaximumWidth(260);
        m_toolbar->layout()->addWidget(m_search);
    }
    // A call without a prompt just returns the field, leaving an earlier prompt and its widths
    // alone.
    if (!placeholder.isEmpty()) {
        m_search->setPlaceholderText(placeholder);
        // The prompt is the field's only label: wide enough to show it whole beside the clear
        // button and the frame.
        const int needed = m_search->fontMetrics().horizontalAdvance(placeholder) + 48;
        // A 150 px prompt needs 198, giving a range of 198 to 260; a 400 px prompt needs 448,
        // giving 360 to 448, so the field can still shrink in a narrow window.
        m_search->setMinimumWidth(std::min(needed, 360));
        m_search->setMaximumWidth(std::max(needed, 260));
    }
    updateToolbar();
    return m_search;
}

void Screen::setNewItem(std::optional<NewItemAction> action)
{
    m_newItem = std::move(action);
    m_newButton->setVisible(m_newItem.has_value());
    if (m_newItem) {
        m_newButton->setText(m_newItem->title);
        m_newButton->setToolTip(m_newItem->title + QStringLiteral(" (Ctrl+N)"));
    }
    updateToolbar();
    emit newItemChanged();
}

void Screen::performNewItem()
{
    if (m_newItem && m_newItem->perform)
        m_newItem->perform();
}

void Screen::setContent(QWidget* content)
{
    // Deletion waits for the event loop, so the old content may ask for its own replacement from
    // one of its slots.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content, 1);
    }
}

void Screen::setToolbarHidden(bool hidden)
{
    m_toolbarHidden = hidden;
    updateToolbar();
}

void Screen::updateToolbar()
{
    // A screen that draws its own header leaves everything empty and gets no toolbar row.
    const bool empty = m_title->text().isEmpty() && m_subtitle->text().isEmpty()
                       && m_actions->count() == 0 && !m_search && !m_newItem;
    // `setToolbarHidden(false)` therefore does not bring up an empty row.
    m_toolbar->setVisible(!empty && !m_toolbarHidden);
}

Screen* placeholderScreen(const QString& title, const QString& text, QWidget* parent)
{
    auto* screen = new Screen(parent);
    screen->setTitle(title);
    // Created without a parent; `setContent` gives it to the screen.
    screen->setContent(new EmptyState("hammer", title, text));
    return screen;
}

} // namespace varnolt
