#pragma once

#include <optional>

#include <QWidget>

#include "features/Support/NewItemAction.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace varnolt {

// The frame of a screen in the detail column: a toolbar row with the title, the subtitle, the
// screen's actions, its search field and its New item, and the content under it. The New item
// is also what the menu item "Ny" (Ctrl+N) runs while the screen is shown.
class Screen : public QWidget
{
    Q_OBJECT

public:
    explicit Screen(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);

    // Shown as a tool button, in the order added.
    void addToolbarAction(QAction* action);
    // A search field at the end of the toolbar, made on first use.
    QLineEdit* searchField(const QString& placeholder = {});

    const std::optional<NewItemAction>& newItem() const { return m_newItem; }

    // Absent removes the toolbar button and leaves "Ny" disabled.
    void setNewItem(std::optional<NewItemAction> action);
    // Runs the New item, when there is one.
    void performNewItem();

    // Replaces the content under the toolbar; the screen takes it.
    void setContent(QWidget* content);

    QWidget* content() const { return m_content; }

    QWidget* toolbar() const { return m_toolbar; }

    // The toolbar button of the New item, for screens that disable it while "Ny" stays enabled.
    QToolButton* newItemButton() const { return m_newButton; }

    // For content that draws its own header: the toolbar row stays hidden, the New item still
    // feeds "Ny".
    void setToolbarHidden(bool hidden);

signals:
    void newItemChanged();

private:
    void updateToolbar();

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_toolbar = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_newButton = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_content = nullptr;
    std::optional<NewItemAction> m_newItem;
    bool m_toolbarHidden = false;
};

// A screen that says what will be here; it stands in for an area not built yet.
Screen* placeholderScreen(const QString& title, const QString& text, QWidget* parent = nullptr);

} // namespace varnolt
