/*
 * Runs a window-modal form that takes an account number and a name and hands the finished account
 * to the `onSave` callback on a background worker. Edits in the form go through refresh(), which
 * works out the duplicate warning and the state of both buttons from m_number, the name text and
 * isSaving(). m_savingState marks a running save: save() sets it, the completion handler clears
 * it, and refresh() and reject() depend on it. The dialog accepts itself once the callback has
 * finished without an error; otherwise it stays open.
 */
#include "features/Settings/AccountEditor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// A whole number as typed; nothing for an empty field or one that does not read as one.
std::optional<std::int64_t> wholeNumber(const QString& text)
{
    bool ok = false;
    // toLongLong clears `ok` for an empty text, a lone "-" and a value beyond 64 bits, so " 1930 "
    // gives 1930 while "-" gives nothing.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

// `original` picks one of two forms. With it, the number is fixed at once and shown as a label,
// and m_numberField and m_duplicate stay null; without it, m_numberLabel stays null and m_number
// is empty until something is typed.
AccountEditor::AccountEditor(std::optional<Account> original,
                             std::set<std::int64_t> existing,
                             OnSave onSave,
                             QWidget* parent)
    : QDialog(parent)
    , m_original(std::move(original))
    , m_existing(std::move(existing))
    , m_onSave(std::move(onSave))
{
    setWindowTitle(m_original ? QStringLiteral("Byt namn") : QStringLiteral("Nytt konto"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    m_alert = new ErrorAlert(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* formWidget = new QWidget;
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(20, 20, 20, 20);
    if (m_original) {
        m_number = m_original->number;
        m_numberLabel = textLabel(QString::number(m_original->number));
        m_numberLabel->setObjectName(QStringLiteral("number"));
        form->addRow(QStringLiteral("Kontonummer"), m_numberLabel);
    } else {
        m_numberField = new QLineEdit;
        m_numberField->setObjectName(QStringLiteral("number"));
        m_numberField->setAccessibleName(QStringLiteral("Kontonummer"));
        // The pattern also accepts half-typed input such as "" or "-", which wholeNumber() turns
        // into no number. Twelve digits at most keeps typed values well inside 64 bits.
        m_numberField->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("\\s*-?\\d{0,12}\\s*")), m_numberField));
        form->addRow(QStringLiteral("Kontonummer"), m_numberField);
        m_duplicate = textLabel();
        m_duplicate->setObjectName(QStringLiteral("duplicate"));
        QPalette red = m_duplicate->palette();
        red.setColor(QPalette::WindowText, toneColor(Tone::alert, red));
        m_duplicate->setPalette(red);
        m_duplicate->hide();
        form->addRow(m_duplicate);
        connect(m_numberField, &QLineEdit::textChanged, this, [this](const QString& text) {
            // m_number has to be updated before refresh(), which reads it and not the field.
            m_number = wholeNumber(text);
            refresh();
        });
    }
    m_name = new QLineEdit(m_original ? qs(m_original->name) : QString{});
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setAccessibleName(QStringLiteral("Namn"));
    form->addRow(QStringLiteral("Namn"), m_name);
    connect(m_name, &QLineEdit::textChanged, this, &AccountEditor::refresh);
    layout->addWidget(formWidget, 1);

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_buttons = row;
    m_cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_save = new QPushButton(QStringLiteral("Spara"));
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    layout->addWidget(new SheetFooter(nullptr, buttons));
    setDefaultAction(m_save);
    // reject() is virtual, so this connection ends up in the override below and is held back
    // during a save.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &AccountEditor::save);
    // The first refresh() has to come last, since it uses m_name, m_save and m_cancel without null
    // checks.
    refresh();
}

bool AccountEditor::canSave(std::optional<std::int64_t> number,
                            const std::string& name,
                            const std::optional<Account>& original,
                            const std::set<std::int64_t>& existing)
{
    if (!number || text::trimmedSpacesAndTabs(name).empty())
        return false;
    // A renamed account finds its own number in `existing`, so the duplicate test is for new
    // accounts only. With 1930 in the chart, a new 1930 is refused while renaming 1930 is allowed.
    return original.has_value() || !existing.contains(*number);
}

Account AccountEditor::edited(std::int64_t number,
                              const std::string& name,
                              const std::optional<Account>& original)
{
    // Renaming keeps the active flag, so an inactive account is not switched on by a new name. A
    // new 1910 named " Kassa " becomes 1910, "Kassa", active.
    return Account{number, text::trimmedSpacesAndTabs(name), original ? original->isActive : true};
}

void AccountEditor::refresh()
{
    const std::string name = m_name->text().toStdString();
    // The warning label exists only in the form for a new account.
    if (m_duplicate) {
        const bool taken = m_number && m_existing.contains(*m_number);
        m_duplicate->setText(taken ? QStringLiteral("Konto ") + QString::number(*m_number)
                                         + QStringLiteral(" finns redan.")
                                   : QString{});
        m_duplicate->setVisible(taken);
    }
    m_save->setEnabled(!isSaving() && canSave(m_number, name, m_original, m_existing));
    m_cancel->setEnabled(!isSaving());
}

void AccountEditor::save()
{
    // save() is public, so it checks for itself what the button enforces. The button is also
    // disabled during a save, which keeps a second call from starting another write.
    if (!m_number || !m_save->isEnabled())
        return;
    // Setting this pointer makes isSaving() true, so the refresh() that follows disables both
    // buttons.
    m_savingState = new LoadingState(QStringLiteral("Sparar kontot…"));
    m_buttons->insertWidget(0, m_savingState);
    refresh();
    m_formLock.emplace(std::initializer_list<QWidget*>{m_numberField, m_name});
    // The account is put together here, on the calling thread, and captured by value, so the
    // worker never reads the widgets.
    m_background.write(
        [onSave = m_onSave, account = edited(*m_number, m_name->text().toStdString(), m_original)] {
            onSave(account);
        },
        [this](std::exception_ptr error) {
            m_formLock.reset();
            // Hidden at once because deleteLater() removes it only when control is back in the
            // event loop. The pointer must be null before refresh(), or the buttons would stay
            // disabled.
            m_savingState->hide();
            m_savingState->deleteLater();
            m_savingState = nullptr;
            refresh();
            if (error)
                m_alert->setError(error, QStringLiteral("Kan inte spara kontot"));
            else
                accept();
        });
}

void AccountEditor::reject()
{
    // Escape and the window's close button also arrive here through QDialog, so they too are
    // ignored until the save has ended. accept() does not pass through this check.
    if (!isSaving())
        QDialog::reject();
}

} // namespace varnolt
