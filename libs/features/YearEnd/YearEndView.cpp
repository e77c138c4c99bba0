/*
 * Shows the year-end checklist as a scrolling page that is thrown away and built anew from the
 * view's members when something changes. Observations deliver the status and the templates, and
 * rebuild then lays out a loading state, the step cards or the summary of a closed year. Controls
 * on the page change a member or start a write through runWrite, and then queue a rebuild. m_busy
 * and m_working carry a running write across rebuilds, so the card that started it can show it.
 * The corporate tax step is the one widget that is moved from page to page instead of being made
 * again.
 */
#include "features/YearEnd/YearEndView.h"

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/books/LegalFormRules.h"
#include "features/YearEnd/CorporateTaxStep.h"
#include "features/YearEnd/StepCard.h"
#include "features/YearEnd/YearEndChecklist.h"
#include "ui/ElidedLabel.h"
#include "ui/ErrorAlert.h"
#include "ui/Icons.h"
#include "ui/LoadingState.h"
#include "ui/MessageBox.h"
#include "ui/MoneyField.h"
#include "ui/ObservationRunner.h"
#include "ui/QtText.h"
#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// What the closing card says while the year is being closed.
QString closingText()
{
    // This text is also a key: runWrite stores it in m_working, and the closing card compares
    // against it to know that the closing is running.
    return QStringLiteral("Stänger räkenskapsåret…");
}

QLabel* secondary(const QString& text, QWidget* parent = nullptr)
{
    return paragraphLabel(text, Tone::secondary, parent);
}

// Buttons side by side; null when there are none.
QWidget* buttonRow(const std::vector<QPushButton*>& buttons)
{
    if (buttons.empty())
        return nullptr;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : buttons) {
        // The buttons are made without a parent, so the row takes them over here. The row itself
        // gets its parent when a StepCard takes it as its action.
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

// The closing's question, and what it replaces: the following year's opening balances that
// differ from the carried ones, each with what it holds now and what it gets. A long list is cut,
// saying how many more there are.
QString closingQuestion(const std::string& nextTitle,
                        const std::vector<OpeningBalanceChange>& replaced)
{
    std::string text = "Årets resultat förs till eget kapital, året låses och nästa års ingående "
                       "balanser skapas. Det går inte att ångra; fel efter stängningen rättas i "
                       "nästa år.";
    if (!replaced.empty()) {
        constexpr std::size_t mostShown = 20;
        text += "\n\nIngående balanser som redan finns för " + nextTitle
                + " ersätts med dem som bokslutet för över:";
        // The list never exceeds 20 lines, counting the one that says how many are left. 20
        // changes are all shown, while 21 become 19 lines and a last one for the remaining 2.
        const std::size_t shown = replaced.size() > mostShown ? mostShown - 1 : replaced.size();
        for (std::size_t index = 0; index < shown; ++index) {
            const OpeningBalanceChange& change = replaced[index];
            text += "\n" + std::to_string(change.account)
                    + (change.name.empty() ? "" : " " + change.name) + ": "
                    + change.current.formatted() + " ersätts med " + change.carried.formatted();
        }
        if (shown < replaced.size())
            text += "\n… och " + std::to_string(replaced.size() - shown) + " konton till.";
    }
    return qs(text);
}

} // namespace

YearEndView::YearEndView(AppDatabase database,
                         FiscalYear year,
                         std::function<void(SidebarItem)> onNavigate,
                         std::shared_ptr<ScreenMemory> memory,
                         QWidget* parent)
    : QScrollArea(parent)
    , m_database(std::move(database))
    , m_year(std::move(year))
    , m_onNavigate(std::move(onNavigate))
    , m_memory(memory ? std::move(memory) : std::make_shared<ScreenMemory>())
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_error = new ErrorAlert(this);
    // Made without a parent, since rebuild moves it into each new page and out of the old one.
    m_taxStep = new CorporateTaxStep(
        m_database, m_year, m_error->sink(QStringLiteral("Kan inte bokföra skatten")));
    // Queued, because the step sits on the page that a rebuild replaces. Its busy state also
    // counts in isBusy, so the other cards' buttons must be set again.
    connect(m_taxStep, &CorporateTaxStep::busyChanged, this, &YearEndView::requestRebuild);
    // No status has arrived, so this first page holds only the loading state. The tax step must
    // exist by now, as rebuild detaches it.
    rebuild();

    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    // Before the first status a failed read is said in place of the page, never a busy bar left
    // running; after it, in the alert over the page shown.
    const auto readFailed = [this](std::exception_ptr error) {
        if (m_status) {
            m_error->setError(std::move(error));
            return;
        }
        m_readError = std::move(error);
        rebuild();
    };
    ObservationRunner::observe(
        this,
        [db, yearId] { return db.observeYearEnd(yearId); },
        readFailed,
        [this, readFailed](YearEndStatus status) {
            // A large year's ledger is cut to its balances off the main thread.
            m_condensed.run(
                [delivered = std::make_shared<YearEndStatus>(std::move(status))]() mutable {
                    // The shared pointer lets the job be copied without copying a large ledger.
                    // The status is moved out of it, so the job can deliver it only once.
                    return YearEndChecklist::condensed(std::move(*delivered));
                },
                [this](YearEndStatus condensed) { setStatus(std::move(condensed)); },
                readFailed);
        });
    ObservationRunner::observe(
        this,
        [db] { return db.observeTemplates(); },
        m_error->sink(),
        [this](const std::vector<BookingTemplate>& templates) {
            // Only the offered templates are kept, so the pickers and the checks of a choice work
            // from the same list. A choice whose template has gone is not erased here, it just
            // stops counting.
            m_templates = YearEndChecklist::offeredTemplates(templates);
            rebuild();
        });
}

YearEndView::~YearEndView()
{
    // The tax step lives in whichever page was built last; it goes with that page.
    if (m_taxStep && !m_taxStep->parent())
        delete m_taxStep;
}

bool YearEndView::bankConfirmed() const
{
    // The tick lives in the shared screen memory under the year's id, so it outlasts this view
    // when the caller passes the same memory to the next one.
    return m_memory->bankConfirmedYears.contains(m_year.id);
}

void YearEndView::setStatus(YearEndStatus status)
{
    m_status = std::move(status);
    // A successful read replaces an earlier failure, so the refusal does not come back on a later
    // page.
    m_readError = nullptr;
    // Needs the new status in m_status, and comes before rebuild so that the page built below no
    // longer shows the write as running.
    if (m_shownWhen && m_shownWhen(*m_status))
        finishWrite();
    rebuild();
}

Day YearEndView::today() const
{
    return Day::today(m_database.clock());
}

bool YearEndView::isBusy() const
{
    // The tax step keeps its own busy state for its writes. Both count, so the cards do not start
    // a write while the tax step is working.
    return m_busy || m_taxStep->isBusy();
}

void YearEndView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // The notice and the closing button follow the day.
    rebuild();
}

void YearEndView::requestRebuild()
{
    // The page is built anew from a control's own signal: it must not delete that control while
    // the control is still in its handler.
    if (m_rebuildPending)
        return;
    // Several requests made before the event loop comes round end in one rebuild.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &YearEndView::rebuild, Qt::QueuedConnection);
}

void YearEndView::rebuild()
{
    // Cleared first, so a request made from here on is queued again. If rebuild was called
    // directly while one was queued, the queued one still runs and builds the page once more.
    m_rebuildPending = false;
    // Read before the page is replaced and set again at the end, so that ticking a box far down
    // does not throw the user back to the top.
    const int scroll = verticalScrollBar()->value();
    // Must happen before setWidget deletes the old page, which would take the step and all it
    // holds along.
    m_taxStep->setParent(nullptr);
    // The box and the pickers belong to the page that is about to go. buildSteps sets them again,
    // and on a closed year or a loading page they stay empty.
    m_bankBox = nullptr;
    m_pickers.clear();
    m_closedSummary = false;
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(page);
    // The column takes nearly all the width up to 820 and is centred beyond that. On a page 1200
    // wide, 1152 remain inside the margins, which leaves about 166 on each side.
    column->setMaximumWidth(820);
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    if (m_status) {
        auto* header = new QVBoxLayout;
        header->setSpacing(4);
        auto* heading = textLabel(qs("Bokslut " + m_year.title()), column);
        setTextStyle(heading, TextStyle::largeTitle, true);
        header->addWidget(heading);
        header->addWidget(secondary(qs(YearEndChecklist::headerLine(*m_status)), column));
        layout->addLayout(header);
        // Asked of the observed status, because m_year is the copy given at construction and does
        // not turn closed when the closing is done.
        if (m_status->year.status == FiscalYearStatus::closed)
            buildClosedSummary(layout);
        else
            buildSteps(layout);
    } else {
        auto* loading = new LoadingState(column);
        if (m_readError)
            loading->refuse(QStringLiteral("Bokslutet kan inte visas"), m_readError);
        layout->addWidget(loading, 1);
    }
    layout->addStretch(1);
    // The scroll area owns its page and deletes the previous one here, with the controls on it.
    // That is why signal handlers go through requestRebuild.
    setWidget(page);
    m_page = page;
    verticalScrollBar()->setValue(scroll);
}

void YearEndView::buildSteps(QVBoxLayout* layout)
{
    const YearEndStatus& status = *m_status;
    // Read once for the whole build, so the notice, the card texts and the closing button agree
    // even if midnight passes meanwhile.
    const Day now = today();
    const auto numbers = YearEndChecklist::StepNumbers::of(status.company.accountingMethod,
                                                           status.paysCorporateTax());

    // The last day still counts as inside the year. A year ending 31 December shows the notice on
    // that day and drops it on 1 January, when canClose also begins to allow the closing.
    if (!(m_year.end < now)) {
        auto* notice = new QWidget;
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = textLabel(notice);
        icon->setPixmap(symbolIcon("calendar").pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(secondary(qs("Räkenskapsåret är inte slut än. Stegen kan förberedas, men "
                                    "bokslutet görs efter "
                                    + m_year.end.description() + "."),
                                 notice),
                       1);
        layout->addWidget(notice);
    }

    const auto navigateButton = [this](const QString& text, SidebarItem item) {
        auto* button = new QPushButton(text);
        connect(button, &QPushButton::clicked, this, [this, item] {
            if (m_onNavigate)
                m_onNavigate(item);
        });
        return button;
    };
    // "Bokför avskrivningar", refused as "Kan inte bokföra avskrivningar".
    const auto writeButton = [this](const QString& text, std::function<void()> write) {
        auto* button = new QPushButton(text);
        button->setEnabled(!isBusy());
        connect(button, &QPushButton::clicked, this, [this, text, write = std::move(write)] {
            // Keeps what follows the first space: in "Bokför avskrivningar" the space is at 6, so
            // the text is cut from 7. Without a space indexOf gives -1, and the whole text is
            // kept.
            const QString refused = QStringLiteral("Kan inte bokföra ")
                                    + text.sliced(text.indexOf(QLatin1Char(' ')) + 1);
            // The button's text with the ellipsis added must equal the working text its card
            // passes to actions. If they differ, the card goes on showing its buttons while the
            // write runs.
            runWrite(text + QStringLiteral("…"), write, {}, refused);
        });
        return button;
    };
    // A card's buttons, or, while the write they started runs, what it is doing in their place.
    const auto actions = [this](const QString& working, const std::function<QWidget*()>& buttons) {
        // The buttons come from a function so that they are made only when they are shown.
        // Ready-made ones would be left without an owner while the loading state stands in their
        // place.
        return m_working == working ? new LoadingState(working) : buttons();
    };
    // The writes run in the background and may still be going when this page is gone, so they get
    // copies and do not read the view.
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;

    // Drafts.
    {
        // Counted as the voucher list shows them; one that list passes over is named apart.
        const bool done = status.draftCount == 0 && status.unreadableDrafts.empty();
        QString text = status.draftCount == 0
                           ? QString()
                           : QString::number(status.draftCount)
                                 + QStringLiteral(" utkast måste bokföras eller tas bort.");
        // Both problems can hold at once, and then the two sentences are joined with a space.
        if (!status.unreadableDrafts.empty())
            text += (text.isEmpty() ? QString() : QStringLiteral(" "))
                    + qs(status.unreadableDraftsText());
        layout->addWidget(
            new StepCard(numbers.drafts,
                         QStringLiteral("Bokför alla utkast"),
                         done,
                         secondary(done ? QStringLiteral("Inga utkast kvar.") : text),
                         done ? nullptr
                              : buttonRow({navigateButton(QStringLiteral("Visa verifikationer"),
                                                          SidebarItem::vouchers)})));
    }

    // Before the year's last day has passed, what is unpaid is told as of today, not of its end.
    const bool ended = m_year.end < now;
    if (numbers.receivables) {
        const bool booked = status.isBooked(YearEndAccrual::Kind::receivables);
        // Having nothing to book finishes the step just as a booking does. The texts below keep
        // the two apart.
        const bool done = booked || status.receivableLines.empty();
        QString text;
        if (booked)
            text = QStringLiteral("Bokförda som kundfordringar. De återförs automatiskt nästa år "
                                  "när året stängs.");
        else if (!status.receivableLines.empty() && ended)
            text = qs("Fakturor på " + YearEndChecklist::receivablesTotal(status).formatted()
                      + " var obetalda den " + m_year.end.description()
                      + ". Med kontantmetoden bokförs de nu som kundfordringar (1510) med intäkt "
                        "och moms.");
        else if (!status.receivableLines.empty())
            text = qs("Fakturor på " + YearEndChecklist::receivablesTotal(status).formatted()
                      + " är obetalda hittills. Med kontantmetoden bokförs det som är obetalt "
                        "vid årets slut som kundfordringar (1510) med intäkt och moms.");
        else if (ended)
            text = QStringLiteral("Alla kundfakturor var betalda vid årets slut.");
        else
            text = QStringLiteral("Alla kundfakturor är betalda hittills.");
        layout->addWidget(new StepCard(
            *numbers.receivables,
            QStringLiteral("Obetalda kundfakturor"),
            done,
            secondary(text),
            done ? nullptr : actions(QStringLiteral("Bokför kundfordringar…"), [&] {
                // actions calls this function before the statement ends, so it may capture by
                // reference. The write inside it runs later and copies its handle and id.
                return buttonRow(
                    {writeButton(QStringLiteral("Bokför kundfordringar"),
                                 [db, yearId] { (void)db.bookReceivablesAtYearEnd(yearId); })});
            })));
    }

    if (numbers.payables) {
        const bool booked = status.isBooked(YearEndAccrual::Kind::payables);
        const bool done = booked || status.unpaidBills.empty();
        QWidget* content = nullptr;
        if (booked) {
            content = secondary(QStringLiteral(
                "Bokförda som leverantörsskulder. De återförs automatiskt nästa år."));
        } else if (!status.unpaidBills.empty()) {
            content = new QWidget;
            auto* chooser = new QVBoxLayout(content);
            chooser->setContentsMargins(0, 0, 0, 0);
            chooser->setSpacing(6);
            chooser->addWidget(secondary(QStringLiteral("Välj hur varje faktura ska konteras. Den "
                                                        "bokförs som leverantörsskuld (2440)."),
                                         content));
            for (const SupplierBill& bill : status.unpaidBills) {
                auto* row = new QHBoxLayout;
                // A long supplier name gives way in the middle, so the amount stays in sight.
                auto* title = new ElidedLabel(
                    qs(bill.title() + ", " + bill.amount.formatted()), content, Qt::ElideMiddle);
                setSecondary(title);
                title->setMinimumWidth(80);
                row->addWidget(title, 1);
                auto* picker = new QComboBox(content);
                picker->setAccessibleName(QStringLiteral("Mall"));
                picker->setFixedWidth(260);
                // Item 0 carries no id and stands for no choice, which both the selection below
                // and the handler rely on.
                picker->addItem(QStringLiteral("Välj mall"));
                for (const BookingTemplate& offered : m_templates)
                    picker->addItem(qs(offered.name), qs(offered.id.text()));
                // A choice that is no longer offered counts as none.
                const std::optional<Uuid> chosen =
                    YearEndChecklist::chosenTemplate(m_billTemplates, bill.id, m_templates);
                // findData has a match to find, since chosenTemplate has just checked the id
                // against the templates that filled this list.
                picker->setCurrentIndex(chosen ? picker->findData(qs(chosen->text())) : 0);
                // The loop's bill belongs to a status that the next delivery replaces, so the
                // handler keeps its own copy of the id.
                const Uuid billId = bill.id;
                // activated comes only from the user's own choice, so selecting the item in code
                // does not write choices back.
                connect(picker, &QComboBox::activated, this, [this, picker, billId](int index) {
                    if (index <= 0) {
                        // Erased, not stored as an empty id, so that chosenTemplate finds nothing
                        // and the booking button is disabled again.
                        m_billTemplates.erase(billId);
                    } else if (const auto id =
                                   Uuid::parse(picker->itemData(index).toString().toStdString())) {
                        m_billTemplates[billId] = *id;
                    }
                    requestRebuild();
                });
                m_pickers[bill.id] = picker;
                row->addWidget(picker);
                chooser->addLayout(row);
            }
        } else {
            content = secondary(
                ended ? QStringLiteral("Inga obetalda leverantörsfakturor vid årets slut.")
                      : QStringLiteral("Inga obetalda leverantörsfakturor hittills."));
        }
        QWidget* action = nullptr;
        if (!done) {
            action = actions(QStringLiteral("Bokför leverantörsskulder…"), [&] {
                // The booking gets the choices as they are when the page is built. Each new choice
                // asks for a rebuild, which gives the button a new set.
                const std::map<Uuid, Uuid> choices =
                    YearEndChecklist::offeredChoices(m_billTemplates, m_templates);
                auto* book =
                    writeButton(QStringLiteral("Bokför leverantörsskulder"), [db, yearId, choices] {
                        (void)db.bookPayablesAtYearEnd(yearId, choices);
                    });
                // This may only narrow what writeButton decided. Setting the readiness alone would
                // enable the button again while another write is running.
                book->setEnabled(
                    book->isEnabled()
                    && YearEndChecklist::payablesReady(status, m_billTemplates, m_templates));
                return buttonRow({book});
            });
        }
        layout->addWidget(new StepCard(*numbers.payables,
                                       QStringLiteral("Obetalda leverantörsfakturor"),
                                       done,
                                       content,
                                       action));
    }

    // Depreciation.
    {
        // Zero means either that the depreciation is booked or that there is nothing to
        // depreciate. Only the text tells them apart, through the asset list.
        const Money pending = status.pendingDepreciation();
        const bool done = pending.isZero();
        QString text;
        if (!done)
            text = qs("Årets avskrivningar på inventarier: " + pending.formatted() + ".");
        else if (status.assets.empty())
            text = QStringLiteral("Inga inventarier i anläggningsregistret.");
        else
            text = QStringLiteral("Årets avskrivningar är bokförda.");
        // Unlike the other steps, this one keeps a button when it is done: the asset register
        // stays within reach.
        QWidget* action = actions(QStringLiteral("Bokför avskrivningar…"), [&] {
            std::vector<QPushButton*> buttons{
                navigateButton(QStringLiteral("Anläggningsregister"), SidebarItem::assets)};
            if (!done) {
                buttons.push_back(writeButton(QStringLiteral("Bokför avskrivningar"),
                                              [db, yearId] { (void)db.bookDepreciation(yearId); }));
            }
            return buttonRow(buttons);
        });
        layout->addWidget(new StepCard(
            numbers.depreciation, QStringLiteral("Avskrivningar"), done, secondary(text), action));
    }

    // VAT.
    {
        // The settlement is booked on the VAT screen, not here. The step turns done when an
        // observed status brings the balance to zero.
        const bool done = status.vatBalance.isZero();
        layout->addWidget(new StepCard(
            numbers.vat,
            QStringLiteral("Momsredovisning"),
            done,
            secondary(done ? QStringLiteral("Momskontona är avräknade.")
                           : qs("Momskontona har " + status.vatBalance.formatted()
                                + " kvar vid årets slut. Bokför momsavräkningen för årets sista "
                                  "period (efter kundfordringarna ovan).")),
            done ? nullptr
                 : buttonRow({navigateButton(QStringLiteral("Gå till Moms"), SidebarItem::vat)})));
    }

    // Bank and cash.
    {
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        for (const AccountBalance& balance : status.ledger.balances()) {
            // Both ends belong to the range, so 1900 and 1999 are shown.
            if (balance.account.number < 1900 || balance.account.number > 1999)
                continue;
            // The balance at the year's end is the opening balance plus the change: 10 000 and -2
            // 500 show as 7 500. This still works on the condensed ledger, which keeps each
            // account's change.
            auto* line = secondary(
                qs(balance.account.title() + ": " + (balance.opening + balance.change).formatted()),
                content);
            line->setFont(amountFont(line->font()));
            lines->addWidget(line);
        }
        m_bankBox = new QCheckBox(
            qs("Saldona stämmer med kontoutdrag och kassa per " + m_year.end.description()),
            content);
        // Set before the signal is connected. The other way round, restoring a tick would ask for
        // a rebuild, which would restore the tick again, without end.
        m_bankBox->setChecked(bankConfirmed());
        connect(m_bankBox, &QCheckBox::toggled, this, [this](bool on) {
            if (on)
                m_memory->bankConfirmedYears.insert(m_year.id);
            else
                m_memory->bankConfirmedYears.erase(m_year.id);
            // The card's marker and the closing button both depend on the tick, and neither looks
            // at the box itself.
            requestRebuild();
        });
        lines->addWidget(m_bankBox);
        layout->addWidget(new StepCard(numbers.bank,
                                       QStringLiteral("Stäm av bank och kassa"),
                                       bankConfirmed(),
                                       content,
                                       nullptr));
    }

    // A company without corporate tax has no such card. The step then stays without a parent,
    // which is the case the destructor takes care of.
    if (numbers.tax) {
        m_taxStep->setStatus(status, *numbers.tax);
        layout->addWidget(m_taxStep);
        // Detaching the step in rebuild also hid it, and a widget moved to a new parent has to be
        // shown again.
        m_taxStep->show();
    }

    // Closing.
    {
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* result = textLabel(qs("Årets resultat: " + status.result.formatted()), content);
        QFont bold = result->font();
        bold.setBold(true);
        result->setFont(bold);
        lines->addWidget(result);
        lines->addWidget(secondary(qs(YearEndChecklist::closingText(status)), content));
        QWidget* action = actions(closingText(), [&] {
            auto* close = new QPushButton(QStringLiteral("Stäng räkenskapsåret…"));
            // This checks the conditions as of this build. A new status, a tick or a change of
            // busy state leads to a new page and so to a new check.
            close->setEnabled(!isBusy()
                              && YearEndChecklist::canClose(status, bankConfirmed(), now));
            connect(close, &QPushButton::clicked, this, &YearEndView::confirmClose);
            return buttonRow({close});
        });
        // This card is never marked done, because a closed year gets the summary in place of the
        // steps.
        layout->addWidget(new StepCard(
            numbers.closing, QStringLiteral("Stäng räkenskapsåret"), false, content, action));
    }
}

void YearEndView::buildClosedSummary(QVBoxLayout* layout)
{
    m_closedSummary = true;
    const YearEndStatus& status = *m_status;
    auto* summary = new QVBoxLayout;
    summary->setSpacing(10);
    auto* lockRow = new QHBoxLayout;
    auto* icon = textLabel();
    icon->setPixmap(symbolIcon("lock.fill").pixmap(20, 20));
    lockRow->addWidget(icon);
    auto* locked = textLabel(QStringLiteral("Räkenskapsåret är stängt."));
    setTextStyle(locked, TextStyle::title2);
    lockRow->addWidget(locked);
    lockRow->addStretch(1);
    summary->addLayout(lockRow);
    summary->addWidget(secondary(QStringLiteral("Ingående balanser för nästa år är skapade och "
                                                "bokslutsposterna för obetalda fakturor har "
                                                "återförts där.")));
    if (status.paysCorporateTax()) {
        summary->addWidget(secondary(QStringLiteral(
            "Årsredovisningen (K2) görs utanför Varnolt, till exempel av en "
            "redovisningskonsult med SIE-filen. Den fastställs på årsstämman och ska "
            "vara hos Bolagsverket senast sju månader efter räkenskapsårets slut.")));
    }
    auto* buttons = new QHBoxLayout;
    const TaxForm form = rules(status.company.legalForm).taxForm();
    auto* taxForm = new QPushButton(qs(std::string(varnolt::title(form))));
    connect(taxForm, &QPushButton::clicked, this, [this] {
        if (m_onNavigate)
            m_onNavigate(SidebarItem::taxForm);
    });
    auto* archive = new QPushButton(QStringLiteral("Skapa årsarkiv"));
    connect(archive, &QPushButton::clicked, this, [this] {
        if (m_onNavigate)
            m_onNavigate(SidebarItem::archive);
    });
    buttons->addWidget(taxForm);
    buttons->addWidget(archive);
    buttons->addStretch(1);
    summary->addLayout(buttons);
    // Adding the finished layout to the column's layout gives the labels and buttons made above
    // their parent.
    layout->addLayout(summary);
}

void YearEndView::confirmClose()
{
    // The question names what the closing replaces, so that is read first, as the closing reads it.
    if (isBusy() || m_readingReplaced || m_confirmation)
        return;
    // Reading is not a write and leaves m_busy alone, so this flag stops a second click from
    // asking twice before the question is up.
    m_readingReplaced = true;
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    m_background.run([db, yearId] { return db.openingBalancesReplacedByClosing(yearId); },
                     [this](const std::vector<OpeningBalanceChange>& replaced) {
                         m_readingReplaced = false;
                         askToClose(replaced);
                     },
                     [this](std::exception_ptr error) {
                         // Cleared here as well as on success. Otherwise one failed read would
                         // make the closing button do nothing from then on.
                         m_readingReplaced = false;
                         m_error->setError(error, QStringLiteral("Kan inte stänga räkenskapsåret"));
                     });
}

void YearEndView::askToClose(const std::vector<OpeningBalanceChange>& replaced)
{
    const QString question = qs("Stäng räkenskapsåret " + m_year.title() + "?");
    // Chosen as in the closing card's text: the title of the existing next year, or else the one
    // worked out from this year.
    const std::string nextTitle =
        m_status && m_status->nextYear ? m_status->nextYear->title() : m_year.next().title();
    MessageBox* box = messageBox(this,
                                 MessageBox::Warning,
                                 question,
                                 question,
                                 closingQuestion(nextTitle, replaced),
                                 Confirmation::destructive);
    QAbstractButton* close =
        box->addButton(QStringLiteral("Stäng räkenskapsåret"), MessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Avbryt"), MessageBox::RejectRole);
    const AppDatabase db = m_database;
    const Uuid yearId = m_year.id;
    connect(box, &MessageBox::buttonClicked, this, [this, close, db, yearId](QAbstractButton* b) {
        // The signal comes for either button, and only the destructive one starts the closing. The
        // other answer leaves the year as it was.
        if (b == close)
            // Done once the observed year reads closed, not when the write returns: the summary
            // follows without showing the open year's steps again in between.
            runWrite(
                closingText(),
                [db, yearId] { (void)db.closeFiscalYear(yearId); },
                [](const YearEndStatus& status) {
                    return status.year.status == FiscalYearStatus::closed;
                },
                QStringLiteral("Kan inte stänga räkenskapsåret"));
    });
    // confirmClose tests this pointer, so no second question opens on top of this one.
    m_confirmation = box;
    box->open();
}

// Runs one write in the background and keeps the page marked as working until it is over. Without
// shownWhen that is when the write returns. With it, the work goes on until an observed status
// satisfies the test. An error ends the work at once in both cases and is shown under the refused
// title if there is one.
void YearEndView::runWrite(const QString& working,
                           std::function<void()> write,
                           std::function<bool(const YearEndStatus&)> shownWhen,
                           const QString& refused)
{
    // The buttons stay enabled until the queued rebuild replaces them, so a second click can
    // arrive here while the first write is already running.
    if (isBusy())
        return;
    m_busy = true;
    m_working = working;
    // Queued, as the call usually comes from a click on a button that the rebuild deletes.
    requestRebuild();
    m_background.write(std::move(write),
                       [this, shownWhen = std::move(shownWhen), refused](std::exception_ptr error) {
                           // The status and the write's return may come in either order. If a
                           // status that passes the test is already here, the work ends now. If
                           // not, setStatus takes over the test for the deliveries that follow.
                           if (!error && shownWhen && !(m_status && shownWhen(*m_status))) {
                               // Still working until the observed status shows the write.
                               m_shownWhen = shownWhen;
                               return;
                           }
                           // Comes before rebuild, which reads m_busy and m_working to choose
                           // between buttons and a loading state.
                           finishWrite();
                           rebuild();
                           if (error && !refused.isEmpty())
                               m_error->setError(error, refused);
                           else if (error)
                               m_error->setError(error);
                       });
}

void YearEndView::finishWrite()
{
    m_busy = false;
    m_working.clear();
    // The three are reset together. A test left behind could let a later status end the next
    // write's working state too early.
    m_shownWhen = nullptr;
}

QList<StepCard*> YearEndView::cards() const
{
    // Searched anew on each call, since the cards last only until the next rebuild. Before the
    // first page the list is empty.
    return m_page ? m_page->findChildren<StepCard*>() : QList<StepCard*>{};
}

QPushButton* YearEndView::button(const QString& text) const
{
    if (!m_page)
        return nullptr;
    for (QPushButton* candidate : m_page->findChildren<QPushButton*>()) {
        // Matches the full text and returns the first hit. isHidden looks only at the button's own
        // flag, so a button is found even when the view is not on screen.
        if (candidate->text() == text && !candidate->isHidden())
            return candidate;
    }
    return nullptr;
}

QStringList YearEndView::texts() const
{
    QStringList result;
    if (!m_page)
        return result;
    // Only labels are collected. The captions of buttons and check boxes are not among the texts.
    for (QLabel* label : m_page->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !label->isHidden())
            result << label->text();
    }
    return result;
}

QComboBox* YearEndView::templatePicker(const Uuid& billId) const
{
    // Null when the current page has no picker for the bill, for instance once the payables are
    // booked. A returned picker lasts only until the next rebuild.
    const auto found = m_pickers.find(billId);
    return found == m_pickers.end() ? nullptr : found->second;
}

} // namespace varnolt
