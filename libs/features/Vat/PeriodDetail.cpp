/*
 * Builds the page for one VAT period from scratch on each call to present and swaps it into the
 * scroll area. The state picks the middle part: a problem shows only its notice, a report shows
 * notices, boxes and actions, and with neither just the header and the filing note remain. Button
 * clicks leave as signals, so nothing is booked or written here. Notice and box rows carry an
 * object name and their full text as a property, which notices and boxRows read back from the
 * current page.
 */
#include "features/Vat/PeriodDetail.h"

#include <algorithm>

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/SwedishFormat.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

QColor statusColor(StatusColor color, const QPalette& palette)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // StatusColor without a case; such a value would fall through to the secondary colour.
    switch (color) {
    case StatusColor::orange:
        return toneColor(Tone::waiting, palette);
    case StatusColor::green:
        return toneColor(Tone::done, palette);
    case StatusColor::red:
        return toneColor(Tone::alert, palette);
    case StatusColor::blue:
        return toneColor(Tone::accent, palette);
    case StatusColor::secondary:
        break;
    }
    return secondaryColor(palette);
}

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    return paragraphLabel(text, Tone::secondary, parent);
}

// A label with the warning sign: orange asks the user to act, secondary only informs.
QWidget* notice(const QString& text, StatusColor color, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("notice"));
    // The row is a plain widget whose words sit in a child label, so the text is stored as a
    // property too. The object name and this property are what notices looks for; change them
    // together.
    row->setProperty("text", text);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = textLabel(row);
    icon->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(16, 16));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = textLabel(text, row);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, statusColor(color, palette));
    label->setPalette(palette);
    layout->addWidget(label, 1);
    return row;
}

QWidget* boxRow(const QString& number,
                const QString& title,
                const QString& amount,
                bool bold,
                bool largeAmount,
                QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("boxRow"));
    // The same scheme as for notices: boxRows finds the row by its name and returns this string,
    // number, title and amount joined by spaces.
    row->setProperty("text", number + QStringLiteral(" ") + title + QStringLiteral(" ") + amount);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* numberLabel = textLabel(number, row);
    QFont numberFont = amountFont(numberLabel->font());
    numberFont.setBold(true);
    numberLabel->setFont(numberFont);
    // A fixed width makes the titles of all rows start at the same place, whatever the digits.
    numberLabel->setFixedWidth(28);
    layout->addWidget(numberLabel);
    auto* titleLabel = textLabel(title, row);
    titleLabel->setWordWrap(true);
    if (bold) {
        QFont font = titleLabel->font();
        font.setBold(true);
        titleLabel->setFont(font);
    }
    layout->addWidget(titleLabel, 1);
    auto* amountLabel = textLabel(amount, row);
    QFont font = amountFont(amountLabel->font());
    if (largeAmount)
        font = textFont(TextStyle::title3, font, true);
    amountLabel->setFont(font);
    amountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(amountLabel);
    return row;
}

} // namespace

PeriodDetail::PeriodDetail(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With the bar always there, the width left for wrapped text stays the same when a period with
    // more or fewer rows is shown.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void PeriodDetail::present(const VatReportingPeriod& period,
                           const VatPeriodState* state,
                           Day today,
                           const QString& working)
{
    const bool busy = !working.isEmpty();
    // The old buttons die with the old page when setWidget replaces it, and the new page may have
    // no actions. Clearing the pointers first keeps the accessors from returning widgets of a
    // previous period.
    m_settle = nullptr;
    m_settled = nullptr;
    m_export = nullptr;
    m_declare = nullptr;
    m_page = new QWidget;
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* title = textLabel(qs(period.title()), m_page);
    setTextStyle(title, TextStyle::title, true);
    header->addWidget(title);
    header->addWidget(secondaryLabel(qs(period.interval.start.description() + " – "
                                        + period.interval.end.description()
                                        + " · deklareras senast " + period.deadline.description()),
                                     m_page));
    layout->addLayout(header);

    // The problem goes first, so a report that comes along with it is not shown. A null state
    // skips both branches and gives a page without boxes or actions.
    if (state && state->problem) {
        layout->addWidget(notice(qs(*state->problem), StatusColor::orange, m_page));
    } else if (state && state->report) {
        const VatReport& report = *state->report;
        // The last day still counts as running: a period ending 31 March gets this notice on 31
        // March but not on 1 April. The declare button below uses the same limit.
        if (!(period.interval.end < today)) {
            layout->addWidget(
                notice(QStringLiteral("Perioden är inte slut än. Beloppen kan ändras."),
                       StatusColor::secondary,
                       m_page));
        }
        // The shown messages are kept because the settlement problem is compared with them as
        // text. The check works only while both come from the same wording of VatError.
        std::vector<std::string> unmappedMessages;
        for (std::int64_t account : report.unmappedVatAccounts) {
            unmappedMessages.push_back(VatError(VatError::UnmappedAccount{account}).what());
            layout->addWidget(notice(qs(unmappedMessages.back()), StatusColor::orange, m_page));
        }
        // A settlement that cannot be computed is said once: by the unmapped account's notice
        // when that is the reason, else here.
        if (state->settlementProblem
            && std::ranges::find(unmappedMessages, *state->settlementProblem)
                   == unmappedMessages.end()) {
            layout->addWidget(notice(qs(*state->settlementProblem), StatusColor::orange, m_page));
        }
        if (!state->changedBoxes.empty()) {
            std::string numbers;
            for (VatBox box : state->changedBoxes) {
                if (!numbers.empty())
                    numbers += ", ";
                numbers += number(box);
            }
            layout->addWidget(notice(qs("Rutor som ändrats sedan deklarationen: " + numbers
                                        + ". Lämna en rättad momsdeklaration för perioden."),
                                     StatusColor::orange,
                                     m_page));
        }

        auto* boxes = new QVBoxLayout;
        boxes->setSpacing(12);
        // The map holds the amounts, but the order on screen comes from allVatBoxSections and
        // allVatBoxes. A box missing from the map gets no row.
        const std::map<VatBox, std::int64_t> amounts = report.boxes();
        if (amounts.empty())
            boxes->addWidget(secondaryLabel(QStringLiteral("Inga momsbelopp i perioden."), m_page));
        for (VatBoxSection section : allVatBoxSections) {
            // The result is drawn on its own after the divider, from vatToPay, so that it appears
            // even when no box has an amount. Listing the section here as well would show it
            // twice.
            if (section == VatBoxSection::result)
                continue;
            QVBoxLayout* group = nullptr;
            for (VatBox box : allVatBoxes) {
                const auto amount = amounts.find(box);
                // The qualified name is needed because the loop variable section hides the
                // function; title is hidden in the same way by the header's label.
                if (varnolt::section(box) != section || amount == amounts.end())
                    continue;
                // The group and its caption are made at the first box that has an amount, so a
                // section without amounts leaves no empty heading.
                if (!group) {
                    group = new QVBoxLayout;
                    group->setSpacing(4);
                    auto* caption =
                        secondaryLabel(qs(std::string(varnolt::title(section))), m_page);
                    setTextStyle(caption, TextStyle::caption);
                    group->addWidget(caption);
                }
                group->addWidget(boxRow(qs(number(box)),
                                        qs(std::string(varnolt::title(box))),
                                        qs(formattedKronor(amount->second)),
                                        false,
                                        false,
                                        m_page));
            }
            if (group)
                boxes->addLayout(group);
        }
        auto* divider = new QFrame(m_page);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        boxes->addWidget(divider);
        const std::int64_t toPay = report.vatToPay();
        // The sign picks the title: -1500 reads "Moms att få tillbaka", while 1500 and 0 read
        // "Moms att betala". The amount is passed on with its sign.
        boxes->addWidget(boxRow(QStringLiteral("49"),
                                toPay < 0 ? QStringLiteral("Moms att få tillbaka")
                                          : QStringLiteral("Moms att betala"),
                                qs(formattedKronor(toPay)),
                                true,
                                true,
                                m_page));
        layout->addLayout(boxes);

        auto* actions = new QHBoxLayout;
        m_settle = new QPushButton(
            symbolIcon("arrow.right.arrow.left"), QStringLiteral("Bokför momsavräkning"), m_page);
        // Settling needs a period that is out of step with its settlement and a settlement that
        // can be computed. One unmapped account is enough to block it, since its VAT has no box to
        // belong to.
        m_settle->setEnabled(!busy && state->needsSettlement && report.unmappedVatAccounts.empty()
                             && !state->settlementProblem);
        if (state->settlementProblem)
            m_settle->setToolTip(qs(*state->settlementProblem));
        else if (state->needsSettlement)
            m_settle->setToolTip(QStringLiteral("Flyttar periodens moms till 2650"));
        else
            m_settle->setToolTip(QStringLiteral("Perioden är redan avräknad"));
        connect(m_settle, &QPushButton::clicked, this, &PeriodDetail::settleRequested);
        actions->addWidget(m_settle);
        // A settled period says so in words where its action stood, not by a greyed button.
        if (state->hasSettlement && !state->needsSettlement && !state->settlementProblem) {
            // The button is hidden, not removed, so settleButton stays non-null for a settled
            // period. Its tooltip, set above to say that the period is already settled, moves on
            // to the label.
            m_settle->hide();
            m_settled = textLabel(QStringLiteral("Avräknad"), m_page);
            setTone(m_settled, Tone::accent);
            m_settled->setToolTip(m_settle->toolTip());
            actions->addWidget(m_settled);
        }
        m_export = new QPushButton(symbolIcon("square.and.arrow.up"),
                                   QStringLiteral("Exportera momsdeklaration…"),
                                   m_page);
        // Export has no enabling condition: it stays available while a writing action runs and
        // before the period has ended.
        connect(m_export, &QPushButton::clicked, this, &PeriodDetail::exportRequested);
        actions->addWidget(m_export);
        m_declare = new QPushButton(symbolIcon("checkmark.seal"),
                                    state->filed ? QStringLiteral("Markera rättad deklaration")
                                                 : QStringLiteral("Markera som deklarerad"),
                                    m_page);
        // Declaring does not wait for a settlement, only for the period to be over. An earlier
        // filing changes the button's text but does not disable it.
        m_declare->setEnabled(!busy && period.interval.end < today);
        connect(m_declare, &QPushButton::clicked, this, &PeriodDetail::declaredRequested);
        actions->addWidget(m_declare);
        actions->addStretch(1);
        layout->addLayout(actions);
        if (busy)
            layout->addWidget(new LoadingState(working, m_page));
    }

    auto* note = secondaryLabel(
        QStringLiteral("Lämna deklarationen i Skatteverkets e-tjänst Momsdeklaration: ladda upp "
                       "filen (\u201DLämna via fil\u201D) eller skriv in rutorna. Betalningen dras "
                       "från skattekontot."),
        m_page);
    layout->addWidget(note);
    layout->addStretch(1);
    // Set last, when the layout is complete. The scroll area takes ownership of the page and
    // deletes the one it held, so pointers to widgets of the old page are invalid from here on.
    setWidget(m_page);
}

QStringList PeriodDetail::notices() const
{
    QStringList texts;
    // Before the first present there is no page, and the list is empty.
    if (!m_page)
        return texts;
    for (QWidget* row : m_page->findChildren<QWidget*>(QStringLiteral("notice")))
        texts << row->property("text").toString();
    return texts;
}

QStringList PeriodDetail::boxRows() const
{
    QStringList texts;
    if (!m_page)
        return texts;
    // The search goes through the whole page, so rows are found whichever nested layout places
    // them; the result row is created last and comes last.
    for (QWidget* row : m_page->findChildren<QWidget*>(QStringLiteral("boxRow")))
        texts << row->property("text").toString();
    return texts;
}

} // namespace varnolt
