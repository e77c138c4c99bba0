/*
 * Asks for the amount, day and account of a payment on an invoice, or of a refund when the open
 * balance is negative, and hands them to a callback that books them. The constructor settles the
 * mode from the balance before it builds the widgets, because labels, button texts and the note
 * depend on it. The user works with a positive amount throughout, and the sign comes back just
 * before booking. A busy flag, read by the button logic and by the booking step, keeps a second
 * booking from starting while one runs. Success closes the dialog, while an error unlocks the form
 * for another try.
 */
#include "features/Invoices/PaymentSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DayEdit.h"
#include "ui/ErrorAlert.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

// The mode alone decides the sign, whatever was typed: 250 and -250 both become 250 for a payment
// and -250 for a refund. The negation can throw ArithmeticError, which book() catches.
Money paymentAmount(Money typed, bool refund)
{
    const Money magnitude = typed < Money::zero ? -typed : typed;
    return refund ? -magnitude : magnitude;
}

PaymentSheet::PaymentSheet(const InvoiceSummary& summary,
                           Day today,
                           Register onRegister,
                           QWidget* parent)
    : QDialog(parent)
    , m_onRegister(std::move(onRegister))
{
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);
    m_alert = new ErrorAlert(this);
    // An open amount or magnitude outside the range shows ArithmeticError's message instead.
    std::optional<Money> magnitude;
    QString openText;
    try {
        const Money open = summary.balance.remaining();
        // Set before the negation below, so the labels still speak of a refund if that throws.
        // With -250 open, the mode is refund and the field is filled with 250.
        m_refund = open < Money::zero;
        magnitude = m_refund ? -open : open;
        openText = QString::fromStdString(magnitude->formatted());
    } catch (const ArithmeticError& error) {
        openText = QString::fromUtf8(error.what());
    }

    auto* form = new QFormLayout;
    form->setContentsMargins(20, 20, 20, 20);
    // A label reads apart from its value, "Kvar att betala" from the amount beside it.
    form->setHorizontalSpacing(12);
    form->addRow(m_refund ? QStringLiteral("Att återbetala") : QStringLiteral("Kvar att betala"),
                 textLabel(openText));
    m_amount = new MoneyField(m_refund ? QStringLiteral("Återbetalt belopp")
                                       : QStringLiteral("Inbetalt belopp"));
    m_amount->setValue(magnitude);
    form->addRow(m_amount->title(), m_amount);
    m_date = new DayEdit(today);
    form->addRow(m_refund ? QStringLiteral("Utbetalningsdag") : QStringLiteral("Betalningsdag"),
                 m_date);
    m_account = new QComboBox;
    // The account number travels as item data, and book() reads that, so the label can be reworded
    // without changing what is booked.
    m_account->addItem(QStringLiteral("Företagskontot (1930)"), 1930);
    m_account->addItem(QStringLiteral("Kontant (1910)"), 1910);
    form->addRow(m_refund ? QStringLiteral("Betalt från") : QStringLiteral("Betalt till"),
                 m_account);
    // Each mode says what it books: a refund takes back income and output VAT.
    auto* note = textLabel(
        m_refund ? QStringLiteral("Återbetalningen bokförs i serie F enligt kontantmetoden: "
                                  "intäkt och utgående moms minskas med den återbetalda delen.")
                 : QStringLiteral("Betalningen bokförs i serie F enligt kontantmetoden: "
                                  "intäkt och utgående moms för den betalda delen."));
    note->setWordWrap(true);
    setSecondary(note);
    setTextStyle(note, TextStyle::caption);
    form->addRow(note);

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_register = new QPushButton(m_refund ? QStringLiteral("Bokför återbetalning")
                                          : QStringLiteral("Bokför betalning"));
    m_savingState = new LoadingState(m_refund ? QStringLiteral("Bokför återbetalningen…")
                                              : QStringLiteral("Bokför betalningen…"));
    m_savingState->hide();
    row->addWidget(m_savingState);
    row->addWidget(cancel);
    row->addWidget(m_register);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_register, &QPushButton::clicked, this, &PaymentSheet::book);
    connect(m_amount, &MoneyField::valueEdited, this, &PaymentSheet::updateButton);
    connect(m_amount, &QLineEdit::textEdited, this, [this] {
        // The button follows what is typed, before the field commits it.
        const auto typed = m_amount->text().trimmed();
        // Text that does not parse counts as zero, so it disables the button just as an empty
        // field or a typed 0 does.
        m_register->setEnabled(!m_busy && !typed.isEmpty()
                               && Money::parsing(typed.toStdString()).value_or(Money::zero)
                                      != Money::zero);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(new SheetFooter(nullptr, buttons));
    setDefaultAction(m_register);
    updateButton();
    // As tall as the form needs at its width: a fixed height left two thirds of it empty.
    constexpr int width = 460;
    // The wrapped note makes the height depend on the width, so the layout is asked for its height
    // at exactly this width.
    resize(width,
           layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                       : layout->totalSizeHint().height());
}

// Works from the field's committed value, unlike the handler for typed text. Call it after each
// change of m_busy, since it also shows or hides the saving line.
void PaymentSheet::updateButton()
{
    const auto value = m_amount->value();
    m_register->setEnabled(!m_busy && value && *value != Money::zero);
    m_savingState->setVisible(m_busy);
}

void PaymentSheet::book()
{
    // The button may have been enabled by text not yet committed, so commit before reading the
    // value.
    m_amount->commit();
    const auto value = m_amount->value();
    if (m_busy || !value || *value == Money::zero)
        return;
    Money amount;
    try {
        amount = paymentAmount(*value, m_refund);
    } catch (const ArithmeticError&) {
        m_alert->setError(std::current_exception(),
                          QStringLiteral("Kan inte registrera betalningen"));
        return;
    }
    const Day date = m_date->day();
    const std::int64_t account = m_account->currentData().toLongLong();
    // Set before updateButton(), which reads it to disable the button and show the saving line.
    m_busy = true;
    updateButton();
    m_formLock.emplace(std::initializer_list<QWidget*>{m_amount, m_date, m_account});
    // The job holds its own copies of the callback and the values, so it reads nothing from the
    // dialog. The returned true merely gives the success handler a result, which it ignores.
    m_background.write(
        [onRegister = m_onRegister, amount, date, account] {
            onRegister(amount, date, account);
            return true;
        },
        [this](bool) {
            m_busy = false;
            accept();
        },
        [this](std::exception_ptr error) {
            // The entered values stay in place, so the user can correct them or book again.
            m_formLock.reset();
            m_busy = false;
            updateButton();
            m_alert->setError(error, QStringLiteral("Kan inte registrera betalningen"));
        });
}

} // namespace varnolt
