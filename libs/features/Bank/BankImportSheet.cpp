/*
 * Lets the user check how a bank statement is read before its rows are stored. readStatement loads
 * the file and detects a column layout; the sheet then parses the text in the background and shows
 * the first rows. Changing a column menu updates m_layout and starts a new parse, while importing
 * hands the original bytes, the account and the layout to the importer. Two flags, m_parsing and
 * m_importing, decide which controls are enabled, and updateImportButton must run after either
 * changes.
 */
#include "features/Bank/BankImportSheet.h"

#include <filesystem>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "database/AppDatabase.h"
#include "database/CallerFile.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// Each entry's position equals its column index, which lets the sheet use a menu's current index
// as the column number.
void fillColumns(QComboBox* menu, const std::vector<std::string>& columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        menu->addItem(qs(columns[i]), QVariant::fromValue(static_cast<qulonglong>(i)));
}

} // namespace

// Returns a preview only when a layout was found, so the sheet can rely on having one. The
// undecoded bytes are kept beside the text because the importer takes the bytes, while parsing for
// display uses the text.
ImportPreview readStatement(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::string bytes;
    try {
        // A CallerFileError (one of the company's own files, a folder) says so itself.
        bytes = readCallerFile(path);
    } catch (const std::filesystem::filesystem_error&) {
        throw ImportReadError("Filen ”" + name + "” kunde inte läsas.");
    }
    ImportPreview preview;
    preview.id = Uuid::random();
    preview.bytes = std::move(bytes);
    preview.text = BankStatementParser::decode(preview.bytes);
    auto layout = BankStatementParser::detectLayout(preview.text);
    if (!layout)
        throw BankImportError(BankImportError::UnknownFormat{});
    preview.layout = std::move(*layout);
    preview.filename = name;
    return preview;
}

// m_layout is copied from the member m_preview, since the parameter has already been moved from.
// That requires m_preview to be declared before m_layout in the class.
BankImportSheet::BankImportSheet(ImportPreview preview,
                                 std::vector<Account> accounts,
                                 Importer importer,
                                 QWidget* parent)
    : QDialog(parent)
    , m_preview(std::move(preview))
    , m_accounts(std::move(accounts))
    , m_importer(std::move(importer))
    , m_layout(m_preview.layout)
    , m_alert(new ErrorAlert(this))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 440);
    resize(600, 600);

    auto* fileBox = new QGroupBox(this);
    m_fileHeading = textLabel(QStringLiteral("Fil: ") + qs(m_preview.filename), fileBox);
    auto* form = new QFormLayout;
    m_accountMenu = new QComboBox(fileBox);
    fillAccountMenu();
    m_dateMenu = new QComboBox(fileBox);
    m_textMenu = new QComboBox(fileBox);
    m_amountMenu = new QComboBox(fileBox);
    m_balanceMenu = new QComboBox(fileBox);
    fillColumns(m_dateMenu, m_layout.columns);
    fillColumns(m_textMenu, m_layout.columns);
    fillColumns(m_amountMenu, m_layout.columns);
    // This entry stands for no balance column and takes position 0, so every real column sits one
    // step further down: column 3 is entry 4.
    m_balanceMenu->addItem(QStringLiteral("Saknas"));
    fillColumns(m_balanceMenu, m_layout.columns);
    m_dateMenu->setCurrentIndex(static_cast<int>(m_layout.dateColumn));
    m_textMenu->setCurrentIndex(static_cast<int>(m_layout.textColumn));
    m_amountMenu->setCurrentIndex(static_cast<int>(m_layout.amountColumn));
    m_balanceMenu->setCurrentIndex(
        m_layout.balanceColumn ? static_cast<int>(*m_layout.balanceColumn) + 1 : 0);
    form->addRow(QStringLiteral("Bankkonto i bokföringen"), m_accountMenu);
    form->addRow(QStringLiteral("Datum"), m_dateMenu);
    form->addRow(QStringLiteral("Text"), m_textMenu);
    form->addRow(QStringLiteral("Belopp"), m_amountMenu);
    form->addRow(QStringLiteral("Saldo"), m_balanceMenu);
    auto* fileLayout = new QVBoxLayout(fileBox);
    fileLayout->addWidget(m_fileHeading);
    fileLayout->addLayout(form);

    auto* rowsBox = new QGroupBox(this);
    m_rowsHeading = textLabel(rowsBox);
    m_previewTable = new QTableWidget(0, 3, rowsBox);
    m_previewTable->horizontalHeader()->hide();
    m_previewTable->verticalHeader()->hide();
    m_previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_previewTable->setShowGrid(false);
    m_previewTable->setFocusPolicy(Qt::NoFocus);
    m_previewTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_previewTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_previewTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_notice = new QPlainTextEdit(rowsBox);
    m_notice->setReadOnly(true);
    m_notice->setTabChangesFocus(true);
    m_notice->setMaximumHeight(110);
    m_notice->hide();
    m_takeUnconfirmed = new QCheckBox(rowsBox);
    m_takeUnconfirmed->hide();
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->addWidget(m_rowsHeading);
    rowsLayout->addWidget(m_previewTable, 1);
    rowsLayout->addWidget(m_notice);
    rowsLayout->addWidget(m_takeUnconfirmed);

    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_import = new QPushButton;
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_importingState = new LoadingState(QStringLiteral("Importerar transaktionerna…"));
    m_importingState->hide();
    buttonRow->addWidget(m_importingState);
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_import);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 20, 20, 12);
    content->addWidget(fileBox);
    content->addWidget(rowsBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(content, 1);
    layout->addWidget(new SheetFooter(nullptr, buttons, this));
    setDefaultAction(m_import);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, &BankImportSheet::importRows);
    // The activated signal comes only from a user's choice, so refilling the menu in code leaves
    // m_account as it was.
    connect(m_accountMenu, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_account = static_cast<int>(m_accountMenu->itemData(index).toLongLong());
    });
    // Connected after the menus have their starting entries, so setting those up does not start a
    // parse.
    for (QComboBox* menu : {m_dateMenu, m_textMenu, m_amountMenu, m_balanceMenu})
        connect(menu, &QComboBox::currentIndexChanged, this, &BankImportSheet::columnsEdited);
    connect(m_takeUnconfirmed, &QCheckBox::toggled, this, &BankImportSheet::updateImportButton);

    // Puts the sheet in its empty state first; the rows appear when the background parse delivers
    // them.
    showParsed();
    parse();
}

BankImportSheet::~BankImportSheet() = default;

void BankImportSheet::setAccounts(std::vector<Account> accounts)
{
    m_accounts = std::move(accounts);
    fillAccountMenu();
}

void BankImportSheet::fillAccountMenu()
{
    // Clearing and refilling moves the current index several times, and none of these steps should
    // reach listeners as a change.
    const QSignalBlocker blocker(m_accountMenu);
    m_accountMenu->clear();
    for (const Account& account : m_accounts)
        m_accountMenu->addItem(qs(account.title()), QVariant::fromValue(account.number));
    // Without the chosen account among the active ones nothing is chosen, yet the import still
    // goes to it (1930 until the user picks another).
    m_accountMenu->setCurrentIndex(
        m_accountMenu->findData(QVariant::fromValue(static_cast<std::int64_t>(m_account))));
}

// Rebuilds the layout from all four menus, whichever one changed. An index of -1, meaning no
// entry, is raised to 0 before the cast, since it would otherwise become a huge column number.
void BankImportSheet::columnsEdited()
{
    BankStatementLayout edited = m_layout;
    edited.dateColumn = static_cast<std::size_t>(std::max(0, m_dateMenu->currentIndex()));
    edited.textColumn = static_cast<std::size_t>(std::max(0, m_textMenu->currentIndex()));
    edited.amountColumn = static_cast<std::size_t>(std::max(0, m_amountMenu->currentIndex()));
    // Undoes the shift made by the extra first entry: index 4 gives column 3, and index 0 or below
    // gives no balance column.
    const int balance = m_balanceMenu->currentIndex();
    edited.balanceColumn = balance > 0
                               ? std::optional<std::size_t>(static_cast<std::size_t>(balance - 1))
                               : std::nullopt;
    // Choosing what already applies costs no new parse and keeps the checkbox as the user left it.
    if (edited == m_layout)
        return;
    m_layout = std::move(edited);
    parse();
}

// Numbers each parse so that only the latest may deliver. If the user changes a column while run 1
// is going, run 2 starts, and whatever run 1 returns is dropped. Until the latest run ends,
// m_parsing keeps the import disabled, because the rows on screen still belong to the previous
// layout.
void BankImportSheet::parse()
{
    const std::uint64_t run = ++m_parseRun;
    m_parsing = true;
    updateImportButton();
    // The worker gets its own copies of the text and layout, so later edits to m_layout cannot
    // disturb it.
    m_background.run([text = m_preview.text,
                      layout = m_layout] { return BankRules::previewStatement(text, layout); },
                     [this, run](BankRules::StatementPreview parsed) {
                         if (run != m_parseRun)
                             return; // a later choice of columns is being read
                         m_parsed = std::move(parsed);
                         m_parsing = false;
                         showParsed();
                         emit parsedChanged();
                     },
                     [this, run](std::exception_ptr error) {
                         // An outdated failure is ignored too; otherwise it would wipe the newer
                         // result and show an alert about columns no longer chosen.
                         if (run != m_parseRun)
                             return;
                         // Dropping the earlier result leaves nothing to import, so rows read
                         // under another layout cannot be taken by mistake.
                         m_parsed = {};
                         m_parsing = false;
                         showParsed();
                         m_alert->setError(error, QStringLiteral("Kan inte läsa kontoutdraget"));
                         emit parsedChanged();
                     });
}

// Redraws everything that depends on m_parsed, after success and failure alike. The table shows at
// most previewRowCount rows plus one ellipsis row when there are more; with a limit of 5 and 8
// rows it would get 6 lines. The import still covers every row.
void BankImportSheet::showParsed()
{
    m_rowsHeading->setText(qs(m_parsed.heading()));
    const auto& rows = m_parsed.rows;
    const int shown = static_cast<int>(std::min<std::size_t>(rows.size(), previewRowCount));
    const bool more = rows.size() > previewRowCount;
    // An earlier ellipsis row may have merged its cells at a position that now holds a
    // transaction, so spans are removed before filling.
    m_previewTable->clearSpans();
    m_previewTable->setRowCount(shown + (more ? 1 : 0));
    const QFont digits = amountFont(m_previewTable->font());
    for (int i = 0; i < shown; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        auto* date = new QTableWidgetItem(qs(row.date.description()));
        date->setFont(digits);
        auto* text = new QTableWidgetItem(qs(row.text));
        text->setToolTip(qs(row.text));
        auto* amount = new QTableWidgetItem(qs(row.amount.formattedAmount()));
        amount->setFont(digits);
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_previewTable->setItem(i, 0, date);
        m_previewTable->setItem(i, 1, text);
        m_previewTable->setItem(i, 2, amount);
    }
    if (more) {
        auto* ellipsis = new QTableWidgetItem(QStringLiteral("…"));
        ellipsis->setForeground(secondaryColor(palette()));
        m_previewTable->setItem(shown, 0, ellipsis);
        // Setting null removes the items an earlier fill may have left in the cells that the
        // ellipsis now spans.
        m_previewTable->setItem(shown, 1, nullptr);
        m_previewTable->setItem(shown, 2, nullptr);
        m_previewTable->setSpan(shown, 0, 1, 3);
    }
    const std::string notice = m_parsed.noticeWithLines();
    m_notice->setPlainText(qs(notice));
    m_notice->setVisible(!notice.empty());
    // Each reading of the file asks anew: the row may be another one under other columns.
    const std::string choice = m_parsed.unconfirmedChoice();
    {
        // The signal is held back because the button is brought up to date once at the end, when
        // the new text and visibility are in place.
        const QSignalBlocker blocker(m_takeUnconfirmed);
        m_takeUnconfirmed->setChecked(false);
    }
    m_takeUnconfirmed->setText(qs(choice));
    m_takeUnconfirmed->setVisible(!choice.empty());
    updateImportButton();
}

// The unconfirmed row is not among the rows, so it is added only when it exists and is ticked: 12
// rows and a ticked box give 13.
std::size_t BankImportSheet::importCount() const
{
    const bool taken = m_parsed.unconfirmedRow && m_takeUnconfirmed->isChecked();
    return m_parsed.rows.size() + (taken ? 1 : 0);
}

// Derives the state of all controls from the flags and the count, so callers only set a flag and
// call this. During a parse the menus stay usable, since a newer choice replaces the running one;
// during an import they are locked along with cancel.
void BankImportSheet::updateImportButton()
{
    m_import->setText(QStringLiteral("Importera %1 transaktioner").arg(importCount()));
    m_import->setEnabled(!m_parsing && !m_importing && importCount() > 0);
    m_takeUnconfirmed->setEnabled(!m_importing);
    m_cancel->setEnabled(!m_importing);
    m_importingState->setVisible(m_importing);
    for (QComboBox* menu : {m_accountMenu, m_dateMenu, m_textMenu, m_amountMenu, m_balanceMenu})
        menu->setEnabled(!m_importing);
}

void BankImportSheet::importRows()
{
    // Repeats the button's conditions so that a call by another route cannot start a second
    // import. With m_parsing false, the displayed result belongs to the current m_layout, which is
    // the layout sent along.
    if (m_parsing || m_importing || importCount() == 0)
        return;
    // Read here on the GUI thread and passed as a value, since the background task must not touch
    // the checkbox.
    const bool takesUnconfirmedRow = m_parsed.unconfirmedRow && m_takeUnconfirmed->isChecked();
    m_importing = true;
    updateImportButton();
    m_background.write(
        [importer = m_importer,
         bytes = m_preview.bytes,
         account = m_account,
         layout = m_layout,
         takesUnconfirmedRow] { return importer(bytes, account, layout, takesUnconfirmedRow); },
        [this](BankStatementImport result) {
            // The imported signal goes out before accept closes the sheet, so receivers get the
            // result while the sheet is still open.
            m_importing = false;
            updateImportButton();
            emit imported(std::move(result));
            accept();
        },
        [this](std::exception_ptr error) {
            // After a failure the sheet stays open with its choices intact, and the user can
            // change them or try again.
            m_importing = false;
            updateImportButton();
            m_alert->setError(error, QStringLiteral("Kan inte importera kontoutdraget"));
        });
}

// Cancel, Escape and closing the window all arrive here, so this one check covers them, whereas
// disabling the cancel button stops only the first.
void BankImportSheet::reject()
{
    // The rows are being stored: the sheet stays until the import has ended either way.
    if (!m_importing)
        QDialog::reject();
}

} // namespace varnolt
