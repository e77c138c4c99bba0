#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include "core/books/Account.h"
#include "core/books/Company.h"
#include "database/AppDatabase.h"
#include "features/Settings/AccountEditor.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace varnolt {

class AccountEditor;
class ErrorAlert;
class SettingsActionBar;

// The shown accounts of the chart: number, name (dimmed when inactive), class, and an "Aktivt"
// checkbox. The checkbox never changes the row itself: it asks `toggled`, and the row changes
// when the stored chart comes back, so a refused switch goes on showing the stored value.
class AccountsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { number, name, kind, active, columns };

    using Toggle = std::function<void(const Account& switched)>;

    explicit AccountsTableModel(Toggle toggled, QObject* parent = nullptr);

    void setAccounts(std::vector<Account> accounts);

    const std::vector<Account>& accounts() const { return m_accounts; }

    std::optional<Account> accountAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    Toggle m_toggled;
    std::vector<Account> m_accounts;
};

// "Kontoplan": the company's whole chart in a table that follows the database, narrowed by
// "Sök konto" (a number prefix or a part of the name, accents and case ignored). "Aktivt" saves at
// once; "Nytt konto" and the row menu's "Byt namn…" open the account editor.
class AccountsView : public QWidget
{
    Q_OBJECT

public:
    explicit AccountsView(AppDatabase database, QWidget* parent = nullptr);

    // The chart as last delivered.
    const std::vector<Account>& accounts() const { return m_accounts; }

    QLineEdit* searchField() const { return m_search; }

    // "BAS 2026, urval för …": which selection of the chart the company was given. Plain "BAS
    // 2026" until the legal form is known.
    QLabel* selectionLabel() const { return m_selection; }

    void setLegalForm(LegalForm legalForm);

    QTableView* table() const { return m_table; }

    AccountsTableModel* model() const { return m_model; }

    QPushButton* newButton() const { return m_new; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // The open editor sheet, null while none is open.
    AccountEditor* editor() const { return m_editor; }

    // Opens the editor for `account`, or for a new account.
    AccountEditor* openEditor(std::optional<Account> account);

    // The row menu of the account with `number`; null when the chart has no such account.
    QMenu* contextMenuFor(std::optional<std::int64_t> number);

    // Writes the account with its new active flag; a refusal goes to the tab's alert.
    void setActive(const Account& account, bool isActive);

private:
    void delivered(std::vector<Account> accounts);
    void refilter();

    AppDatabase m_database;
    std::vector<Account> m_accounts;
    ErrorAlert* m_alert = nullptr;
    SettingsActionBar* m_bar = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_selection = nullptr;
    QTableView* m_table = nullptr;
    AccountsTableModel* m_model = nullptr;
    QPushButton* m_new = nullptr;
    QPointer<AccountEditor> m_editor;
};

} // namespace varnolt
