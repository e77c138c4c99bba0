/*
 * Lets the user type or import a year's opening balances and stores them only when they add up to
 * zero. Observed accounts decide the rows, while the first observed balances fill m_balances, the
 * map that typing changes and saving writes. refresh() derives the button states and the
 * difference from the members, so it follows changes to the balances and to the loading, reading
 * and saving state. An import is read and summed on a background thread, confirmed in a message
 * box and then stored through runWrite(), the same path a typed save takes.
 */
#include "features/Settings/OpeningBalancesEditor.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/foundation/Error.h"
#include "core/foundation/SwedishFormat.h"
#include "database/CallerFile.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The file could not be read from disk; what() says so, with the system's reason in parentheses.
class FileReadError : public VarnoltError
{
public:
    explicit FileReadError(const QString& systemText)
        : VarnoltError("Filen kunde inte läsas (" + systemText.toStdString() + ").")
    {}
};

// Adding can throw when the total leaves the range of Money; refresh() catches that, and prepare()
// lets it reach its caller.
Money sum(const AccountAmounts& amounts)
{
    Money total;
    for (const auto& [account, amount] : amounts)
        total += amount;
    return total;
}

// The file holds no opening balances for the year: importing it would only erase the stored ones.
class NothingToImportError : public VarnoltError
{
public:
    NothingToImportError()
        : VarnoltError("Filen innehåller inga ingående balanser för räkenskapsåret.")
    {}
};

// Integer division keeps the thousands digit of a four-digit number: 1930 gives 1 and 2440 gives
// 2, so both are listed when active, while 3001 gives 3 and is not.
bool isListed(const Account& account)
{
    const std::int64_t kind = account.number / 1000;
    return account.isActive && (kind == 1 || kind == 2);
}

} // namespace

SIEFilePicker systemSIEFilePicker()
{
    return [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(
            parent,
            QStringLiteral("Importera från SIE"),
            QString{},
            QStringLiteral("SIE-filer (*.se *.si *.sie *.SE *.SI *.SIE);;Alla filer (*)"));
        // The dialog returns an empty path on cancel, which becomes an absent value so that
        // callers need no test of their own for it.
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
}

OpeningBalancesImport OpeningBalancesImport::prepare(std::string_view bytes,
                                                     const FiscalYear& year,
                                                     const std::vector<Account>& chart)
{
    // Works on its arguments alone and touches no widget, which lets prepareImport() call it on a
    // background thread.
    OpeningBalancesImport prepared;
    prepared.file = SIEImport::read(bytes);
    // The balances the import writes for this year: a file of another year is refused here,
    // before the user is asked anything.
    prepared.balances = prepared.file.openingBalancesFor(year);
    if (prepared.balances.empty())
        throw NothingToImportError();
    // A difference other than zero does not throw here: the confirmation still opens and shows it,
    // but with its import button disabled.
    prepared.difference = sum(prepared.balances);

    const SIEImport& file = prepared.file;
    std::string summary = file.companyName.value_or("Okänt företag");
    if (file.organizationNumber)
        summary += " (" + swedishOrganizationNumber(*file.organizationNumber) + ")";
    if (file.year)
        summary += "\nRäkenskapsår i filen: " + file.year->start.description() + " – "
                   + file.year->end.description();
    summary += "\n" + std::to_string(prepared.balances.size())
               + " konton med ingående balans ersätter de nuvarande.";
    // Accounts that the file has balances for but the chart lacks are named in the message, so the
    // user sees what is added before agreeing.
    const auto missing = file.missingAccounts(chart, prepared.balances);
    if (!missing.empty()) {
        summary += "\nLäggs till i kontoplanen: ";
        for (std::size_t index = 0; index < missing.size(); ++index)
            summary += (index == 0 ? "" : ", ") + missing[index].title();
    }
    // With 100 kr on 1930 and -90 kr on 2010 the difference is 10 kr, and this line tells why the
    // import button is disabled.
    if (!prepared.difference.isZero())
        summary += "\nObs! Saldona går inte jämnt ut (diff " + prepared.difference.formatted()
                   + ") och kan inte importeras.";
    prepared.summary = std::move(summary);
    return prepared;
}

std::string OpeningBalancesImport::buttonTitle() const
{
    return "Importera " + std::to_string(balances.size()) + " saldon";
}

OpeningBalancesEditor::OpeningBalancesEditor(AppDatabase database, FiscalYear year, QWidget* parent)
    : QDialog(parent)
    , m_database(std::move(database))
    , m_year(std::move(year))
{
    setWindowTitle(QStringLiteral("Ingående balanser"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 420);
    resize(620, 560);
    // Created before the observations start, since each of them sends its errors to this alert's
    // sink.
    m_alert = new ErrorAlert(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_heading =
        textLabel(QStringLiteral("Ingående balanser ") + QString::fromStdString(m_year.title()));
    setTextStyle(m_heading, TextStyle::title2, true);
    m_heading->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_heading);
    auto* explanation =
        textLabel(QStringLiteral("Tillgångar anges positivt (debet), skulder och eget kapital "
                                 "negativt (kredit). Summan måste bli noll."));
    explanation->setWordWrap(true);
    setSecondary(explanation);
    explanation->setContentsMargins(20, 0, 20, 8);
    layout->addWidget(explanation);
    m_replacementNote = paragraphLabel(QString{}, Tone::waiting);
    m_replacementNote->setObjectName(QStringLiteral("replacementNote"));
    m_replacementNote->setContentsMargins(20, 0, 20, 8);
    m_replacementNote->hide();
    layout->addWidget(m_replacementNote);

    auto* list = new QWidget;
    m_form = list;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(20, 4, 20, 4);
    // Rows arrive after the sheet is laid out; the scroll area must not squeeze them.
    listColumn->setSizeConstraint(QLayout::SetMinimumSize);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    listColumn->addLayout(m_rows);
    listColumn->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // The stretch factor gives the list all spare height, so the heading and the footer keep
    // theirs when the sheet grows.
    layout->addWidget(scroll, 1);

    auto* leading = new QWidget;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(10);
    m_difference = textLabel();
    m_difference->setObjectName(QStringLiteral("difference"));
    m_difference->setFont(amountFont(m_difference->font()));
    // Room for a large difference, so the text never clips as it grows.
    m_difference->setMinimumWidth(m_difference->fontMetrics().horizontalAdvance(
        QStringLiteral("Differens: -99 999 999,00 kr")));
    leadingRow->addWidget(m_difference);
    m_import = new QPushButton(QStringLiteral("Importera från SIE…"));
    leadingRow->addWidget(m_import);
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    m_trailing = trailingRow;
    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    trailingRow->addWidget(m_cancel);
    trailingRow->addWidget(m_save);
    layout->addWidget(new SheetFooter(leading, trailing));
    setDefaultAction(m_save);
    connect(m_import, &QPushButton::clicked, this, &OpeningBalancesEditor::chooseSIEFile);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &OpeningBalancesEditor::save);

    // The observations start after the widgets exist, because their callbacks fill the rows, the
    // note and the labels. Accounts and balances may arrive in either order: rebuildRows() reads
    // the balances already there, and balancesLoaded() fills the rows already there.
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeAccounts(); },
        m_alert->sink(),
        [this](std::vector<Account> accounts) { accountsDelivered(std::move(accounts)); });
    ObservationRunner::observe(
        this,
        [observed = m_database] { return observed.observeFiscalYears(); },
        m_alert->sink(),
        [this](const std::vector<FiscalYear>& years) { yearsDelivered(years); });
    // Only the first value: later changes of the stored balances must not replace typed amounts.
    m_loading = ObservationRunner::observe(
        this,
        [observed = m_database, id = m_year.id] { return observed.observeOpeningBalances(id); },
        m_alert->sink(),
        [this](AccountAmounts balances) { balancesLoaded(std::move(balances)); });
    // Puts the controls in their waiting state: until the balances arrive, the import and save
    // buttons are disabled.
    refresh();
}

OpeningBalancesEditor::~OpeningBalancesEditor() = default;

Money OpeningBalancesEditor::difference() const
{
    // Sums the whole map, not the visible fields. An inactive account with a stored balance has no
    // row but still counts, as save() writes its balance too.
    return sum(m_balances);
}

MoneyField* OpeningBalancesEditor::field(std::int64_t account) const
{
    // The pointer holds until the next delivery of accounts, when rebuildRows() replaces every
    // field.
    const auto found = m_fields.find(account);
    return found == m_fields.end() ? nullptr : found->second;
}

std::vector<std::int64_t> OpeningBalancesEditor::listedAccounts() const
{
    // Uses the same test as rebuildRows(), so the numbers match the rows and come in the order the
    // accounts were delivered.
    std::vector<std::int64_t> listed;
    for (const Account& account : m_accounts)
        if (isListed(account))
            listed.push_back(account.number);
    return listed;
}

void OpeningBalancesEditor::accountsDelivered(std::vector<Account> accounts)
{
    m_accounts = std::move(accounts);
    // An import's new accounts can arrive while it is stored: the new rows wait as the old did.
    const bool saving = m_formLock.has_value();
    // The lock is released while the rows are replaced and then taken again on the whole form, so
    // that it covers the new fields.
    m_formLock.reset();
    rebuildRows();
    if (saving)
        m_formLock.emplace(m_form);
    refresh();
}

void OpeningBalancesEditor::yearsDelivered(const std::vector<FiscalYear>& years)
{
    // The year whose closing carries its balances into this one; while it is open, what is
    // entered here holds only until then.
    const Day dayBefore = m_year.start.addingDays(-1);
    // A year starting 2025-01-01 looks for one ending 2024-12-31. With a gap between the years
    // nothing matches, and the note stays hidden.
    const auto before = std::find_if(
        years.begin(), years.end(), [&](const FiscalYear& year) { return year.end == dayBefore; });
    const bool replaced = before != years.end() && before->status == FiscalYearStatus::open;
    if (replaced)
        m_replacementNote->setText(
            qs("När räkenskapsåret " + before->title()
               + " stängs ersätts de här ingående balanserna med dem som bokslutet för över."));
    // Runs on every delivery, so the note disappears if the year before is closed while the sheet
    // is open.
    m_replacementNote->setVisible(replaced);
    m_knowsYears = true;
}

void OpeningBalancesEditor::balancesLoaded(AccountAmounts balances)
{
    // A second value would overwrite what has been typed since the first, so it is dropped.
    if (m_hasLoaded)
        return;
    m_balances = std::move(balances);
    m_hasLoaded = true;
    // Ends the observation. Deletion is deferred because this method runs as that observation's
    // own callback, and a value that still slips through stops at the check above.
    if (m_loading)
        m_loading->deleteLater();
    for (const auto& [number, field] : m_fields) {
        const auto found = m_balances.find(number);
        // An account without a stored balance gets an empty field, not a zero, matching the map,
        // where it has no entry.
        field->setValue(found == m_balances.end() ? std::nullopt : std::optional(found->second));
    }
    refresh();
}

// Builds the rows anew from m_accounts and takes the amounts from m_balances, so what was typed
// survives a change in the chart of accounts.
void OpeningBalancesEditor::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, which still belongs to the form.
        // The widget is hidden at once because deleteLater() waits for the event loop, and the old
        // row would otherwise show among the new ones.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The old fields are about to be deleted, so their pointers must leave the map before anyone
    // can look them up.
    m_fields.clear();
    for (const Account& account : m_accounts) {
        if (!isListed(account))
            continue;
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* title = new ElidedLabel(QString::fromStdString(account.title()));
        row->addWidget(title, 1);
        auto* field = new MoneyField(QStringLiteral("0,00"));
        field->setObjectName(QStringLiteral("balance:") + QString::number(account.number));
        field->setFixedWidth(130);
        field->setAlignment(Qt::AlignRight);
        const auto found = m_balances.find(account.number);
        field->setValue(found == m_balances.end() ? std::nullopt : std::optional(found->second));
        // Copied for the connection below, as the account reference ends with the loop and
        // m_accounts is replaced on the next delivery.
        const std::int64_t number = account.number;
        // Each edit goes straight into m_balances. Clearing a field erases the account's entry
        // instead of keeping a zero, so an emptied account is left out of what is saved.
        connect(field, &MoneyField::valueEdited, this, [this, number](std::optional<Money> value) {
            if (value)
                m_balances[number] = *value;
            else
                m_balances.erase(number);
            refresh();
        });
        row->addWidget(field);
        m_rows->addWidget(line);
        m_fields.emplace(number, field);
    }
}

// Sets each control from the current state instead of toggling it, so it can be called at any time
// and any number of times.
void OpeningBalancesEditor::refresh()
{
    std::optional<Money> total;
    try {
        total = difference();
    } catch (const std::exception&) {
        // Amounts beyond the range of a sum cannot be saved either.
    }
    m_difference->setText(
        QStringLiteral("Differens: ")
        + (total ? QString::fromStdString(total->formatted()) : QStringLiteral("–")));
    // An absent total counts as unbalanced. With 500 kr on 1930 and -500 kr on 2010 the total is
    // zero, the text turns secondary and saving is allowed.
    const bool balanced = total && total->isZero();
    QPalette palette = m_difference->palette();
    palette.setColor(QPalette::WindowText, toneColor(balanced ? Tone::secondary : Tone::alert));
    m_difference->setPalette(palette);
    for (const auto& [number, field] : m_fields)
        field->setEnabled(m_hasLoaded);
    m_import->setEnabled(m_hasLoaded && !isSaving() && !isReading());
    m_save->setEnabled(m_hasLoaded && balanced && !isSaving() && !isReading());
    // Only a write holds the cancel button back; while a file is being read the sheet can still be
    // closed.
    m_cancel->setEnabled(!isSaving());
}

void OpeningBalancesEditor::save()
{
    // The method is public and can be called without a click. The button's state already holds
    // every condition from refresh(): loaded, balanced, and neither saving nor reading.
    if (!m_save->isEnabled())
        return;
    // The work captures copies of the balances and the year's id, so the background thread never
    // reads members that the main thread may change.
    runWrite(
        QStringLiteral("Sparar ingående balanser…"),
        [database = m_database, balances = m_balances, yearId = m_year.id] {
            database.setOpeningBalances(balances, yearId);
        },
        QStringLiteral("Kan inte spara de ingående balanserna"));
}

void OpeningBalancesEditor::runWrite(const QString& working,
                                     std::function<void()> write,
                                     const QString& refused)
{
    // One write at a time: m_savingState and m_formLock each have room for a single running write.
    if (isSaving())
        return;
    // The write may wait for another program's; the sheet stays open meanwhile, read-only as what
    // is typed then could not be in what is stored.
    m_savingState = new LoadingState(working);
    // Index 0 puts the busy line to the left of the cancel and save buttons.
    m_trailing->insertWidget(0, m_savingState);
    m_formLock.emplace(m_form);
    refresh();
    // The completion clears the lock and the busy state before it looks at the result. After a
    // failure the sheet is therefore usable again behind the alert, with the typed amounts still
    // in place; only a success closes it.
    m_background.write(std::move(write), [this, refused](std::exception_ptr error) {
        m_formLock.reset();
        m_savingState->hide();
        m_savingState->deleteLater();
        m_savingState = nullptr;
        refresh();
        if (error)
            m_alert->setError(error, refused);
        else
            accept();
    });
}

void OpeningBalancesEditor::reject()
{
    // The cancel button, Escape and the window's close button all lead here in a QDialog, so this
    // one check keeps the sheet open during a write.
    if (!isSaving())
        QDialog::reject();
}

void OpeningBalancesEditor::chooseSIEFile()
{
    // The same conditions that enable the import button, repeated because the method can be called
    // directly.
    if (!m_hasLoaded || isSaving() || isReading())
        return;
    if (const auto path = m_picker(this))
        prepareImport(*path);
}

void OpeningBalancesEditor::prepareImport(const QString& path)
{
    if (isReading())
        return;
    // A year's file of 100,000 vouchers is 17 MB, read in about a second: off the main thread,
    // the footer saying so meanwhile.
    m_readingState = new LoadingState(QStringLiteral("Läser SIE-filen…"));
    m_trailing->insertWidget(0, m_readingState);
    refresh();
    // The first function runs in the background on copies of the path, the year and the chart. The
    // other two receive its result or its exception and may touch the widgets.
    m_background.run(
        [file = path.toStdString(), year = m_year, chart = m_accounts] {
            std::string bytes;
            try {
                // A CallerFileError (one of the company's own files, a folder) says so itself.
                bytes = readCallerFile(file);
            } catch (const std::filesystem::filesystem_error& error) {
                // Uses the message of the error code instead of what(), which usually adds the
                // operation and the path. A missing file then gives only the system's reason, such
                // as "No such file or directory".
                throw FileReadError(QString::fromStdString(error.code().message()));
            }
            return OpeningBalancesImport::prepare(bytes, year, chart);
        },
        [this](OpeningBalancesImport prepared) {
            readingEnded();
            // Cancelled while the file was read: nothing is asked.
            if (isVisible())
                confirm(std::move(prepared));
        },
        [this](std::exception_ptr error) {
            readingEnded();
            m_alert->setError(error, QStringLiteral("Kan inte läsa SIE-filen"));
        });
}

// Called first by both outcomes of a read, since the busy line must be gone and the buttons
// restored before a question or an alert appears. It needs m_readingState to be set, which
// prepareImport() does.
void OpeningBalancesEditor::readingEnded()
{
    m_readingState->hide();
    m_readingState->deleteLater();
    m_readingState = nullptr;
    refresh();
}

void OpeningBalancesEditor::confirm(OpeningBalancesImport prepared)
{
    // Kept in a member because box->open() returns at once and the answer comes later, when this
    // call has ended.
    m_pending = std::move(prepared);
    MessageBox* box = messageBox(this,
                                 MessageBox::Question,
                                 QStringLiteral("Importera ingående balanser?"),
                                 QStringLiteral("Importera ingående balanser?"),
                                 QString::fromStdString(m_pending->summary));
    m_confirm =
        box->addButton(QString::fromStdString(m_pending->buttonTitle()), MessageBox::AcceptRole);
    // An unbalanced file can be looked at but not imported, and the cancel button then becomes the
    // default so that Enter cannot pick a disabled one.
    m_confirm->setEnabled(m_pending->difference.isZero());
    QPushButton* cancel = box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(m_confirm->isEnabled() ? m_confirm.data() : cancel);
    connect(box, &MessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
        if (clicked == m_confirm)
            confirmImport();
    });
    // However the box is closed, the prepared import is dropped. After a confirmed import this
    // changes nothing, as confirmImport() has already taken its copy and cleared the member.
    connect(box, &QDialog::finished, this, [this] { m_pending.reset(); });
    m_confirmation = box;
    box->open();
}

void OpeningBalancesEditor::confirmImport()
{
    // Checks the prepared data itself and not the button, so nothing is written without a pending
    // import that sums to zero.
    if (!m_pending || !m_pending->difference.isZero())
        return;
    // The file is copied out before the reset destroys it. Clearing the member before the write
    // also means that a repeated call finds nothing to import.
    SIEImport file = m_pending->file;
    m_pending.reset();
    // The stored result is not copied into m_balances, which is fine because a successful write
    // closes the sheet.
    runWrite(
        QStringLiteral("Importerar ingående balanser…"),
        [database = m_database, file = std::move(file), yearId = m_year.id] {
            database.importOpeningBalances(file, yearId);
        },
        QStringLiteral("Kan inte importera de ingående balanserna"));
}

} // namespace varnolt
