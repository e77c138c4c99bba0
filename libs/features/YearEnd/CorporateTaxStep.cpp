/*
 * Draws the year-end card for corporate tax and books the tax in the background. The constructor
 * builds two pages, a live calculation and a summary of what is booked. After that, every change
 * goes through refresh(), which redraws the card from the latest status, the busy flag and the
 * three typed figures. A typed figure, the link for the largest allocation, a new status and the
 * start or end of a booking all lead there. The step draws nothing until setStatus() has supplied
 * a first status, and book() does nothing before then.
 */
#include "features/YearEnd/CorporateTaxStep.h"

#include <algorithm>
#include <optional>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/Error.h"
#include "features/YearEnd/StepCard.h"
#include "features/YearEnd/YearEndChecklist.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MoneyField.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The amounts' column: 130 wide, wider when an amount needs it, so that every digit and the sign
// show (a loss is never read as a surplus).
constexpr int amountColumn = 130;
// The calculation's width when its amounts fit the column; it grows with the column.
constexpr int calculationWidth = 560;

// Starts empty and at the minimum width; refresh() fills in the text and fitAmountColumn() widens
// the label together with the rest of the column.
ElidedLabel* amountLabel(QWidget* parent)
{
    auto* label = new ElidedLabel(QString(), parent);
    label->setFont(amountFont(label->font()));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(amountColumn);
    return label;
}

// The width an amount's text needs in a label or a field of the column.
int amountWidth(const QWidget* shown)
{
    // The cast gives null for anything but a typed field, so what remains must be an ElidedLabel.
    // A third kind of widget in the value column would make the static_cast below invalid.
    if (const auto* field = qobject_cast<const MoneyField*>(shown))
        return field->wholeWidth();
    const auto* label = static_cast<const ElidedLabel*>(shown);
    // Measured on the full text, not on what is shown, since a label that is already cut would
    // otherwise keep its narrow width. The label's own font is used, so the bold tax amount gets
    // the extra room it needs.
    return label->fontMetrics().horizontalAdvance(label->fullText())
           + label->contentsMargins().left() + label->contentsMargins().right() + 1;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The tone is worked out from the palette the label has at the time of the call, and just the text
// colour is replaced.
void setOrange(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(Tone::waiting, palette));
    label->setPalette(palette);
}

// The calculation and the booked summary share the card's content, one of them shown: a hidden
// page takes no room, so the card fits what it shows after each step (a stacked widget stays as
// tall as its tallest page).
void showPage(QWidget* pages, QWidget* page)
{
    // Direct children only: a recursive search would also reach the labels and fields inside the
    // pages and hide them, as none of them equals the page.
    for (QWidget* each : pages->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        each->setVisible(each == page);
}

// Each number is both the row in the grid and the index in m_lines. The two dividers take up a
// number but leave their m_lines entry null, as does the unused 0, so loops over m_lines must
// check for null or skip them. A line added after taxLine needs a larger m_lines and a new end for
// the loop in lines().
enum LineNumber {
    resultLine = 1,
    nonDeductibleLine = 2,
    nonTaxableLine = 3,
    standardIncomeLine = 4,
    deficitLine = 5,
    firstDivider = 6,
    surplusLine = 7,
    allocationLine = 8,
    secondDivider = 9,
    taxableLine = 10,
    taxLine = 11,
};

} // namespace

// The error sink may be empty; book() checks it before the call. The card shows no figures until
// setStatus() is called.
CorporateTaxStep::CorporateTaxStep(AppDatabase database,
                                   FiscalYear year,
                                   ErrorSink error,
                                   QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_year(std::move(year))
    , m_error(std::move(error))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pages = new QWidget;
    auto* pages = new QVBoxLayout(m_pages);
    pages->setContentsMargins(0, 0, 0, 0);
    m_calculation = new QWidget(m_pages);
    auto* calculation = new QVBoxLayout(m_calculation);
    calculation->setContentsMargins(0, 0, 0, 0);
    calculation->setSpacing(8);
    auto* intro = textLabel(QStringLiteral("Skatten räknas fram som i INK2S. Skatteverket gör den "
                                           "slutliga beräkningen; det här är vad som bokförs som "
                                           "skatteskuld (2512)."),
                            m_calculation);
    intro->setWordWrap(true);
    setSecondary(intro);
    calculation->addWidget(intro);

    auto* gridBox = new QWidget(m_calculation);
    m_grid = gridBox;
    gridBox->setMaximumWidth(calculationWidth);
    auto* grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    // Label in column 0, amount in column 2; the stretching column 1 between them takes the spare
    // width and keeps the amounts at the right edge.
    const auto addValue = [&](int line, const QString& text) {
        m_lines[line].label = textLabel(text, gridBox);
        m_lines[line].value = amountLabel(gridBox);
        grid->addWidget(m_lines[line].label, line, 0);
        grid->addWidget(m_lines[line].value, line, 2);
    };
    // Every edit recalculates the whole card. The field is returned with its own type because
    // m_lines keeps it as a plain QWidget, while the calculation needs its value().
    const auto addInput = [&](int line, const QString& text) {
        m_lines[line].label = textLabel(text, gridBox);
        auto* field = new MoneyField(QStringLiteral("0,00"), gridBox);
        field->setFixedWidth(amountColumn);
        field->setAlignment(Qt::AlignRight);
        m_lines[line].value = field;
        grid->addWidget(m_lines[line].label, line, 0);
        grid->addWidget(field, line, 2);
        connect(field, &MoneyField::valueEdited, this, &CorporateTaxStep::refresh);
        return field;
    };
    addValue(resultLine, QStringLiteral("Resultat före skatt och periodiseringsfond"));
    addValue(nonDeductibleLine, QStringLiteral("+ Ej avdragsgilla kostnader"));
    addValue(nonTaxableLine, QStringLiteral("\u2212 Ej skattepliktiga intäkter"));
    m_standardIncome =
        addInput(standardIncomeLine, QStringLiteral("+ Schablonintäkt på periodiseringsfonder"));
    m_deficit = addInput(deficitLine, QStringLiteral("\u2212 Underskott från föregående år"));
    grid->addWidget(divider(gridBox), firstDivider, 0, 1, 3);
    addValue(surplusLine, QStringLiteral("Överskott före periodiseringsfond"));
    // The allocation's label carries the link that fills in the largest allocation.
    auto* allocationLabel = new QWidget(gridBox);
    auto* allocationRow = new QHBoxLayout(allocationLabel);
    allocationRow->setContentsMargins(0, 0, 0, 0);
    auto* allocationText =
        textLabel(QStringLiteral("\u2212 Avsättning till periodiseringsfond"), allocationLabel);
    // At the largest amounts the amount column takes the room: the text wraps, the link's amount
    // stays whole.
    allocationText->setWordWrap(true);
    allocationRow->addWidget(allocationText);
    m_maximum = new QPushButton(allocationLabel);
    m_maximum->setFlat(true);
    m_maximum->setCursor(Qt::PointingHandCursor);
    m_maximum->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; "
                                            "padding: 0 4px; text-align: left; }"
                                            "QPushButton:disabled { color: palette(mid); }"));
    m_maximum->setToolTip(
        QStringLiteral("Fyll i den största tillåtna avsättningen, 25 % av överskottet"));
    allocationRow->addWidget(m_maximum);
    allocationRow->addStretch(1);
    // The text alone is registered, not the box around it, so lines() reports the label without
    // the link's amount.
    m_lines[allocationLine].label = allocationText;
    grid->addWidget(allocationLabel, allocationLine, 0, 1, 2);
    m_allocation = new MoneyField(QStringLiteral("0,00"), gridBox);
    m_allocation->setFixedWidth(amountColumn);
    m_allocation->setAlignment(Qt::AlignRight);
    m_lines[allocationLine].value = m_allocation;
    grid->addWidget(m_allocation, allocationLine, 2);
    connect(m_allocation, &MoneyField::valueEdited, this, &CorporateTaxStep::refresh);
    grid->addWidget(divider(gridBox), secondDivider, 0, 1, 3);
    addValue(taxableLine, QStringLiteral("Skattepliktigt överskott"));
    // The label stays empty here because refresh() writes it together with the tax base.
    addValue(taxLine, QString());
    // Its base is as long as the amounts: wrapped rather than cut.
    m_lines[taxLine].label->setWordWrap(true);
    QFont bold = m_lines[taxLine].label->font();
    bold.setBold(true);
    m_lines[taxLine].label->setFont(bold);
    QFont boldAmount = m_lines[taxLine].value->font();
    boldAmount.setBold(true);
    m_lines[taxLine].value->setFont(boldAmount);
    calculation->addWidget(gridBox);
    m_overflow = textLabel(m_calculation);
    setOrange(m_overflow);
    m_overflow->hide();
    calculation->addWidget(m_overflow);
    pages->addWidget(m_calculation);

    m_booked = new QWidget(m_pages);
    auto* booked = new QVBoxLayout(m_booked);
    booked->setContentsMargins(0, 0, 0, 0);
    booked->setSpacing(4);
    m_bookedText = textLabel(m_booked);
    m_bookedText->setWordWrap(true);
    setSecondary(m_bookedText);
    booked->addWidget(m_bookedText);
    m_bookedWarning = textLabel(m_booked);
    m_bookedWarning->setWordWrap(true);
    setOrange(m_bookedWarning);
    booked->addWidget(m_bookedWarning);
    pages->addWidget(m_booked);
    m_booked->hide();

    m_book = new QPushButton;
    connect(m_book, &QPushButton::clicked, this, &CorporateTaxStep::book);
    // Works out the largest allocation from the books and the other two typed figures. The
    // allocation goes in as zero, since the figure in that field is about to be replaced. If the
    // amounts go out of range the field keeps what it had.
    connect(m_maximum, &QPushButton::clicked, this, [this] {
        if (!m_status)
            return;
        try {
            const CorporateTax tax(m_status->ledger,
                                   m_standardIncome->value().value_or(Money::zero),
                                   m_deficit->value().value_or(Money::zero),
                                   Money::zero);
            m_allocation->setValue(tax.maxAllocation());
        } catch (const ArithmeticError&) {
            return;
        }
        refresh();
    });

    // The button, or while the tax is booked the busy line in its place.
    auto* action = new QWidget;
    auto* actionRow = new QHBoxLayout(action);
    actionRow->setContentsMargins(0, 0, 0, 0);
    // The button and the busy line share one row, and refresh() shows at most one of them; both
    // are hidden once the tax is booked.
    m_book->setParent(action);
    actionRow->addWidget(m_book);
    m_bookingState = new LoadingState(QStringLiteral("Bokför skatten…"), action);
    m_bookingState->hide();
    actionRow->addWidget(m_bookingState);

    // The number 0 and the unticked state are placeholders until setStatus() and refresh() set the
    // real ones.
    m_card = new StepCard(
        0, QStringLiteral("Skatt och periodiseringsfond"), false, m_pages, action, this);
    layout->addWidget(m_card);
}

// The one place where m_status changes. The end of a booking does not alter it, so the card turns
// to the booked summary when a status that contains the booking is passed in here.
void CorporateTaxStep::setStatus(const YearEndStatus& status, int number)
{
    m_status = status;
    m_card->setNumber(number);
    refresh();
}

// Tells whether the tax is booked, not whether it is still right: after a later change in the
// books this stays true while refresh() takes the tick off the card.
bool CorporateTaxStep::isDone() const
{
    return m_status && YearEndChecklist::isTaxBooked(*m_status);
}

void CorporateTaxStep::refresh()
{
    if (!m_status)
        return;
    const bool done = isDone();
    m_card->setDone(done);
    m_book->setVisible(!done && !m_busy);
    m_bookingState->setVisible(!done && m_busy);
    if (done) {
        showPage(m_pages, m_booked);
        const std::optional<CorporateTax> booked = YearEndChecklist::bookedTax(*m_status);
        if (!booked) {
            m_bookedText->setText(QStringLiteral("Beloppet är för stort."));
            m_bookedWarning->hide();
            return;
        }
        m_bookedText->setText(qs("Bolagsskatt " + booked->bookedTax.formatted()
                                 + " och periodiseringsfond " + booked->bookedAllocation.formatted()
                                 + " är bokförda (8910 och 8811)."));
        // Stays empty when the tax can't be worked out; the card then keeps its tick and shows no
        // warning, as there is nothing to compare with. With 20 600 booked and a tax that now
        // comes to 22 660, the tick goes and the warning names 22 660.
        std::optional<Money> tax;
        try {
            tax = booked->tax();
        } catch (const ArithmeticError&) {
        }
        // The card is ticked only while the booked tax is still right.
        m_card->setDone(!(tax && *tax != booked->bookedTax));
        if (tax && *tax != booked->bookedTax) {
            m_bookedWarning->setText(
                qs("Resultatet har ändrats sedan dess; skatten borde vara " + tax->formatted()
                   + ". Rätta skatteverifikationen så kan skatten bokföras om."));
            m_bookedWarning->show();
        } else {
            m_bookedWarning->hide();
        }
        return;
    }

    showPage(m_pages, m_calculation);
    // For the calculated lines only: the cast is wrong for the three input lines, whose value is a
    // MoneyField. No amount gives an empty text.
    const auto setAmount = [&](int line, std::optional<Money> amount) {
        static_cast<ElidedLabel*>(m_lines[line].value)
            ->setFullText(amount ? qs(amount->formatted()) : QString());
    };
    // Typed figures beyond the amount range must not end the program: the calculation says so
    // and nothing can be booked until they are changed. The books' own figures show whatever
    // the calculation after them comes to.
    std::optional<CorporateTax> tax;
    // An empty field counts as zero. If the constructor throws, tax stays empty and the block
    // further down takes its error branch.
    try {
        tax.emplace(m_status->ledger,
                    m_standardIncome->value().value_or(Money::zero),
                    m_deficit->value().value_or(Money::zero),
                    m_allocation->value().value_or(Money::zero));
    } catch (const ArithmeticError&) {
    }
    setAmount(resultLine,
              tax ? std::optional<Money>(tax->resultBeforeAllocationAndTax) : std::nullopt);
    // These two lines are left out when their amount is zero or unknown, label and amount
    // together.
    for (int line : {nonDeductibleLine, nonTaxableLine}) {
        std::optional<Money> amount;
        if (tax)
            amount = line == nonDeductibleLine ? tax->nonDeductible : tax->nonTaxable;
        setAmount(line, amount);
        const bool shown = amount && !amount->isZero();
        m_lines[line].label->setVisible(shown);
        m_lines[line].value->setVisible(shown);
    }
    try {
        // Sends a calculation that failed above to the same error branch as one that fails below.
        if (!tax)
            throw ArithmeticError();
        // Everything that can go out of range is worked out before the first label is written, so
        // an error can't leave new amounts beside old ones.
        const Money maximum = tax->maxAllocation();
        const Money taxBase = tax->taxBase();
        const Money corporateTax = tax->tax();
        const Money surplus = tax->surplusBeforeAllocation();
        const Money taxable = tax->taxableIncome();
        const bool hasLines = !tax->lines(m_year).empty();
        setAmount(surplusLine, surplus);
        setAmount(taxableLine, taxable);
        setAmount(taxLine, corporateTax);
        m_lines[taxLine].label->setText(qs("Bolagsskatt 20,6 % på " + taxBase.formatted()));
        m_maximum->setText(qs("högst " + maximum.formatted()));
        m_maximum->setEnabled(!maximum.isZero());
        m_book->setText(hasLines ? QStringLiteral("Bokför skatt")
                                 : QStringLiteral("Klar, inget att bokföra"));
        // An allocation equal to the maximum can be booked, a larger one can't: with a maximum of
        // 25 000, 25 000 passes and 25 001 disables the button. With nothing to book the button
        // stays enabled under its other text, and a click still goes through book().
        m_book->setEnabled(!m_busy && !(maximum < tax->allocation));
        m_overflow->hide();
    } catch (const ArithmeticError& error) {
        for (int line : {surplusLine, taxableLine, taxLine})
            setAmount(line, std::nullopt);
        m_lines[taxLine].label->setText(QStringLiteral("Bolagsskatt 20,6 %"));
        m_maximum->setText(QStringLiteral("högst –"));
        m_maximum->setEnabled(false);
        m_book->setText(QStringLiteral("Bokför skatt"));
        m_book->setEnabled(false);
        m_overflow->setText(QString::fromUtf8(error.what()));
        m_overflow->show();
    }
    // Comes last because it measures the texts set above.
    fitAmountColumn();
}

void CorporateTaxStep::fitAmountColumn()
{
    // Starts from the minimum each time, so the column narrows again when a long amount is
    // shortened.
    int column = amountColumn;
    for (const Line& line : m_lines) {
        if (line.value != nullptr)
            column = std::max(column, amountWidth(line.value));
    }
    for (const Line& line : m_lines) {
        if (line.value != nullptr)
            line.value->setFixedWidth(column);
    }
    // The labels keep the room they had beside the wider column, and the maximum's button its
    // amount.
    m_grid->setMaximumWidth(QWIDGETSIZE_MAX);
    // The old limit is lifted and the cached layout dropped first, so that the size hint below is
    // computed with the new column width. A column of 150 gives 560 + 150 - 130 = 580, or the size
    // hint if that is larger.
    m_grid->layout()->invalidate();
    m_grid->setMaximumWidth(
        std::max(calculationWidth + column - amountColumn, m_grid->layout()->sizeHint().width()));
}

QStringList CorporateTaxStep::lines() const
{
    QStringList texts;
    for (int line = resultLine; line <= taxLine; ++line) {
        // Must come before the row is read, as the dividers have no label or value.
        if (line == firstDivider || line == secondDivider) {
            texts << QStringLiteral("—");
            continue;
        }
        const Line& row = m_lines[line];
        // isHidden() is true for lines hidden on purpose, not for those whose window isn't open
        // yet, so the texts can be read before the card is on screen.
        if (row.label->isHidden())
            continue;
        const auto* field = qobject_cast<const QLineEdit*>(row.value);
        const QString value =
            field ? field->text() : static_cast<const ElidedLabel*>(row.value)->fullText();
        texts << row.label->text() + QStringLiteral(": ") + value;
    }
    return texts;
}

QStringList CorporateTaxStep::bookedTexts() const
{
    QStringList texts;
    if (m_booked->isHidden())
        return texts;
    texts << m_bookedText->text();
    if (!m_bookedWarning->isHidden())
        texts << m_bookedWarning->text();
    return texts;
}

QString CorporateTaxStep::overflowText() const
{
    return m_overflow->isHidden() ? QString() : m_overflow->text();
}

// Redraws before the signal goes out, so a listener finds the button and the busy line already
// swapped.
void CorporateTaxStep::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
    emit busyChanged(busy);
}

void CorporateTaxStep::book()
{
    // Also guards direct calls, which don't pass through the button: a disabled button means
    // amounts out of range, too large an allocation or a booking under way.
    if (m_busy || !m_status || !m_book->isEnabled())
        return;
    // The figures are copied here so that the work reads neither the widgets nor this object, and
    // edits made while it runs don't change what is booked.
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    const Money standardIncome = m_standardIncome->value().value_or(Money::zero);
    const Money deficit = m_deficit->value().value_or(Money::zero);
    const Money allocation = m_allocation->value().value_or(Money::zero);
    // Set before the work is handed over, so a second call returns at the check above.
    setBusy(true);
    // Both outcomes clear the busy state. On failure that happens before the error is passed on,
    // so the typed figures are still there and the step is ready for another try when the sink
    // runs. The returned 0 merely gives the success handler an argument, which it ignores.
    m_background.write(
        [=] {
            (void)db.bookCorporateTax(yearId, standardIncome, deficit, allocation);
            return 0;
        },
        [this](int) { setBusy(false); },
        [this](std::exception_ptr error) {
            setBusy(false);
            if (m_error)
                m_error(error);
        });
}

} // namespace varnolt
