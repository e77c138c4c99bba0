/*
 * Turns the choices for a late invoice (interest, fee, new due date) into a reminder letter, hands
 * it to a mail program and then stores it. Typed input flows through rate, interest and
 * amountToPay, each absent when the one before it is, and refresh turns the results into labels, a
 * message and the button's state. send freezes the input in m_pending and has the letter drawn on
 * a worker; the composer's answer then leads to store, or to settle on failure. The progress
 * members survive a failed attempt, so the next press skips finished steps. Workers get copies of
 * what they need, and the members change only in the sheet's own callbacks.
 */
#include "features/Invoices/ReminderSheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/foundation/CheckedArithmetic.h"
#include "core/foundation/SwedishFormat.h"
#include "core/foundation/Text.h"
#include "features/Invoices/PageLayout.h"
#include "ui/DayEdit.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/FileExport.h"
#include "ui/Handoff.h"
#include "ui/LoadingState.h"
#include "ui/ObservationRunner.h"
#include "ui/PDFPages.h"
#include "ui/QtText.h"
#include "ui/SheetFooter.h"
#include "ui/TextStyle.h"

namespace varnolt {

// Collects the digits before and after the first comma or point as text and combines them with
// integers only, so no binary fraction can shift the result. "10,5" gives 10 * 100 + 50 = 1050. A
// sign, a second separator or a space between digits refuses the whole text.
std::optional<VatRate> parseRatePercent(std::string_view typed)
{
    const std::string t = text::trimmedWhiteSpaceAndNewlines(typed);
    std::string whole;
    std::string fraction;
    bool inFraction = false;
    for (char c : t) {
        if (c >= '0' && c <= '9')
            (inFraction ? fraction : whole) += c;
        else if ((c == ',' || c == '.') && !inFraction)
            inFraction = true;
        else
            return std::nullopt;
    }
    // Refuses an empty field and a lone separator; one side is enough, so ",5" gives 50 and "5,"
    // gives 500.
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    // Sixteen digits, leading zeros included, stay below 10^16, so the loop below cannot overflow.
    if (whole.size() > 16)
        return std::nullopt;
    std::int64_t points = 0;
    for (char c : whole)
        points = points * 10 + (c - '0');
    // Leaves room for the multiplication by 100 and for the at most 100 points the decimals add:
    // 99 plus one from rounding.
    if (points > std::numeric_limits<std::int64_t>::max() / 100 - 1)
        return std::nullopt;
    points *= 100;
    // Padding to three decimals makes the fixed indexes below valid: "5" becomes "500", which
    // reads as 50 points and a third decimal of 0. Decimals past the third are kept but have no
    // effect. A carry needs no special case: "9,995" gives 900 + 99 + 1 = 1000.
    fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
    points += (fraction[0] - '0') * 10 + (fraction[1] - '0');
    // Half away from zero: the third decimal decides.
    if (fraction[2] >= '5')
        points += 1;
    return VatRate{points};
}

namespace {

// "10,5 %": a rate the Swedish way, with a decimal comma.
QString swedishRate(const VatRate& rate)
{
    return qs(rate.description()).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

namespace ReminderPage {

// Builds the letter as blocks that can measure and paint themselves, then lets one page callback
// place them. It reads nothing but its arguments, which is what lets send and store call it on a
// worker.
QByteArray render(const InvoiceReminder& reminder, const InvoiceSummary& summary)
{
    using pages::Block;
    using pages::Style;
    const Invoice& invoice = summary.detail.invoice;
    const Company& seller = invoice.seller;
    const Customer& buyer = invoice.buyer;
    const Style base{10};
    const Style tabular{10, QFont::Normal, Qt::black, true};
    // An invoice without a number gives an empty string, which goes into the sentences and the
    // table as it is.
    const QString number = invoice.number ? QString::number(*invoice.number) : QString();
    const Money unpaid = summary.balance.remaining();
    // The total is summed from the reminder's own frozen amounts, not from the sheet's fields, so
    // it agrees with the rows printed above it.
    const Money toPay = unpaid + reminder.interest + reminder.fee;

    std::vector<Block> top;
    top.push_back(pages::titleRow(
        Style{18, QFont::DemiBold},
        qs(seller.name),
        {{Style{16, QFont::Bold, Qt::black, false, 1}, QStringLiteral("PÅMINNELSE")},
         {base, qs(reminder.date.description())}}));

    std::vector<std::pair<Style, QString>> recipient{{Style{11, QFont::DemiBold}, qs(buyer.name)}};
    for (const std::string& line : buyer.addressLines())
        recipient.push_back({base, qs(line)});
    top.push_back(pages::textLines(recipient, 2));

    top.push_back(pages::textLines(
        {{base,
          QStringLiteral("Vi har ännu inte fått betalt för faktura ") + number
              + QStringLiteral(" daterad ") + qs(invoice.issueDate.description())
              + QStringLiteral(", som förföll till betalning ") + qs(invoice.dueDate.description())
              + QStringLiteral(". Har du redan betalat kan du bortse från den här påminnelsen.")}},
        0));

    // The amounts table, centred in a band 360 points wide, wider where a row needs it to stay on
    // one line.
    std::vector<std::tuple<Style, QString, QString>> rows;
    // Interest and fee get a row only when they are not zero, so the table has between two and
    // four rows.
    rows.emplace_back(
        tabular, QStringLiteral("Obetalt belopp, faktura ") + number, qs(unpaid.formatted()));
    if (reminder.interest != Money::zero)
        rows.emplace_back(tabular,
                          QStringLiteral("Dröjsmålsränta ") + swedishRate(reminder.interestRate)
                              + QStringLiteral(" från ") + qs(invoice.dueDate.description())
                              + QStringLiteral(" till ") + qs(reminder.date.description()),
                          qs(reminder.interest.formatted()));
    if (reminder.fee != Money::zero)
        rows.emplace_back(
            tabular, QStringLiteral("Påminnelseavgift"), qs(reminder.fee.formatted()));
    // Taken before the total is added, so it is the total's index: 1 with neither interest nor
    // fee, 3 with both. The painter draws the line above that row.
    const std::size_t ruleAt = rows.size();
    const Style bold{12, QFont::Bold, Qt::black, true};
    rows.emplace_back(bold, QStringLiteral("Att betala"), qs(toPay.formatted()));
    // Column widths at a row width: the label column gives way when the band is too narrow.
    auto widths = [rows](QPainter& p, double width) {
        double lw = 0;
        double aw = 0;
        for (const auto& [style, label, amount] : rows) {
            lw = std::max(lw, pages::textWidth(p, style, label) + 1);
            aw = std::max(aw, pages::textWidth(p, style, amount) + 1);
        }
        const double band = std::min(std::max(360.0, lw + 20 + aw), width);
        const double tableWidth = std::min(lw + 20 + aw, band);
        // The amount column keeps its full width and the label takes what is left, but never less
        // than 10, so the width handed to the text layout stays positive.
        return std::tuple{band, tableWidth, std::max(tableWidth - 20 - aw, 10.0), aw};
    };
    // The label alone sets the height of a row, as it is the cell that can be narrowed until it
    // wraps.
    auto rowHeight = [](QPainter& p, const auto& row, double labelWidth) {
        const auto& [style, label, amount] = row;
        return pages::textHeight(p, style, label, labelWidth);
    };
    // The height has to match what the painter below uses: 5 for the gap after the line above the
    // total, then each row and 5 more. A change to one of the two spacings needs the same change
    // in the other, or the next block lands wrong.
    top.push_back(Block{[=](QPainter& p, double width) {
                            auto [band, tableWidth, labelWidth, aw] = widths(p, width);
                            double h = 5;
                            for (const auto& row : rows)
                                h += rowHeight(p, row, labelWidth) + 5;
                            return h;
                        },
                        [=](QPainter& p, const QRectF& r) {
                            auto [band, tableWidth, labelWidth, aw] = widths(p, r.width());
                            // The band starts at the left edge of the block and the table is
                            // centred within it: a table of 340 in a band of 360 starts 10 points
                            // in.
                            const double x = r.left() + (band - tableWidth) / 2;
                            double y = r.top();
                            for (std::size_t i = 0; i < rows.size(); ++i) {
                                if (i == ruleAt) {
                                    p.fillRect(QRectF(x, y, tableWidth, 0.5), Qt::black);
                                    y += 5;
                                }
                                const auto& [style, label, amount] = rows[i];
                                const double rh = rowHeight(p, rows[i], labelWidth);
                                // Each cell centred vertically in its row.
                                const double ah = pages::textHeight(p, style, amount, aw);
                                pages::drawText(p, style, QRectF(x, y, labelWidth, rh), label);
                                pages::drawText(
                                    p,
                                    style,
                                    QRectF(x + labelWidth + 20, y + (rh - ah) / 2, aw, ah),
                                    amount,
                                    Qt::AlignRight);
                                y += rh + 5;
                            }
                        }});

    // One way to pay is named: bankgiro goes before plusgiro, and without either the text falls
    // back to a general phrase.
    QString destination = QStringLiteral("vårt konto");
    if (!seller.bankgiro.empty())
        destination = QStringLiteral("bankgiro ") + qs(seller.bankgiro);
    else if (!seller.plusgiro.empty())
        destination = QStringLiteral("plusgiro ") + qs(seller.plusgiro);
    top.push_back(pages::boxed(pages::textLines(
        {{base,
          QStringLiteral("Betala senast ") + qs(reminder.newDueDate.description())
              + QStringLiteral(" till ") + destination + QStringLiteral(".")},
         {base, QStringLiteral("Ange fakturanummer ") + number + QStringLiteral(" som referens.")},
         {Style{10, QFont::Normal, pages::grey()},
          QStringLiteral("Dröjsmålsränta fortsätter att löpa till dess betalning sker.")}},
        3)));

    const Style small{8};
    const Style whole{8, QFont::Normal, Qt::black, false, 0, true};
    // Three footer columns: name and address, registration details, contact details. Optional
    // details are left out entirely instead of leaving a label without a value.
    std::vector<std::vector<std::pair<Style, QString>>> columns(3);
    columns[0].push_back({Style{8, QFont::DemiBold}, qs(seller.name)});
    for (const std::string& line : seller.addressLines())
        columns[0].push_back({small, qs(line)});
    columns[1].push_back(
        {whole,
         QStringLiteral("Org.nr ") + qs(swedishOrganizationNumber(seller.organizationNumber))});
    if (seller.vatNumber)
        columns[1].push_back({whole, QStringLiteral("Momsreg.nr ") + qs(*seller.vatNumber)});
    if (seller.hasFTax)
        columns[1].push_back({whole, QStringLiteral("Godkänd för F-skatt")});
    if (!seller.email.empty())
        columns[2].push_back({small, qs(seller.email)});
    if (!seller.phone.empty())
        columns[2].push_back({whole, qs(seller.phone)});
    const Block bottom =
        pages::column({pages::rule(pages::grey()), pages::columnsRow(columns, 24)}, 20);

    // The list holds a single page callback, hence a single page. The blocks are captured by copy.
    return PDFPages::render({[top, bottom](QPainter& painter, const QRectF& page) {
        pages::paintPage(painter, page, top, bottom, 20);
    }});
}

} // namespace ReminderPage

// Builds all the widgets before connecting any signal, since refresh touches the rate rows,
// labels, button and busy line together. The starting values are also set before the connections,
// so the first refresh is the explicit call below.
ReminderSheet::ReminderSheet(InvoiceSummary summary,
                             AppDatabase database,
                             std::shared_ptr<MailComposer> mail,
                             QWidget* parent)
    : QDialog(parent)
    , m_summary(std::move(summary))
    , m_database(std::move(database))
    , m_mail(std::move(mail))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(440, 440);
    resize(480, 580);
    m_alert = new ErrorAlert(this);
    const Invoice& invoice = m_summary.detail.invoice;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);

    // The section's heading names the customer, whose name may be long: shortened with "…" (the
    // whole of it as its tooltip), it never widens the sheet past its edge.
    auto* first = new QGroupBox;
    auto* firstForm = new QFormLayout(first);
    auto* heading =
        new ElidedLabel(qs(invoice.title()) + QStringLiteral(" till ") + qs(invoice.buyer.name));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    firstForm->addRow(heading);
    firstForm->addRow(QStringLiteral("Förföll"), textLabel(qs(invoice.dueDate.description())));
    QString unpaidText;
    // The remaining amount can fail to fit. The error text then stands in place of the sum so that
    // the sheet still opens, and amountToPay is absent, which keeps the send button disabled.
    try {
        unpaidText = qs(unpaid().formatted());
    } catch (const ArithmeticError& error) {
        unpaidText = QString::fromUtf8(error.what());
    }
    firstForm->addRow(QStringLiteral("Obetalt"), textLabel(unpaidText));
    column->addWidget(first);

    auto* second = new QGroupBox(QStringLiteral("Dröjsmålsränta"));
    auto* secondColumn = new QVBoxLayout(second);
    m_includesInterest = new QCheckBox(QStringLiteral("Debitera dröjsmålsränta"));
    m_includesInterest->setChecked(true);
    secondColumn->addWidget(m_includesInterest);
    // The rate, its message, the interest and the note share one widget, so refresh can hide them
    // with a single call when interest is switched off.
    m_rateRows = new QWidget;
    auto* rateForm = new QFormLayout(m_rateRows);
    rateForm->setContentsMargins(0, 0, 0, 0);
    m_rate = new QLineEdit(QStringLiteral("10"));
    m_rate->setAlignment(Qt::AlignRight);
    rateForm->addRow(QStringLiteral("Räntesats per år (%)"), m_rate);
    m_rateMessage = textLabel();
    QPalette red = m_rateMessage->palette();
    red.setColor(QPalette::WindowText, toneColor(Tone::alert, red));
    m_rateMessage->setPalette(red);
    m_rateMessage->setWordWrap(true);
    rateForm->addRow(m_rateMessage);
    m_interest = textLabel();
    rateForm->addRow(QStringLiteral("Ränta t.o.m. idag"), m_interest);
    auto* note = textLabel(QStringLiteral("Räntelagen: referensräntan + 8 procentenheter (")
                           + swedishRate(LatePayment::defaultInterestRate)
                           + QStringLiteral(" andra halvåret 2026)."));
    note->setWordWrap(true);
    setSecondary(note);
    rateForm->addRow(note);
    secondColumn->addWidget(m_rateRows);
    column->addWidget(second);

    auto* third = new QGroupBox(QStringLiteral("Påminnelseavgift"));
    auto* thirdColumn = new QVBoxLayout(third);
    m_includesFee = new QCheckBox(QStringLiteral("Påminnelseavgift ")
                                  + qs(LatePayment::reminderFee.formatted()));
    thirdColumn->addWidget(m_includesFee);
    auto* feeNote = textLabel(QStringLiteral("Får bara tas ut om den avtalats i förväg, t.ex. i "
                                             "villkoren på fakturan eller i offerten."));
    feeNote->setWordWrap(true);
    setSecondary(feeNote);
    thirdColumn->addWidget(feeNote);
    column->addWidget(third);

    auto* fourth = new QGroupBox;
    auto* fourthForm = new QFormLayout(fourth);
    const Day today = this->today();
    // Suggests ten days from today (25 May gives 4 June); the minimum below rules out a date
    // before today.
    m_newDueDate = new DayEdit(today.addingDays(10));
    m_newDueDate->setMinimumDate(QDate(today.year(), today.month(), today.day()));
    fourthForm->addRow(QStringLiteral("Ny sista betalningsdag"), m_newDueDate);
    m_total = textLabel();
    fourthForm->addRow(QStringLiteral("Att betala"), m_total);
    column->addWidget(fourth);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // Only the scrolled content is locked during a send. The footer lies outside it, so "Avbryt"
    // can still be pressed.
    m_form = content;

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(QStringLiteral("Avbryt"));
    m_send = new QPushButton(QStringLiteral("Skapa och skicka påminnelse"));
    m_savingState = new LoadingState(QStringLiteral("Skapar påminnelsen…"));
    m_savingState->hide();
    row->addWidget(m_savingState);
    row->addWidget(cancel);
    row->addWidget(m_send);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &ReminderSheet::send);
    connect(m_rate, &QLineEdit::textChanged, this, &ReminderSheet::refresh);
    connect(m_includesInterest, &QCheckBox::toggled, this, &ReminderSheet::refresh);
    connect(m_includesFee, &QCheckBox::toggled, this, &ReminderSheet::refresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(new SheetFooter(nullptr, buttons));
    setDefaultAction(m_send);
    refresh();

    // The letter and its mail are written now, from the company as it is now: another program
    // may rename it or change its address or accounts while the sheet is open.
    ObservationRunner::observe(
        this,
        [db = m_database] { return db.observeCompany(); },
        m_alert->sink(),
        [this](std::optional<Company> company) {
            // With no company delivered, the seller already in the summary is kept.
            if (!company)
                return;
            // Reaches letters made from now on. A send under way works on its own copy of the
            // summary, and a letter already handed over is kept in m_pdf and stored as it was
            // sent.
            m_summary.detail.invoice.seller = std::move(*company);
        });
}

// Asks the database's clock on each call, so a sheet left open past midnight counts interest to
// the new day at the next refresh or press.
Day ReminderSheet::today() const
{
    return Day::today(m_database.clock());
}

// Can throw ArithmeticError, so callers have to catch it; the constructor, interest and
// amountToPay each do.
Money ReminderSheet::unpaid() const
{
    return m_summary.balance.remaining();
}

// With interest on, unreadable text gives no rate and blocks sending. With interest off it falls
// back to the last readable rate: after "8", then "8x", then switching interest off, the rate is 8
// %.
std::optional<VatRate> ReminderSheet::rate() const
{
    const auto typed = parseRatePercent(m_rate->text().toStdString());
    // Without interest the hidden field's text asks nothing of the user.
    if (!m_includesInterest->isChecked())
        return typed.value_or(m_lastRate);
    return typed;
}

std::optional<Money> ReminderSheet::interest() const
{
    const auto r = rate();
    if (!r)
        return std::nullopt;
    // Switched off, interest is a real zero and not an absent value, so the total can still be
    // computed. Absence is kept for a refused rate or an amount that does not fit.
    if (!m_includesInterest->isChecked())
        return Money::zero;
    try {
        return LatePayment::interest(unpaid(), *r, m_summary.detail.invoice.dueDate, today());
    } catch (const ArithmeticError&) {
        return std::nullopt;
    }
}

// Adds up the same three parts as the letter's total. An overflow becomes an absent value, which
// disables sending before a letter with such a sum can be started.
std::optional<Money> ReminderSheet::amountToPay() const
{
    const auto i = interest();
    if (!i)
        return std::nullopt;
    try {
        return unpaid() + *i
               + (m_includesFee->isChecked() ? LatePayment::reminderFee : Money::zero);
    } catch (const ArithmeticError&) {
        return std::nullopt;
    }
}

void ReminderSheet::refresh()
{
    // Has to come before rate(), which may fall back to this value. Unreadable text leaves the
    // previous rate in place.
    if (const auto typed = parseRatePercent(m_rate->text().toStdString()))
        m_lastRate = *typed;
    m_rateRows->setVisible(m_includesInterest->isChecked());
    const auto r = rate();
    const auto i = interest();
    const auto total = amountToPay();
    const QString tooLarge = QString::fromUtf8(ArithmeticError().what());
    // A missing rate is the user's typing to correct. A rate that is present while interest or
    // total is missing means the sums did not fit, so the arithmetic error's own text is shown.
    if (!r)
        m_rateMessage->setText(QStringLiteral("Ange räntesatsen som ett tal, 0 eller mer."));
    else if (!i || !total)
        m_rateMessage->setText(tooLarge);
    else
        m_rateMessage->clear();
    m_rateMessage->setVisible(!m_rateMessage->text().isEmpty());
    m_interest->setText(i ? qs(i->formatted()) : QString());
    m_total->setText(total ? qs(total->formatted()) : QString());
    // The total is absent whenever the interest is, so testing it covers both.
    m_send->setEnabled(!m_busy && r && total);
    m_savingState->setVisible(m_busy);
}

// Handles the first press and each retry alike; the progress members decide where it starts.
void ReminderSheet::send()
{
    const auto r = rate();
    const auto i = interest();
    // Repeats the button's conditions because send is public and can be called without the button.
    // It also guards the dereferences below.
    if (m_busy || !r || !i || !amountToPay())
        return;
    // A letter a mail program has taken is not made again: only its storing is left.
    if (!m_handedOff) {
        // Until a mail program has taken the letter, each press builds a new reminder with a new
        // id from the current fields, so corrections made after a failure count.
        InvoiceReminder reminder;
        reminder.id = Uuid::random();
        reminder.invoiceId = m_summary.id();
        reminder.date = today();
        reminder.newDueDate = m_newDueDate->day();
        reminder.interestRate = *r;
        reminder.interest = *i;
        reminder.fee = m_includesFee->isChecked() ? LatePayment::reminderFee : Money::zero;
        m_pending = reminder;
        // Drops the letter of an earlier attempt; otherwise store could file a PDF showing old
        // amounts or an old date with the new reminder.
        m_pdf.clear();
    }
    // Set before refresh, which reads it to disable the button and show the busy line.
    m_busy = true;
    m_formLock.emplace(m_form);
    refresh();
    // Two cases need no mail: a retry after a hand-off whose storing failed, and a sheet without a
    // composer.
    if (m_handedOff || !m_mail) {
        store();
        return;
    }

    struct Letter
    {
        QByteArray pdf;
        MailDraft draft;
    };

    m_background.run(
        [summary = m_summary, reminder = *m_pending] {
            Letter letter;
            letter.pdf = ReminderPage::render(reminder, summary);
            // Checked before the attachment is written, so an empty PDF never reaches the mail
            // program.
            if (letter.pdf.isEmpty())
                throw FileExportError("Kunde inte skapa påminnelsens PDF.");
            const Invoice& invoice = summary.detail.invoice;
            letter.draft.attachment = writeMailAttachment(
                qs("Påminnelse " + text::lowercased(invoice.title()) + ".pdf"), letter.pdf);
            letter.draft.to = invoice.buyer.email;
            letter.draft.subject =
                "Påminnelse: " + text::lowercased(invoice.title()) + " från " + invoice.seller.name;
            letter.draft.body =
                "Hej!\n\nVi har ännu inte fått betalt för " + text::lowercased(invoice.title())
                + ", som förföll " + invoice.dueDate.description()
                + ". Bifogat finns en påminnelse. Har du redan betalat kan du bortse från den."
                  "\n\nVänliga hälsningar\n"
                + invoice.seller.name;
            return letter;
        },
        [this](const Letter& letter) {
            // Kept so that store files the very bytes that were mailed, not a second rendering.
            m_pdf = letter.pdf;
            // The mail program is started from the main thread and followed without waiting;
            // the sheet waits for its answer, and "Avbryt" leaves nothing stored.
            m_mail->compose(letter.draft, [sheet = QPointer<ReminderSheet>(this)](bool composed) {
                if (!sheet)
                    return;
                if (composed) {
                    // Set before storing: if the database fails, the next press must not open a
                    // second mail for the same reminder.
                    sheet->m_handedOff = true;
                    sheet->store();
                    return;
                }
                sheet->settle(std::make_exception_ptr(HandoffError(mailFailureAdvice(
                    "Ingen påminnelse har sparats: välj ett e-postprogram i datorns "
                    "inställningar och försök igen."))));
            });
        },
        [this](std::exception_ptr error) { settle(error); });
}

// Needs m_pending, which send fills before each path leading here. The row is created before its
// document, because the document is stored under the reminder's id.
void ReminderSheet::store()
{
    // Carries finished steps and the error back together. If the reminder is created but its
    // document fails, stored is set, documentStored is false and error is filled, so the retry
    // goes straight to the document.
    struct Progress
    {
        std::optional<InvoiceReminder> stored;
        QByteArray pdf;
        bool documentStored = false;
        std::exception_ptr error;
    };

    const Invoice& invoice = m_summary.detail.invoice;
    const std::string filename = "Påminnelse " + text::lowercased(invoice.title()) + ".pdf";
    m_background.write(
        [db = m_database,
         summary = m_summary,
         reminder = *m_pending,
         filename,
         start = Progress{m_stored, m_pdf, m_documentStored, nullptr}]() mutable {
            Progress p = start;
            try {
                // An earlier press may already have created the reminder; creating it again would
                // leave two for one letter.
                if (!p.stored)
                    p.stored = db.createReminder(reminder);
                // Empty when no composer was involved, as only the mail path fills it beforehand.
                // The letter is drawn from the stored reminder, so document and row agree.
                if (p.pdf.isEmpty())
                    p.pdf = ReminderPage::render(*p.stored, summary);
                if (!p.documentStored) {
                    if (p.pdf.isEmpty())
                        throw FileExportError("Kunde inte skapa påminnelsens PDF.");
                    db.storeReminderDocument(
                        p.stored->id,
                        std::span(reinterpret_cast<const std::uint8_t*>(p.pdf.constData()),
                                  static_cast<std::size_t>(p.pdf.size())),
                        filename);
                    p.documentStored = true;
                }
            } catch (...) {
                p.error = std::current_exception();
            }
            return p;
        },
        [this](const Progress& p) {
            // Progress is copied back before the error is looked at; a failed attempt is exactly
            // when the next press needs it.
            m_stored = p.stored;
            m_pdf = p.pdf;
            m_documentStored = p.documentStored;
            if (p.error) {
                settle(p.error);
                return;
            }
            m_busy = false;
            accept();
        },
        [this](std::exception_ptr error) { settle(error); });
}

// The common end of failed attempts: unlocks the form and clears the busy flag before refresh, so
// the button comes back when the input allows it. The progress members are left alone for the
// retry.
void ReminderSheet::settle(std::exception_ptr error)
{
    m_formLock.reset();
    m_busy = false;
    refresh();
    m_alert->setError(error, QStringLiteral("Kan inte skicka påminnelsen"));
}

} // namespace varnolt
