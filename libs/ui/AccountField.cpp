/*
 * Pairs a line edit with a button that opens a popup of the active accounts, and keeps the current
 * number in m_number. Typing goes through typed(), which parses the text; a pick goes through
 * setNumber(), which also rewrites the text. Both paths then emit numberChanged themselves.
 * Calling setNumber() alone stays silent, because the edit is connected through textEdited, which
 * Qt does not emit for setText().
 */
#include "ui/AccountField.h"

#include <algorithm>
#include <iterator>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>

#include "core/foundation/Text.h"

namespace varnolt {

AccountField::AccountField(std::vector<Account> accounts, QWidget* parent)
    : QWidget(parent)
    , m_accounts(std::move(accounts))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Konto"));
    m_field->setAccessibleName(QStringLiteral("Konto"));
    m_field->setFixedWidth(56);
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Whole numbers without grouping; an account number never needs more than 18 digits.
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]{0,18}")), m_field));
    layout->addWidget(m_field);

    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setToolTip(QStringLiteral("Välj konto"));
    m_button->setAccessibleName(QStringLiteral("Välj konto"));
    m_button->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"),
                                       style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    layout->addWidget(m_button);

    connect(m_field, &QLineEdit::textEdited, this, &AccountField::typed);
    connect(m_button, &QToolButton::clicked, this, [this] { openPicker(); });
}

void AccountField::setNumber(std::optional<std::int64_t> number)
{
    m_number = number;
    const QString shown = number ? QString::number(*number) : QString();
    // Setting an equal text again would still move the cursor to the end and clear the undo
    // history.
    if (m_field->text() != shown)
        m_field->setText(shown);
}

// The number and its text stay as they are, and a picker already open keeps the list it was given;
// the next openPicker() uses the new accounts.
void AccountField::setAccounts(std::vector<Account> accounts)
{
    m_accounts = std::move(accounts);
}

void AccountField::typed(const QString& text)
{
    std::optional<std::int64_t> typedNumber;
    const std::string digits = text.toStdString();
    // An empty text and a lone minus both mean no number, so typing "-5" into an empty field emits
    // nothing at "-" and -5 after the digit.
    if (!digits.empty() && digits != "-") {
        const bool negative = digits.front() == '-';
        const auto magnitude = text::decimalInteger(negative ? digits.substr(1) : digits);
        if (!magnitude)
            return; // beyond 64 bits: keep the number as it was
        typedNumber = negative ? -*magnitude : *magnitude;
    }
    if (typedNumber == m_number)
        return;
    m_number = typedNumber;
    emit numberChanged(m_number);
}

AccountPicker* AccountField::openPicker()
{
    // m_picker is a QPointer and turns null once a closed popup has deleted itself, so this only
    // closes one that still exists.
    if (m_picker)
        m_picker->close();
    std::vector<Account> active;
    std::copy_if(m_accounts.begin(),
                 m_accounts.end(),
                 std::back_inserter(active),
                 [](const Account& account) { return account.isActive; });
    auto* picker = new AccountPicker(std::move(active), this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // Closing deletes the picker later, from the event loop, so it outlives the signal it is
    // emitting. setNumber() emits nothing, hence the explicit signal, which is sent even when the
    // picked number equals the old one.
    connect(picker, &AccountPicker::accountSelected, this, [this, picker](const Account& account) {
        picker->close();
        setNumber(account.number);
        emit numberChanged(m_number);
    });
    m_picker = picker;
    // A popup is a window of its own and is placed in screen coordinates: here its top left corner
    // meets the button's bottom left.
    picker->move(m_button->mapToGlobal(QPoint(0, m_button->height())));
    picker->show();
    picker->searchField()->setFocus();
    return picker;
}

} // namespace varnolt
