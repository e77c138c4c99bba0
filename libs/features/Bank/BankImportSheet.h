#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "core/books/Account.h"
#include "core/formats/BankStatementParser.h"
#include "core/foundation/Uuid.h"
#include "database/BankImport.h"
#include "features/Bank/BankRules.h"
#include "ui/Background.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace varnolt {

class ErrorAlert;
class LoadingState;

// A picked statement file waiting in the import sheet.
struct ImportPreview
{
    Uuid id;
    // The file as read: the import stores from these, with the chosen columns.
    std::string bytes;
    std::string text;
    BankStatementLayout layout;
    std::string filename;
};

// Reads and decodes a statement file and finds its columns. Throws BankImportError when no header
// row with date and amount is found, ImportReadError when the file cannot be read, and
// CallerFileError when it is one of the company's own files or no regular file.
ImportPreview readStatement(const std::string& path);

class ImportReadError : public VarnoltError
{
public:
    explicit ImportReadError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// The sheet that shows a picked statement: the bank account, the columns to read (corrected by the
// user), a preview of the rows and the lines left out, and the import. Parsing and the import run
// off the main thread; the import button waits for both.
class BankImportSheet : public QDialog
{
    Q_OBJECT

public:
    // Stores the file's rows, and its unconfirmed last row when the user took it; runs on a worker
    // thread and may throw (the sheet shows the error).
    using Importer = std::function<BankStatementImport(const std::string& bytes,
                                                       int account,
                                                       const BankStatementLayout& layout,
                                                       bool takesUnconfirmedRow)>;

    static constexpr int previewRowCount = 8;

    BankImportSheet(ImportPreview preview,
                    std::vector<Account> accounts,
                    Importer importer,
                    QWidget* parent = nullptr);
    ~BankImportSheet() override;

    const BankStatementLayout& statementLayout() const { return m_layout; }

    int account() const { return m_account; }

    // The chart can arrive or change while the sheet is open: the menu follows it and keeps the
    // chosen account.
    void setAccounts(std::vector<Account> accounts);

    const BankRules::StatementPreview& parsed() const { return m_parsed; }

    bool isBusy() const { return m_parsing || m_importing; }

    // Runs the import as the button does.
    void importRows();

    QComboBox* accountMenu() const { return m_accountMenu; }

    QComboBox* dateMenu() const { return m_dateMenu; }

    QComboBox* textMenu() const { return m_textMenu; }

    QComboBox* amountMenu() const { return m_amountMenu; }

    // "Saknas" first, then the columns.
    QComboBox* balanceMenu() const { return m_balanceMenu; }

    QLabel* fileHeading() const { return m_fileHeading; }

    QLabel* rowsHeading() const { return m_rowsHeading; }

    QTableWidget* previewTable() const { return m_previewTable; }

    QPlainTextEdit* noticeView() const { return m_notice; }

    // Takes the last row the file may end inside: shown only when there is one, off at first.
    QCheckBox* unconfirmedRowSwitch() const { return m_takeUnconfirmed; }

    // The rows the import stores: those read, and the unconfirmed one when taken.
    std::size_t importCount() const;

    QPushButton* importButton() const { return m_import; }

    QPushButton* cancelButton() const { return m_cancel; }

    ErrorAlert* alert() const { return m_alert; }

    void reject() override;

signals:
    void imported(BankStatementImport result);
    // Each finished parse, for tests and the layout of the preview.
    void parsedChanged();

private:
    void fillAccountMenu();
    void columnsEdited();
    void parse();
    void showParsed();
    void updateImportButton();

    ImportPreview m_preview;
    std::vector<Account> m_accounts;
    Importer m_importer;
    BankStatementLayout m_layout;
    BankRules::StatementPreview m_parsed;
    int m_account = 1930;
    std::uint64_t m_parseRun = 0;
    bool m_parsing = false;
    bool m_importing = false;

    QLabel* m_fileHeading = nullptr;
    QComboBox* m_accountMenu = nullptr;
    QComboBox* m_dateMenu = nullptr;
    QComboBox* m_textMenu = nullptr;
    QComboBox* m_amountMenu = nullptr;
    QComboBox* m_balanceMenu = nullptr;
    QLabel* m_rowsHeading = nullptr;
    QTableWidget* m_previewTable = nullptr;
    QPlainTextEdit* m_notice = nullptr;
    QCheckBox* m_takeUnconfirmed = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_cancel = nullptr;
    ErrorAlert* m_alert = nullptr;
    LoadingState* m_importingState = nullptr;
    BackgroundWork m_background;
};

} // namespace varnolt
