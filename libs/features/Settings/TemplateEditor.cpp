/*
 * Edits one booking template in a modal sheet and hands the result to a callback that stores it.
 * The fields above the rows live in m_template and the rows in m_lines; edited() joins the two,
 * and the example, the check, the test for unsaved changes and the save all start from it. Edits
 * go from the controls into that state, and adding or removing a row rebuilds the row widgets from
 * m_lines. Saving validates first, then writes in the background with the form locked, and closing
 * is refused while that runs.
 */
#include "features/Settings/TemplateEditor.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/foundation/VatRate.h"
#include "ui/AccountField.h"
#include "ui/AccountName.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"
#include "ui/UnsavedWork.h"

namespace varnolt {

namespace {

// The order here is also the order of the choices in the pickers, and a picker's index looks the
// value up again directly: index 2 in allParts is vatIncluded.
constexpr std::array allSides{TemplateLine::Side::debit, TemplateLine::Side::credit};
constexpr std::array allParts{TemplateLine::Part::amount,
                              TemplateLine::Part::amountExcludingVat,
                              TemplateLine::Part::vatIncluded,
                              TemplateLine::Part::vatOnTop};

// Gives the position of `value`, or 0 when the list lacks it, so that a picker has something to
// show. A result of 0 therefore means either the first value or no match; a caller that must tell
// these apart has to search for itself, as the constructor does for the VAT rate.
template <typename Value, std::size_t N>
int indexOf(const std::array<Value, N>& values, Value value)
{
    const auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}

// Names a row's widget after the row's id, which row() later searches for. The id stays the same
// when rows before it are removed, which a position would not.
QString rowName(const Uuid& id)
{
    return QStringLiteral("line:") + QString::fromStdString(id.text());
}

} // namespace

// Starts from lines that balance: of 1 000 kr at 25 %, 800 is debited to 6110 and 200 to 2641, and
// 1 000 is credited to 1930. Each call makes a new random id.
BookingTemplate TemplateEditor::newTemplate()
{
    BookingTemplate created;
    created.id = Uuid::random();
    created.category = TemplateCategory::purchase;
    created.vatRate = VatRate::twentyFive;
    created.lines = {
        {6110, TemplateLine::Side::debit, TemplateLine::Part::amountExcludingVat, false},
        {2641, TemplateLine::Side::debit, TemplateLine::Part::vatIncluded, false},
        {1930, TemplateLine::Side::credit, TemplateLine::Part::amount, true},
    };
    created.isActive = true;
    created.sortOrder = 0;
    return created;
}

TemplateLine TemplateEditor::addedLine()
{
    // No account: the row is for the one the user types next, which would otherwise run on after
    // a number already there ("1930" and "5460" read as 19305460).
    return {0, TemplateLine::Side::credit, TemplateLine::Part::amount, false};
}

QString TemplateEditor::nameOf(std::int64_t account) const
{
    // An empty field names nothing; the check under the example says an account is missing.
    return account == 0 ? QString() : QString::fromStdString(varnolt::name(m_accounts, account));
}

std::vector<TemplateEditor::ExampleLine> TemplateEditor::example(const BookingTemplate& edited)
{
    // Money counts hundredths of a krona here, so 100000 is the 1 000 kr of the box's heading. A
    // half-typed template may make apply throw; the example is then empty, and what is wrong is
    // left for problem() to say.
    try {
        return edited.apply(Money{100000}, std::nullopt);
    } catch (const std::exception&) {
        return {};
    }
}

// Runs the same validate() as save() does, so the message shown while editing is what would stop
// the save. Only a TemplateError becomes a message; another exception goes on to the caller.
std::optional<std::string> TemplateEditor::problem(const BookingTemplate& edited)
{
    try {
        edited.validate();
    } catch (const TemplateError& error) {
        return error.message();
    }
    return std::nullopt;
}

// Fields and pickers get their starting values before their signals are connected, so filling the
// sheet neither writes to m_template nor calls refreshExample() before the example's widgets
// exist. Keep that order when adding a control.
TemplateEditor::TemplateEditor(std::optional<BookingTemplate> original,
                               std::vector<Account> accounts,
                               OnSave onSave,
                               QWidget* parent)
    : QDialog(parent)
    , m_accounts(std::move(accounts))
    , m_onSave(std::move(onSave))
    , m_isNew(!original)
    , m_template(original ? std::move(*original) : newTemplate())
{
    // The ids are made for this sheet alone and tell rows apart even when two of them hold
    // identical lines. From here on m_lines holds the lines, and m_template.lines is no longer
    // kept up to date.
    for (const TemplateLine& line : m_template.lines)
        m_lines.push_back({Uuid::random(), line});

    setWindowTitle(QStringLiteral("Konteringsmall"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 420);
    resize(720, 560);
    m_alert = new ErrorAlert(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* content = new QWidget;
    // Kept so that save() can lock everything above the footer in one go while the busy line in
    // the footer stays visible.
    m_form = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // Holds the content at no less than its layout's minimum size, so with many rows the scroll
    // area scrolls instead of squeezing them.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto* form = new QFormLayout;
    m_name = new QLineEdit(QString::fromStdString(m_template.name));
    m_name->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Namn"), m_name);
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored as typed: the check trims for itself.
        m_template.name = text.toStdString();
        refreshExample();
    });
    m_category = new QComboBox;
    for (const TemplateCategory category : allTemplateCategories)
        m_category->addItem(qs(title(category)));
    m_category->setCurrentIndex(indexOf(allTemplateCategories, m_template.category));
    form->addRow(QStringLiteral("Kategori"), m_category);
    connect(m_category, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_template.category = allTemplateCategories[static_cast<std::size_t>(index)];
    });
    m_rate = new QComboBox;
    for (const VatRate rate : VatRate::swedish)
        m_rate->addItem(QString::fromStdString(rate.description()));
    m_rate->setCurrentIndex(indexOf(VatRate::swedish, m_template.vatRate));
    // indexOf gives 0 for a rate it does not find, which would show the first Swedish rate as if
    // it were the template's. This search tells the two cases apart.
    if (std::find(VatRate::swedish.begin(), VatRate::swedish.end(), m_template.vatRate)
        == VatRate::swedish.end()) {
        // A stored rate outside the list stays chosen until another is picked.
        m_rate->insertItem(0, QString::fromStdString(m_template.vatRate.description()));
        // Inserting before the current item moves the choice along with it, from index 0 to 1, so
        // it has to be set back to the new entry.
        m_rate->setCurrentIndex(0);
    }
    form->addRow(QStringLiteral("Momssats"), m_rate);
    connect(m_rate, &QComboBox::currentIndexChanged, this, [this](int) {
        // The choice is matched by its text, not its index: with an extra stored rate at the top,
        // the first Swedish rate stands at index 1 instead of 0.
        const QString text = m_rate->currentText();
        for (const VatRate rate : VatRate::swedish)
            if (QString::fromStdString(rate.description()) == text)
                m_template.vatRate = rate;
        refreshExample();
    });
    column->addLayout(form);

    auto* linesBox = new QGroupBox(QStringLiteral("Rader"));
    auto* linesColumn = new QVBoxLayout(linesBox);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    linesColumn->addLayout(m_rows);
    m_addLine = new QPushButton(symbolIcon("plus"), QStringLiteral("Lägg till rad"));
    // A push button in a dialog is auto-default unless told otherwise, and would become the
    // default button, the one Enter presses, whenever it has focus.
    m_addLine->setAutoDefault(false);
    connect(m_addLine, &QPushButton::clicked, this, &TemplateEditor::addLine);
    linesColumn->addWidget(m_addLine, 0, Qt::AlignLeft);
    column->addWidget(linesBox);

    auto* exampleBox = new QGroupBox(QStringLiteral("Exempel: 1 000 kr"));
    auto* exampleColumn = new QVBoxLayout(exampleBox);
    m_example = new QGridLayout;
    // An account's number stands a blank's width from its name, as in the grids elsewhere.
    m_example->setHorizontalSpacing(12);
    // The account name takes the spare width; the number and the two amounts keep theirs, so the
    // amount columns stay put as names change.
    m_example->setColumnStretch(1, 1);
    exampleColumn->addLayout(m_example);
    m_problemRow = new QWidget;
    auto* problemRow = new QHBoxLayout(m_problemRow);
    problemRow->setContentsMargins(0, 6, 0, 0);
    auto* symbol = textLabel();
    symbol->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(16, 16));
    problemRow->addWidget(symbol, 0, Qt::AlignTop);
    m_problem = textLabel();
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    QPalette orange = m_problem->palette();
    orange.setColor(QPalette::WindowText, toneColor(Tone::waiting, orange));
    m_problem->setPalette(orange);
    problemRow->addWidget(m_problem, 1);
    exampleColumn->addWidget(m_problemRow);
    column->addWidget(exampleBox);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    // Kept so that save() can insert its busy line to the left of "Avbryt".
    m_buttons = row;
    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    layout->addWidget(new SheetFooter(nullptr, buttons));
    setDefaultAction(m_save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &TemplateEditor::save);

    rebuildRows();
    refreshExample();
    // Taken through edited(), the same way hasChanges() reads the sheet, and after the rows are in
    // place, so an untouched sheet compares equal.
    m_opened = edited();
}

// Compares contents, not whether something was touched: a name changed and typed back counts as
// unchanged, and so does a row added and removed again, since row ids are not part of edited().
bool TemplateEditor::hasChanges() const
{
    return edited() != m_opened;
}

// The lines in m_template are those the sheet opened with, so they are dropped and taken from
// m_lines in row order. The row ids are left out.
BookingTemplate TemplateEditor::edited() const
{
    BookingTemplate result = m_template;
    result.lines.clear();
    for (const EditableTemplateLine& line : m_lines)
        result.lines.push_back(line.line);
    return result;
}

// Throws away the row widgets and builds new ones from m_lines. Focus and cursor in the rows are
// lost, so it is called when rows come or go, not for a change inside a row.
void TemplateEditor::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Taking an item out of the layout leaves its widget a child of the form, where it
            // would stay visible until it is deleted.
            old->hide();
            // A kept row gets a new widget under the same name at once. Without clearing the old
            // name, row() could find the widget that is about to go.
            old->setObjectName(QString{});
            // Deletion waits for the event loop because removeLine() runs inside the clicked
            // signal of a button in one of these rows.
            old->deleteLater();
        }
        delete item;
    }
    for (const EditableTemplateLine& editable : m_lines) {
        // Copied for the slots below, which outlive this loop. They must not hold on to `line`:
        // m_lines may move its elements when a row is added or removed.
        const Uuid id = editable.id;
        const TemplateLine& line = editable.line;
        auto* widget = new QWidget;
        widget->setObjectName(rowName(id));
        auto* columns = new QHBoxLayout(widget);
        columns->setContentsMargins(0, 0, 0, 0);

        auto* account = new AccountField(m_accounts);
        account->setObjectName(QStringLiteral("account"));
        // Account 0 stands for no account and shows as an empty field instead of a zero.
        account->setNumber(line.account == 0 ? std::nullopt : std::optional(line.account));
        columns->addWidget(account);
        // A long name gives way with an ellipsis, whole on hover, never widening the sheet.
        auto* name = new ElidedLabel(nameOf(line.account));
        name->setObjectName(QStringLiteral("accountName"));
        name->setMinimumWidth(60);
        columns->addWidget(name, 1);

        auto* side = new QComboBox;
        side->setObjectName(QStringLiteral("side"));
        side->setAccessibleName(QStringLiteral("Sida"));
        for (const auto value : allSides)
            side->addItem(qs(title(value)));
        side->setCurrentIndex(indexOf(allSides, line.side));
        side->setFixedWidth(90);
        columns->addWidget(side);

        auto* part = new QComboBox;
        part->setObjectName(QStringLiteral("part"));
        part->setAccessibleName(QStringLiteral("Del"));
        for (const auto value : allParts)
            part->addItem(qs(title(value)));
        part->setCurrentIndex(indexOf(allParts, line.part));
        part->setFixedWidth(170);
        columns->addWidget(part);

        auto* payment = new QCheckBox(QStringLiteral("Betalkonto"));
        payment->setObjectName(QStringLiteral("payment"));
        payment->setChecked(line.isPayment);
        payment->setToolTip(
            QStringLiteral("Kan bytas mot kassa eller privata pengar när mallen används"));
        columns->addWidget(payment);

        auto* remove = new QPushButton(symbolIcon("minus.circle"), QString{});
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAccessibleName(QStringLiteral("Ta bort rad"));
        remove->setToolTip(QStringLiteral("Ta bort rad"));
        remove->setFlat(true);
        remove->setAutoDefault(false);
        columns->addWidget(remove);

        // Finds the line by id at the time of the edit, changes it in m_lines and refreshes the
        // example. If the row is no longer there, no line is changed. Each slot holds its own copy
        // of this function; the small functions passed to it run before it returns, which is why
        // they may capture by reference.
        auto edit = [this, id](const std::function<void(TemplateLine&)>& change) {
            for (EditableTemplateLine& candidate : m_lines)
                if (candidate.id == id)
                    change(candidate.line);
            refreshExample();
        };
        connect(account,
                &AccountField::numberChanged,
                this,
                [this, edit, name](std::optional<std::int64_t> number) {
                    edit([&](TemplateLine& changed) { changed.account = number.value_or(0); });
                    // Only the label beside the field is updated. Rebuilding the rows here would
                    // replace the field while the user is typing in it.
                    name->setFullText(nameOf(number.value_or(0)));
                });
        connect(side, &QComboBox::currentIndexChanged, this, [edit](int index) {
            // The index is -1 when a picker has no current choice, and must not reach the array
            // lookup.
            if (index >= 0)
                edit([&](TemplateLine& changed) {
                    changed.side = allSides[static_cast<std::size_t>(index)];
                });
        });
        connect(part, &QComboBox::currentIndexChanged, this, [edit](int index) {
            if (index >= 0)
                edit([&](TemplateLine& changed) {
                    changed.part = allParts[static_cast<std::size_t>(index)];
                });
        });
        connect(payment, &QCheckBox::toggled, this, [edit](bool on) {
            edit([&](TemplateLine& changed) { changed.isPayment = on; });
        });
        // The id is the slot's own copy, so it stays valid while removeLine() changes m_lines.
        connect(remove, &QPushButton::clicked, this, [this, id] { removeLine(id); });
        m_rows->addWidget(widget);
    }
}

// Computes the example and the check anew from edited(). The two are independent: a template can
// fail the check, say for a missing account, and still have amounts to show.
void TemplateEditor::refreshExample()
{
    while (QLayoutItem* item = m_example->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    const BookingTemplate current = edited();
    int row = 0;
    for (const auto& [account, amount] : example(current)) {
        auto* number = textLabel(account == 0 ? QString() : QString::number(account));
        number->setObjectName(QStringLiteral("exampleAccount"));
        number->setFont(amountFont(number->font()));
        auto* name = new ElidedLabel(nameOf(account));
        // The sign picks the column and the other one gets zero. For a new template the rows are
        // 800 and 200 in debit, and -1 000 turned into 1 000 in credit.
        auto* debit = new AmountText(amount > Money::zero ? amount : Money::zero, true);
        debit->setObjectName(QStringLiteral("exampleDebit"));
        debit->setFixedWidth(100);
        auto* credit = new AmountText(amount < Money::zero ? -amount : Money::zero, true);
        credit->setObjectName(QStringLiteral("exampleCredit"));
        credit->setFixedWidth(100);
        m_example->addWidget(number, row, 0);
        m_example->addWidget(name, row, 1);
        m_example->addWidget(debit, row, 2);
        m_example->addWidget(credit, row, 3);
        ++row;
    }
    const auto message = problem(current);
    m_problem->setText(message ? QString::fromStdString(*message) : QString{});
    // The whole row is hidden, so the warning symbol goes away together with the text.
    m_problemRow->setVisible(message.has_value());
}

// Reads the texts back from the widgets in the grid instead of computing them, so it tells what
// the user sees. The account name in column 1 is left out.
std::vector<TemplateEditor::ShownExample> TemplateEditor::shownExample() const
{
    std::vector<ShownExample> shown;
    for (int row = 0; row < m_example->rowCount(); ++row) {
        auto text = [&](int column) {
            QLayoutItem* item = m_example->itemAtPosition(row, column);
            const auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            return label ? label->text() : QString{};
        };
        // The grid's row count does not shrink when its items are taken out, so after a longer
        // example there are empty rows at the end to skip.
        if (m_example->itemAtPosition(row, 0) == nullptr)
            continue;
        shown.push_back({text(0), text(2), text(3)});
    }
    return shown;
}

// Goes from position to id to widget. The test for a negative index comes before the cast, which
// would turn -1 into a huge number.
QWidget* TemplateEditor::row(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_lines.size())
        return nullptr;
    return findChild<QWidget*>(rowName(m_lines[static_cast<std::size_t>(index)].id));
}

// Searches inside one row only, because the same object names are used in each row. This and the
// getters below return null for an index without a row, and their pointers go stale at the next
// rebuildRows().
AccountField* TemplateEditor::accountField(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<AccountField*>(QStringLiteral("account")) : nullptr;
}

QLabel* TemplateEditor::accountName(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<QLabel*>(QStringLiteral("accountName")) : nullptr;
}

QComboBox* TemplateEditor::sidePicker(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<QComboBox*>(QStringLiteral("side")) : nullptr;
}

QComboBox* TemplateEditor::partPicker(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<QComboBox*>(QStringLiteral("part")) : nullptr;
}

QCheckBox* TemplateEditor::paymentSwitch(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<QCheckBox*>(QStringLiteral("payment")) : nullptr;
}

QPushButton* TemplateEditor::removeButton(int index) const
{
    const QWidget* line = row(index);
    return line ? line->findChild<QPushButton*>(QStringLiteral("remove")) : nullptr;
}

// The line goes into m_lines first and the rows are rebuilt from it; only then is there an account
// field for the last index to give focus to.
void TemplateEditor::addLine()
{
    m_lines.push_back({Uuid::random(), addedLine()});
    rebuildRows();
    refreshExample();
    // What is typed next goes into the new row.
    if (AccountField* account = accountField(static_cast<int>(m_lines.size()) - 1))
        account->numberField()->setFocus(Qt::OtherFocusReason);
}

// An id that matches no line removes nothing. The last remaining row can be removed too; it is
// left to the check to judge the result.
void TemplateEditor::removeLine(const Uuid& id)
{
    std::erase_if(m_lines, [&](const EditableTemplateLine& line) { return line.id == id; });
    rebuildRows();
    refreshExample();
}

// Validates, then writes in the background. The sheet closes only when the write reports no error;
// otherwise it is unlocked with everything typed still there, ready for another try.
void TemplateEditor::save()
{
    if (isSaving())
        return;
    BookingTemplate finished = edited();
    // The template's own rules need no database: said at once, before any write.
    try {
        finished.validate();
    } catch (...) {
        m_alert->setError(std::current_exception(), QStringLiteral("Kan inte spara mallen"));
        return;
    }
    // From here isSaving() is true, which makes both save() and reject() return at once until the
    // pointer is cleared.
    m_savingState = new LoadingState(QStringLiteral("Sparar mallen…"));
    m_buttons->insertWidget(0, m_savingState);
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    // What is typed meanwhile could not be in what is stored.
    m_formLock.emplace(m_form);
    // The write gets its own copies of the callback and the template and touches no member or
    // widget, since it runs off the main thread. Everything to do with the sheet is left to the
    // second function.
    m_background.write([onSave = m_onSave, finished = std::move(finished)] { onSave(finished); },
                       [this](std::exception_ptr error) {
                           m_formLock.reset();
                           m_savingState->hide();
                           m_savingState->deleteLater();
                           // deleteLater() does not clear the pointer. Left set, it would keep
                           // isSaving() true and the sheet could be neither saved nor cancelled
                           // after an error.
                           m_savingState = nullptr;
                           m_save->setEnabled(true);
                           m_cancel->setEnabled(true);
                           // accept() does not pass through reject(), so a stored template closes
                           // the sheet without the question about unsaved changes.
                           if (error)
                               m_alert->setError(error, QStringLiteral("Kan inte spara mallen"));
                           else
                               accept();
                       });
}

// "Avbryt", Escape and the window's close button all end up here, so this one place guards against
// losing changes.
void TemplateEditor::reject()
{
    if (isSaving())
        return;
    if (m_discarding || !hasChanges()) {
        QDialog::reject();
        return;
    }
    // A further attempt to close brings the open question forward instead of putting a second one
    // on top.
    if (m_unsavedQuestion && m_unsavedQuestion->isVisible()) {
        m_unsavedQuestion->raise();
        return;
    }
    m_unsavedQuestion = askAboutUnsavedWork(this,
                                            m_isNew ? QStringLiteral("Spara mallen?")
                                                    : QStringLiteral("Spara ändringarna i mallen?"),
                                            QStringLiteral("Spara"),
                                            [this](UnsavedAnswer answer) {
                                                // Choosing to save does not close the sheet by
                                                // itself: save() does that once the write succeeds,
                                                // and a refused template stays open. Any answer but
                                                // these two leaves the sheet as it was.
                                                if (answer == UnsavedAnswer::save) {
                                                    save();
                                                } else if (answer == UnsavedAnswer::discard) {
                                                    m_discarding = true;
                                                    // Calls the base class directly, past this override,
                                                    // so the question is not asked again. The flag lets
                                                    // a later call of the override through as well.
                                                    QDialog::reject();
                                                }
                                            });
}

} // namespace varnolt
