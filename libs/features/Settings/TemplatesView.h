#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QStandardItemModel>
#include <QWidget>

#include "core/books/Account.h"
#include "core/books/BookingTemplate.h"
#include "database/AppDatabase.h"
#include "features/Settings/TemplateEditor.h"
#include "ui/MessageBox.h"

class QMenu;
class QPushButton;
class QTreeView;

namespace varnolt {

class ErrorAlert;
class SettingsActionBar;

// The template list: a section per category with templates, in the catalogue's order; rows of
// name, line summary and an "Aktiv" checkbox. The checkbox never changes the row itself: it asks
// `toggled`, and the row changes when the stored list comes back.
class TemplatesModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Column { nameColumn, summaryColumn, activeColumn, columns };

    using Toggle = std::function<void(const BookingTemplate& switched)>;

    explicit TemplatesModel(Toggle toggled, QObject* parent = nullptr);

    void setTemplates(const std::vector<BookingTemplate>& templates);
    // The template of a row; absent for a section or no row.
    std::optional<BookingTemplate> templateAt(const QModelIndex& index) const;
    // The section titles and, under each, the template names, as shown.
    std::vector<std::pair<QString, QStringList>> sections() const;

    // "D 6110  D 2641  K 1930".
    static std::string summary(const BookingTemplate& bookingTemplate);

    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    Toggle m_toggled;
    std::vector<BookingTemplate> m_templates;
};

// "Konteringsmallar": the company's templates by category, each switched on or off in place,
// changed in the template editor (double-click or "Redigera…") and deleted after "Ta bort
// mallen?".
class TemplatesView : public QWidget
{
    Q_OBJECT

public:
    explicit TemplatesView(AppDatabase database, QWidget* parent = nullptr);

    const std::vector<BookingTemplate>& templates() const { return m_templates; }

    QTreeView* tree() const { return m_tree; }

    TemplatesModel* model() const { return m_model; }

    QPushButton* newButton() const { return m_new; }

    ErrorAlert* errorAlert() const { return m_alert; }

    TemplateEditor* editor() const { return m_editor; }

    // The delete question while it is shown, and its destructive button.
    MessageBox* deleteQuestion() const { return m_question; }

    QAbstractButton* deleteButton() const { return m_deleteButton; }

    // The index of the row of a template; invalid when it is not listed.
    QModelIndex indexOf(const Uuid& id) const;

    TemplateEditor* openEditor(std::optional<BookingTemplate> bookingTemplate);
    // The row menu of a template; null when there is no such template.
    QMenu* contextMenuFor(std::optional<Uuid> id);
    // Asks "Ta bort mallen?" for the template.
    void askToDelete(const BookingTemplate& bookingTemplate);
    void setActive(const BookingTemplate& bookingTemplate, bool isActive);

private:
    void delivered(std::vector<BookingTemplate> templates);
    std::optional<BookingTemplate> find(const Uuid& id) const;

    AppDatabase m_database;
    std::vector<BookingTemplate> m_templates;
    std::vector<Account> m_accounts;
    ErrorAlert* m_alert = nullptr;
    SettingsActionBar* m_bar = nullptr;
    QTreeView* m_tree = nullptr;
    TemplatesModel* m_model = nullptr;
    QPushButton* m_new = nullptr;
    QPointer<TemplateEditor> m_editor;
    QPointer<MessageBox> m_question;
    QPointer<QAbstractButton> m_deleteButton;
};

} // namespace varnolt
