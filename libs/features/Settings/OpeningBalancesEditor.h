#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include "core/books/Account.h"
#include "core/books/FiscalYear.h"
#include "core/formats/SIEImport.h"
#include "database/AppDatabase.h"
#include "ui/Background.h"
#include "ui/MessageBox.h"
#include "ui/ObservationRunner.h"
#include "ui/SavingState.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnolt {

class ErrorAlert;
class MoneyField;
class LoadingState;
class ObservationRunner;

// Asks for the SIE file to take opening balances from; absent when the user cancels. Tests
// replace it so that no dialog blocks.
using SIEFilePicker = std::function<std::optional<QString>(QWidget* parent)>;
SIEFilePicker systemSIEFilePicker();

// The file's opening balances for one year, summed up for the confirmation.
struct OpeningBalancesImport
{
    SIEImport file;
    // What the import writes for the year (SIEImport::openingBalancesFor).
    AccountAmounts balances;
    Money difference;
    // The lines of the confirmation's message.
    std::string summary;

    // Reads the file for `year` against the chart. Throws SIEImportError (the wrong year
    // included), ArithmeticError, or a refusal when the file has no balances for the year.
    static OpeningBalancesImport
    prepare(std::string_view bytes, const FiscalYear& year, const std::vector<Account>& chart);

    // "Importera 12 saldon".
    std::string buttonTitle() const;
};

// The opening balances of one open year: an amount per active balance-sheet account, the
// difference of every amount (hidden ones too), "Spara" only at zero, and "Importera från SIE…".
// Nothing can be typed, saved or imported until the stored balances are in, so neither a save
// nor the late first value can lose what is stored or typed.
class OpeningBalancesEditor : public QDialog
{
    Q_OBJECT

public:
    OpeningBalancesEditor(AppDatabase database, FiscalYear year, QWidget* parent = nullptr);
    ~OpeningBalancesEditor() override;

    void setFilePicker(SIEFilePicker picker) { m_picker = std::move(picker); }

    const FiscalYear& year() const { return m_year; }

    bool hasLoaded() const { return m_hasLoaded; }

    const AccountAmounts& balances() const { return m_balances; }

    Money difference() const;

    // The field of a listed account; null when the account is not listed.
    MoneyField* field(std::int64_t account) const;
    // The listed accounts, in order.
    std::vector<std::int64_t> listedAccounts() const;

    QLabel* heading() const { return m_heading; }

    // Says that the balances will be replaced by the closing of the year before, while that year
    // is open; hidden otherwise.
    QLabel* replacementNote() const { return m_replacementNote; }

    // The fiscal years the note depends on have been read.
    bool knowsYears() const { return m_knowsYears; }

    QLabel* differenceLabel() const { return m_difference; }

    QPushButton* importButton() const { return m_import; }

    QPushButton* saveButton() const { return m_save; }

    QPushButton* cancelButton() const { return m_cancel; }

    ErrorAlert* errorAlert() const { return m_alert; }

    // The import confirmation while it is shown.
    MessageBox* confirmation() const { return m_confirmation; }

    QPushButton* confirmButton() const { return m_confirm; }

    // Stores the balances off the main thread; the sheet closes once they are stored.
    void save();

    // A save or an import is being stored: the buttons wait and the footer's busy line says so.
    bool isSaving() const { return m_savingState != nullptr; }

    LoadingState* savingState() const { return m_savingState; }

    // The list of balances, which takes no input while a write runs.
    QWidget* form() const { return m_form; }

    // A chosen SIE file is being read: the import and save buttons wait, the footer says so.
    bool isReading() const { return m_readingState != nullptr; }

    // Closing waits while a write runs: its refusal must find what was typed.
    void reject() override;
    // Asks for a file and shows what importing it would do.
    void chooseSIEFile();
    // Reads `path` off the main thread, then shows the confirmation, or the failure.
    void prepareImport(const QString& path);

private:
    void accountsDelivered(std::vector<Account> accounts);
    void yearsDelivered(const std::vector<FiscalYear>& years);
    void balancesLoaded(AccountAmounts balances);
    void rebuildRows();
    void refresh();
    void readingEnded();
    void confirm(OpeningBalancesImport prepared);
    void confirmImport();
    // `refused` titles the alert of a failure: what could not be done.
    void runWrite(const QString& working, std::function<void()> write, const QString& refused);

    AppDatabase m_database;
    FiscalYear m_year;
    SIEFilePicker m_picker = systemSIEFilePicker();
    std::vector<Account> m_accounts;
    AccountAmounts m_balances;
    bool m_hasLoaded = false;
    bool m_knowsYears = false;
    std::optional<OpeningBalancesImport> m_pending;
    std::map<std::int64_t, MoneyField*> m_fields;
    ErrorAlert* m_alert = nullptr;
    QPointer<ObservationRunner> m_loading;
    QLabel* m_heading = nullptr;
    QLabel* m_replacementNote = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_difference = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<MessageBox> m_confirmation;
    QPointer<QPushButton> m_confirm;
    QHBoxLayout* m_trailing = nullptr;
    LoadingState* m_savingState = nullptr;
    LoadingState* m_readingState = nullptr;
    QWidget* m_form = nullptr;
    std::optional<SavingState> m_formLock;
    BackgroundWork m_background;
};

} // namespace varnolt
