#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/FiscalYear.h"
#include "database/BankSnapshot.h"
#include "features/Bank/BankImportSheet.h"
#include "features/Bank/BankRules.h"
#include "features/Support/Screen.h"
#include "features/Support/WindowContext.h"
#include "ui/Background.h"

class QAction;
class QButtonGroup;
class QDialog;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace varnolt {

class ElidedLabel;

class BankTableModel;
class EmptyState;
class ErrorAlert;
class LoadingState;
class StatusToast;

// "Bank": every imported statement row of the company, worked through one by one. The table on
// the left (filter, statuses, the balance check under it), the selected row on the right with its
// suggestions and actions, the statement import in the toolbar, and the booking of a row through
// the voucher editor sheet.
class BankView : public Screen
{
    Q_OBJECT

public:
    // Picks one statement file; the empty text when cancelled. Tests replace it.
    using FilePicker = std::function<QString(QWidget* parent)>;

    BankView(WindowContext context, std::vector<FiscalYear> years, QWidget* parent = nullptr);
    ~BankView() override;

    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    // The table's rows.
    void setFilter(BankRules::Filter filter);

    BankRules::Filter filter() const { return m_filter; }

    // Selects the transaction (also one the filter hides) and shows it in the pane.
    void select(const std::optional<Uuid>& id);

    const std::optional<Uuid>& selection() const { return m_selection; }

    // Opens the booking sheet of the transaction in the first open year that holds its date, or
    // shows why it cannot. One sheet at a time.
    void book(const BankTransaction& transaction, std::optional<SupplierBill> bill = std::nullopt);

    // "Importera kontoutdrag…": asks for a file, then reads it.
    void startImport();
    // Reads the file off the main thread and opens the import sheet, or shows why not.
    void importFile(const QString& path);

    // The table's context menu for a row (built, not shown; the caller owns it); null for a
    // handled row or none.
    QMenu* contextMenuFor(const QModelIndex& index);

    const BankSnapshot* snapshot() const { return m_snapshot.get(); }

    QString statusText(const Uuid& id) const;

    QTableView* table() const { return m_table; }

    QPushButton* openFilterButton() const { return m_openButton; }

    QPushButton* allFilterButton() const { return m_allButton; }

    // The placeholder over the empty table; null while the table has rows.
    EmptyState* emptyState() const;

    QWidget* balanceLine() const { return m_balanceLine; }

    ElidedLabel* balanceText() const { return m_balanceText; }

    // "checkmark.circle.fill" or "exclamationmark.triangle.fill".
    QString balanceSymbol() const { return m_balanceSymbol; }

    QAction* importAction() const { return m_importAction; }

    StatusToast* toast() const { return m_toast; }

    ErrorAlert* alert() const { return m_alert; }

    QDialog* bookingSheet() const { return m_bookingSheet; }

    BankImportSheet* importSheet() const { return m_importSheet; }

    // The pane shows a transaction (not "Ingen transaktion vald").
    bool showsDetail() const;
    // The pane's buttons and texts, in order, for tests and screenshots.
    QList<QPushButton*> detailButtons() const;
    QPushButton* detailButton(const QString& text) const;
    QStringList detailTexts() const;

    // Whether a write started by the pane or the menu is still running.
    bool isWriting() const { return m_writing; }

    // What the running write does, as the busy line under the pane says ("Ignorerar
    // transaktionen…"); empty when none runs.
    QString working() const;

signals:
    // After each applied snapshot (with its statuses).
    void snapshotApplied();
    // The result of an import, after the toast or alert shows it.
    void importFinished(QString message);

private:
    void delivered(BankSnapshot snapshot);
    void apply(std::shared_ptr<const BankSnapshot> snapshot,
               std::unordered_map<Uuid, std::string> statuses);
    void refresh();
    void refreshDetail();
    void refreshBalance();
    void restoreSelection();
    void tableSelectionChanged();
    void primaryAction(const QModelIndex& index);
    const BankTransaction* transactionAt(const QModelIndex& index) const;
    const BankTransaction* find(const Uuid& id) const;
    void use(const BankMatch& match, const BankTransaction& transaction);
    // Runs a write off the main thread, one at a time: the pane's buttons stay disabled and the
    // busy line says `working` until it ends.
    // `refused` titles the alert of a failure: what could not be done.
    void write(const QString& working,
               std::function<void(const AppDatabase&)> work,
               const QString& refused);
    void openImportSheet(ImportPreview preview);
    void imported(const BankStatementImport& result);

    WindowContext m_context;
    std::vector<FiscalYear> m_years;
    std::shared_ptr<const BankSnapshot> m_snapshot;
    std::unordered_map<Uuid, std::string> m_statuses;
    std::vector<Account> m_accounts;
    std::unordered_map<Uuid, Attachment> m_attachments;
    BankRules::Filter m_filter = BankRules::Filter::open;
    std::optional<Uuid> m_selection;
    std::uint64_t m_snapshotRun = 0;
    std::uint64_t m_appliedRun = 0;
    bool m_writing = false;
    bool m_reading = false;
    bool m_restoring = false;
    FilePicker m_filePicker;
    QPointer<QDialog> m_bookingSheet;
    QPointer<BankImportSheet> m_importSheet;

    QAction* m_importAction = nullptr;
    QButtonGroup* m_filterGroup = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_allButton = nullptr;
    QTableView* m_table = nullptr;
    BankTableModel* m_model = nullptr;
    EmptyState* m_empty = nullptr;
    EmptyState* m_allDone = nullptr;
    QWidget* m_balanceLine = nullptr;
    QLabel* m_balanceIcon = nullptr;
    ElidedLabel* m_balanceText = nullptr;
    QString m_balanceSymbol;
    QVBoxLayout* m_rightLayout = nullptr;
    LoadingState* m_writingState = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QScrollArea* m_detailScroll = nullptr;
    QWidget* m_detailContent = nullptr;
    StatusToast* m_toast = nullptr;
    ErrorAlert* m_alert = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
