/*
 * Turns what is typed, picked, imported or read from a receipt into one voucher, and reports
 * refusals through a stored error rather than a dialog. Edits, templates and receipt suggestions
 * all write to the same lines, text and date; finishedDetail() later reduces these to signed
 * amounts, and detailToSave() and save() pass the result on. Templates come in through the panel's
 * callback, so setting an amount or a template on the panel can rewrite the lines. Receipt
 * readings run by ticket: receiptReadingToStart() issues one, receiptRead() accepts the latest,
 * and useReceipt() applies the suggestion.
 */
#include "features/Vouchers/VoucherEditorModel.h"

#include <algorithm>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/books/Posting.h"
#include "core/foundation/Text.h"
#include "ui/TextBound.h"

namespace varnolt {

namespace {

Money orZero(const std::optional<Money>& amount)
{
    return amount.value_or(Money::zero);
}

// Both ends are included. Account 2641, which useReceipt() uses for its VAT line, lies inside, so
// such a line can raise vatNotice().
bool isVatAccount(std::int64_t account)
{
    return account >= 2610 && account <= 2649;
}

// The VAT contained in a gross amount at `rate` basis points, half away from zero, computed in
// parts as the receipt rules do, so no total overflows.
Money vatIncluded(Money gross, std::int64_t rate)
{
    // A gross amount is net plus VAT, so it holds 10000 + rate parts, of which rate are VAT. At
    // 2500, 12500 öre gives 12500 / 12500 * 2500 = 2500 öre.
    const std::int64_t divisor = 10000 + rate;
    if (rate <= 0 || gross.isZero())
        return Money::zero;
    const bool negative = gross < Money::zero;
    // The magnitude of the most negative amount does not fit; one öre less changes nothing
    // that matters at that size.
    const std::int64_t ore =
        negative ? -(gross.ore == INT64_MIN ? gross.ore + 1 : gross.ore) : gross.ore;
    // The remainder is below the divisor, so multiplying it by the rate stays small, while whole
    // divisors are counted separately on the next line. Multiplying the full amount by the rate
    // first could overflow for large totals.
    const std::int64_t part = (ore % divisor) * rate;
    std::int64_t vat = ore / divisor * rate + part / divisor;
    // Rounds up when the remainder is at least half the divisor. For 99 öre at 2500, part is
    // 247500, which gives 19 and leaves 10000; twice that exceeds 12500, so the VAT becomes 20.
    // The sign was set aside earlier, so -99 gives -20.
    if (2 * (part % divisor) >= divisor)
        ++vat;
    return Money{negative ? -vat : vat};
}

// "KAFÉ NORD" becomes "Kafé Nord"; a name in mixed case stays as it is.
std::string receiptCounterparty(const std::string& merchant)
{
    // A name equal to its own uppercase form is taken as all capitals; one lowercase letter that
    // has a capital is enough to keep the spelling as given.
    if (merchant != text::uppercased(merchant))
        return merchant;
    icu::UnicodeString name = text::fromUtf8(merchant);
    // A null iterator makes ICU use its standard title-case word breaks; the locale selects
    // Swedish casing rules.
    name.toTitle(nullptr, icu::Locale("sv", "SE"));
    return text::toUtf8(name);
}

} // namespace

// Positive is debit and negative is credit, the same sign convention as VoucherLine::amount, so
// the result can be stored directly. The subtraction can throw ArithmeticError, which callers have
// to expect.
Money EditableLine::net() const
{
    return orZero(debit) - orZero(credit);
}

void checkAttachmentIsFree(const AppDatabase& database,
                           const Attachment& attachment,
                           const std::optional<Uuid>& own)
{
    // The stored row, not the copy in hand: it may have been linked since.
    const auto stored = database.attachment(attachment.id);
    // A stored row without a voucher means the document is free, even if the copy in hand still
    // names one. The copy's owner counts just when no row is found.
    const auto owner = stored ? stored->voucherId : attachment.voucherId;
    // Without an `own` voucher, as for a new one, any owner leads to a refusal below.
    if (!owner || owner == own)
        return;
    // An owner that cannot be found is reported in the same way as an unposted one, without a
    // reference or file name.
    const auto voucher = database.observeVoucher(*owner).current();
    if (!voucher || !voucher->voucher.isPosted())
        throw EditorError(EditorError::AttachmentOfOtherVoucher{false});
    throw EditorError(EditorError::AttachmentOfOtherVoucher{
        true,
        voucher->voucher.reference().value_or(""),
        stored ? stored->originalFilename : attachment.originalFilename});
}

// The panel's callback holds this object's address, so the model must stay where it was built; a
// copied panel would write to the old model. The callback also touches members constructed after
// the panel, so it must not run before the constructor body.
VoucherEditorModel::VoucherEditorModel(Input input, AppDatabase database)
    : m_database(std::move(database))
    , m_legalForm(input.legalForm)
    , m_year(input.year)
    , m_accounts(std::move(input.accounts))
    , m_allowsDraft(input.allowsDraft)
    , m_panel(input.legalForm,
              [this](const BookingTemplate& bookingTemplate,
                     Money amount,
                     std::optional<std::int64_t> paymentAccount) {
                  applyTemplate(bookingTemplate, amount, paymentAccount);
              })
{
    if (input.original) {
        const VoucherDetail& detail = *input.original;
        m_original = detail.voucher;
        m_date = detail.voucher.date;
        m_series = detail.voucher.series;
        m_text = detail.voucher.text;
        m_counterparty = detail.voucher.counterparty;
        for (const VoucherLine& stored : detail.lines) {
            EditableLine editable = EditableLine::blank();
            editable.account = stored.account;
            editable.note = stored.note;
            // The stored signed amount is split into the two columns: -500 becomes a credit of
            // 500, and zero leaves both empty.
            if (stored.amount > Money::zero)
                editable.debit = stored.amount;
            else if (stored.amount < Money::zero)
                editable.credit = -stored.amount;
            m_lines.push_back(std::move(editable));
        }
        m_attachments = detail.attachments;
    } else {
        const Day today = Day::today(m_database.clock());
        // A new voucher must start inside its year: when today lies outside, the year's last day
        // is used.
        m_date = m_year.contains(today) ? today : m_year.end;
        m_attachments = std::move(input.attachments);
    }
    if (m_lines.empty()) {
        m_lines.push_back(EditableLine::blank());
        m_lines.push_back(EditableLine::blank());
    }
    if (!m_attachments.empty())
        m_previewedAttachmentId = m_attachments.front().id;
    // No template is chosen yet, so setting the amount applies nothing.
    m_panel.setAmount(input.templateAmountValue);
    // Taken last, so that prefilled lines, documents and the default date belong to the starting
    // point and hasChanges() is false on a fresh editor.
    m_opened = typed();
}

// Line ids are left out, so deleting a line and typing the same one again in its place counts as
// no change. The order of lines and attachments does count.
VoucherEditorModel::Typed VoucherEditorModel::typed() const
{
    Typed form{m_date, m_series, m_text, m_counterparty, {}, {}};
    for (const EditableLine& l : m_lines) {
        if (l.account || l.debit || l.credit || !l.note.empty())
            form.lines.push_back({l.account, l.debit, l.credit, l.note});
    }
    for (const Attachment& attachment : m_attachments)
        form.attachments.push_back(attachment.id);
    return form;
}

bool VoucherEditorModel::hasChanges() const
{
    return typed() != m_opened;
}

// The pointer leads into m_lines and is valid until lines are added, removed or replaced. Null for
// an unknown id, which makes the setters do nothing.
EditableLine* VoucherEditorModel::line(const Uuid& id)
{
    const auto found =
        std::find_if(m_lines.begin(), m_lines.end(), [&](const auto& l) { return l.id == id; });
    return found == m_lines.end() ? nullptr : &*found;
}

void VoucherEditorModel::setAccount(const Uuid& id, std::optional<std::int64_t> account)
{
    if (auto* edited = line(id))
        edited->account = account;
}

void VoucherEditorModel::setDebit(const Uuid& id, std::optional<Money> debit)
{
    if (auto* edited = line(id)) {
        edited->debit = debit;
        // An entered zero counts as present too and clears the credit. This keeps the two columns
        // from both holding an amount.
        if (debit)
            edited->credit.reset();
    }
}

void VoucherEditorModel::setCredit(const Uuid& id, std::optional<Money> credit)
{
    if (auto* edited = line(id)) {
        edited->credit = credit;
        if (credit)
            edited->debit.reset();
    }
}

void VoucherEditorModel::setNote(const Uuid& id, std::string note)
{
    if (auto* edited = line(id))
        edited->note = std::move(note);
}

void VoucherEditorModel::addLine()
{
    EditableLine added = EditableLine::blank();
    try {
        // Computed before the new line joins, so it is what the existing lines lack. With 125 in
        // debit and 100 in credit, the difference is 25 and the new line gets a credit of 25,
        // which balances the voucher.
        const Money open = difference();
        if (open > Money::zero)
            added.credit = open;
        else if (open < Money::zero)
            added.debit = -open;
    } catch (const ArithmeticError&) {
        // Totals beyond the amount range: the new line stays blank.
    }
    m_lines.push_back(std::move(added));
}

// Does not consult canRemoveLines(), so the minimum number of rows is not enforced here. An
// unknown id removes nothing.
void VoucherEditorModel::removeLine(const Uuid& id)
{
    std::erase_if(m_lines, [&](const EditableLine& l) { return l.id == id; });
}

VoucherEditorModel::AccountLabel VoucherEditorModel::accountLabel(const EditableLine& l) const
{
    if (!l.account) {
        bool hasAmount = false;
        try {
            hasAmount = !l.net().isZero();
        } catch (const ArithmeticError&) {
            // A net amount out of range is certainly not zero, so the line still asks for an
            // account.
            hasAmount = true;
        }
        return hasAmount ? AccountLabel{"Välj konto", true, false} : AccountLabel{{}, false, false};
    }
    for (const Account& account : m_accounts) {
        if (account.number == *l.account)
            return {account.name, false, true};
    }
    // The number is set but not in the account list; this is shown as a plain label, not as a
    // warning.
    return {"Okänt konto", false, true};
}

// Zero when debits and credits agree, positive when debits are larger. Throws ArithmeticError when
// the sum leaves the amount range; addLine() and isBalanced() catch it.
Money VoucherEditorModel::difference() const
{
    Money total = Money::zero;
    for (const EditableLine& l : m_lines)
        total += l.net();
    return total;
}

bool VoucherEditorModel::isBalanced() const
{
    try {
        if (!difference().isZero())
            return false;
        // A sum of zero is not enough: a form with no amounts also sums to zero and must not count
        // as balanced.
        return std::any_of(
            m_lines.begin(), m_lines.end(), [](const auto& l) { return !l.net().isZero(); });
    } catch (const ArithmeticError&) {
        return false;
    }
}

Money VoucherEditorModel::debitTotal() const
{
    Money total = Money::zero;
    for (const EditableLine& l : m_lines)
        total += orZero(l.debit);
    return total;
}

Money VoucherEditorModel::creditTotal() const
{
    Money total = Money::zero;
    for (const EditableLine& l : m_lines)
        total += orZero(l.credit);
    return total;
}

bool VoucherEditorModel::touchesVat() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const EditableLine& l) {
        return l.account && isVatAccount(*l.account);
    });
}

std::optional<std::string> VoucherEditorModel::vatNotice() const
{
    if (!touchesVat())
        return std::nullopt;
    // The first filed period holding the voucher's date decides. The notice is information and
    // blocks nothing here; it is computed anew on each call, so it follows changes to the date and
    // the lines.
    for (const VatReturn& filed : m_filedVatReturns) {
        if (filed.interval().contains(m_date)) {
            return "Momsperioden " + filed.start.description() + " – " + filed.end.description()
                   + " är redan deklarerad. Bokför du moms här behöver deklarationen rättas.";
        }
    }
    return std::nullopt;
}

// The filtered list serves the panel, matchingTemplate() and the text check in applyTemplate(), so
// an inactive template is not found by any of them.
void VoucherEditorModel::setTemplates(const std::vector<BookingTemplate>& templates)
{
    m_templates.clear();
    std::copy_if(templates.begin(),
                 templates.end(),
                 std::back_inserter(m_templates),
                 [](const BookingTemplate& t) { return t.isActive; });
    m_panel.setTemplates(m_templates);
}

void VoucherEditorModel::applyTemplate(const BookingTemplate& bookingTemplate,
                                       Money amount,
                                       std::optional<std::int64_t> paymentAccount)
{
    std::vector<std::pair<std::int64_t, Money>> pairs;
    try {
        // Runs before anything is changed, so a refused amount leaves lines, text and undo state
        // as they were.
        pairs = bookingTemplate.apply(amount, paymentAccount);
    } catch (const ArithmeticError&) {
        // An amount the template cannot take: the lines stay, the alert says why.
        m_error = std::current_exception();
        return;
    }
    std::vector<EditableLine> made;
    for (const auto& [account, share] : pairs) {
        EditableLine l = EditableLine::blank();
        l.account = account;
        // Shares are signed like stored amounts, positive for debit. A zero share lands in the
        // credit column as zero.
        if (share > Money::zero)
            l.debit = share;
        else
            l.credit = -share;
        made.push_back(std::move(l));
    }
    if (made.size() < 2)
        made.push_back(EditableLine::blank());
    // Lines the user wrote are kept for undoing; the lines of an earlier template are not his.
    const auto sameContent = [](const std::vector<EditableLine>& a,
                                const std::vector<EditableLine>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.account == y.account && x.debit == y.debit && x.credit == y.credit
                   && x.note == y.note;
        });
    };
    const bool written = std::any_of(m_lines.begin(), m_lines.end(), [](const EditableLine& l) {
        return l.account || l.debit || l.credit || !l.note.empty();
    });
    // Chosen one after another, templates A and B leave the user's own lines as the undo state,
    // since A's untouched lines match m_templateLines. If A's lines were edited first, the edited
    // ones become the undo state. This must run before the lines and the text are overwritten
    // below.
    if (written && !sameContent(m_lines, m_templateLines))
        m_replaced = Replaced{m_lines, m_text};
    // Copied before the move on the next line, which empties `made`.
    m_templateLines = made;
    m_lines = std::move(made);

    // A text equal to an offered template's name is treated as the template's, so switching
    // templates renames the voucher. Any other text that is not empty stays.
    const bool textFromTemplate =
        std::any_of(m_templates.begin(), m_templates.end(), [&](const BookingTemplate& t) {
            return t.name == m_text;
        });
    if (m_text.empty() || textFromTemplate)
        m_text = bookingTemplate.name;
}

void VoucherEditorModel::undoTemplate()
{
    if (!m_replaced)
        return;
    m_lines = std::move(m_replaced->lines);
    m_text = std::move(m_replaced->text);
    m_replaced.reset();
    // The restored lines are the user's, so they must not match an earlier template; otherwise the
    // next template would replace them without keeping them for undo.
    m_templateLines.clear();
    m_panel.setTemplateId(std::nullopt);
}

std::optional<Attachment> VoucherEditorModel::previewed() const
{
    if (m_attachments.empty())
        return std::nullopt;
    if (m_previewedAttachmentId) {
        for (const Attachment& attachment : m_attachments) {
            if (attachment.id == *m_previewedAttachmentId)
                return attachment;
        }
    }
    // The chosen id may be absent or name a document removed since; the first one is shown
    // instead. removeAttachment() relies on this, as it leaves the chosen id alone.
    return m_attachments.front();
}

void VoucherEditorModel::removeAttachment(const Uuid& id)
{
    std::erase_if(m_attachments, [&](const Attachment& a) { return a.id == id; });
}

void VoucherEditorModel::attachImported(const std::vector<Attachment>& imported)
{
    const std::optional<Uuid> own = m_original ? std::optional<Uuid>(m_original->id) : std::nullopt;
    std::optional<Uuid> last;
    for (const Attachment& attachment : imported) {
        const bool listed = std::any_of(m_attachments.begin(),
                                        m_attachments.end(),
                                        [&](const Attachment& a) { return a.id == attachment.id; });
        if (!listed) {
            try {
                checkAttachmentIsFree(m_database, attachment, own);
            } catch (...) {
                m_error = std::current_exception();
                // One refused document does not stop the others. When several are refused, the
                // error of the last one remains.
                continue;
            }
            m_attachments.push_back(attachment);
        }
        // Also reached for a document already listed, so importing it again brings it into view
        // without adding it twice.
        last = attachment.id;
    }
    if (last)
        m_previewedAttachmentId = last;
}

std::vector<Attachment> VoucherEditorModel::inboxOffers() const
{
    std::vector<Attachment> offers;
    for (const Attachment& candidate : m_inbox) {
        const bool listed = std::any_of(m_attachments.begin(),
                                        m_attachments.end(),
                                        [&](const Attachment& a) { return a.id == candidate.id; });
        if (!listed)
            offers.push_back(candidate);
    }
    return offers;
}

// Expects a document that is not listed yet, such as one from inboxOffers(): neither duplicates
// nor ownership are checked here.
void VoucherEditorModel::addFromInbox(const Attachment& attachment)
{
    m_attachments.push_back(attachment);
    m_previewedAttachmentId = attachment.id;
}

void VoucherEditorModel::setYears(std::vector<FiscalYear> years)
{
    m_years = std::move(years);
    // The current year is kept while it holds the date, whatever its status. If no open year holds
    // the date, the voucher also stays in its present year.
    if (m_year.contains(m_date))
        return;
    for (const FiscalYear& candidate : m_years) {
        if (candidate.contains(m_date) && candidate.status == FiscalYearStatus::open) {
            m_year = candidate;
            return;
        }
    }
}

std::optional<VoucherEditorModel::ReceiptReading> VoucherEditorModel::receiptReadingToStart()
{
    const auto shown = previewed();
    const std::optional<Uuid> key = shown ? std::optional<Uuid>(shown->id) : std::nullopt;
    // The outer optional tells "never decided" from "decided for no document", so the first call
    // gets past this check even without attachments.
    if (m_readFor && *m_readFor == key)
        return std::nullopt;
    // Recorded before the account check below, so a document passed over because a line had an
    // account is not taken up again when that account is cleared; the preview has to change first.
    m_readFor = key;
    // Any change supersedes the reading under way.
    ++m_readingTicket;
    if (!shown)
        return std::nullopt;
    if (std::any_of(m_lines.begin(), m_lines.end(), [](const EditableLine& l) {
            return l.account.has_value();
        }))
        return std::nullopt;
    return ReceiptReading{m_readingTicket, *shown};
}

void VoucherEditorModel::receiptRead(std::uint64_t ticket,
                                     std::optional<ReceiptSuggestion> suggestion)
{
    // Tickets start at 1, since the counter is raised before use. If reading 1 is still under way
    // when the preview changes, the counter becomes 2 and the result of 1 is dropped here.
    if (ticket != m_readingTicket)
        return;
    m_receipt = std::move(suggestion);
}

// List order decides between several matches. The rate must be equal, not merely close, and an
// unknown rate is searched as zero.
std::optional<BookingTemplate>
VoucherEditorModel::matchingTemplate(std::int64_t account, std::optional<VatRate> rate) const
{
    const VatRate wanted = rate.value_or(VatRate::zero);
    for (const BookingTemplate& candidate : m_templates) {
        if (candidate.category != TemplateCategory::purchase || !candidate.hasPaymentLine()
            || candidate.addsVatOnTop() || candidate.vatRate != wanted)
            continue;
        const bool debitsAccount =
            std::any_of(candidate.lines.begin(), candidate.lines.end(), [&](const TemplateLine& l) {
                return l.account == account && l.side == TemplateLine::Side::debit
                       && (l.part == TemplateLine::Part::amount
                           || l.part == TemplateLine::Part::amountExcludingVat);
            });
        if (debitsAccount)
            return candidate;
    }
    return std::nullopt;
}

// The order of steps matters: the counterparty feeds both the text and the account lookup, and the
// amount must be on the panel before a template is chosen, so that the template is applied to the
// receipt's total.
void VoucherEditorModel::useReceipt(const ReceiptSuggestion& suggestion)
{
    m_receiptNotice.reset();

    if (const auto& d = suggestion.date) {
        if (m_year.contains(*d)) {
            m_date = *d;
        } else {
            // Just an open year may take the voucher over. Otherwise date and year stay, and the
            // notice tells a closed year from one that is not in the list.
            const auto open = std::find_if(m_years.begin(), m_years.end(), [&](const auto& y) {
                return y.contains(*d) && y.status == FiscalYearStatus::open;
            });
            if (open != m_years.end()) {
                m_year = *open;
                m_date = *d;
            } else if (std::any_of(m_years.begin(), m_years.end(), [&](const auto& y) {
                           return y.contains(*d);
                       })) {
                m_receiptNotice = "Kvittot är daterat " + d->description()
                                  + ", i ett stängt räkenskapsår. Rättelser görs i ett öppet år.";
            } else {
                m_receiptNotice = "Kvittot är daterat " + d->description() + ", men räkenskapsåret "
                                  + std::to_string(d->year())
                                  + " finns inte i Varnolt. Lägg till det under Inställningar → "
                                    "Räkenskapsår om kvittot ska bokföras där.";
            }
        }
    }

    // What the user has entered wins over the receipt. For "KAFÉ NORD" in an empty form, the
    // counterparty becomes "Kafé Nord" and the text "Inköp Kafé Nord".
    if (suggestion.merchant && m_counterparty.empty())
        m_counterparty = receiptCounterparty(*suggestion.merchant);
    if (m_text.empty() && !m_counterparty.empty())
        m_text = "Inköp " + m_counterparty;

    // The panel applies its template on these changes; an amount it cannot take goes to the alert.
    try {
        if (suggestion.total)
            m_panel.setAmount(*suggestion.total);
    } catch (const ArithmeticError&) {
        m_error = std::current_exception();
    }

    std::optional<std::int64_t> account;
    try {
        account = m_database.lastUsedAccount(m_counterparty, true);
    } catch (...) {
        // A failed read counts as none.
    }

    // Without a last-used account no template is looked for, and the lines are built by hand
    // below.
    const auto matching = account ? matchingTemplate(*account, suggestion.vatRate) : std::nullopt;
    if (matching) {
        try {
            m_panel.setTemplateId(matching->id);
        } catch (const ArithmeticError&) {
            m_error = std::current_exception();
        }
    } else if (suggestion.total) {
        // Lines with an account or an amount are left alone, including those a template chosen
        // earlier has just made from the new total. An amount out of range counts as filled in.
        const bool blank = std::all_of(m_lines.begin(), m_lines.end(), [](const EditableLine& l) {
            if (l.account)
                return false;
            try {
                return l.net().isZero();
            } catch (const ArithmeticError&) {
                return false;
            }
        });
        if (blank) {
            const Money total = *suggestion.total;
            Money vat = Money::zero;
            // The VAT printed on the receipt goes before one computed from the rate. With neither,
            // VAT is zero and gets no line of its own.
            if (suggestion.vat)
                vat = *suggestion.vat;
            else if (suggestion.vatRate)
                vat = vatIncluded(total, suggestion.vatRate->basisPoints);
            std::vector<EditableLine> made;
            try {
                EditableLine cost = EditableLine::blank();
                // May be absent. The line then asks for an account, and finishedDetail() refuses
                // the voucher until one is picked.
                cost.account = account;
                cost.debit = total - vat;
                made.push_back(std::move(cost));
            } catch (const ArithmeticError&) {
                // A VAT amount that does not fit beside the total: the lines stay.
                made.clear();
            }
            if (!made.empty()) {
                if (!vat.isZero()) {
                    EditableLine vatLine = EditableLine::blank();
                    vatLine.account = 2641;
                    vatLine.debit = vat;
                    made.push_back(std::move(vatLine));
                }
                // The credit equals cost plus VAT, so the lines balance. A total of 125 kr at 2500
                // basis points gives 100 in debit on the cost account, 25 in debit on 2641 and 125
                // in credit on 1930.
                EditableLine payment = EditableLine::blank();
                payment.account = 1930;
                payment.credit = total;
                made.push_back(std::move(payment));
                m_lines = std::move(made);
            }
        }
    }

    // Must come last: `suggestion` may refer to the very object receipt() returns, and this
    // destroys it.
    m_receipt.reset();
}

VoucherDetail VoucherEditorModel::finishedDetail() const
{
    VoucherDetail detail;
    Voucher& voucher = detail.voucher;
    // An existing voucher keeps its id and creation time. A new one gets a fresh id on each call,
    // so two calls do not describe the same voucher.
    voucher.id = m_original ? m_original->id : Uuid::random();
    voucher.fiscalYearId = m_year.id;
    voucher.series = m_series;
    voucher.date = m_date;
    voucher.text = text::trimmedSpacesAndTabs(m_text);
    voucher.counterparty = text::trimmedSpacesAndTabs(m_counterparty);
    // Draft even when the voucher is to be posted; the wish to post travels separately, as the
    // `post` argument of OnSave.
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = m_original ? m_original->createdAt : m_database.clock().now();
    if (!fitsTextBound(voucher.text))
        throw EditorError(EditorError::TooLongText{"Texten"});
    if (!fitsTextBound(voucher.counterparty))
        throw EditorError(EditorError::TooLongText{"Motparten"});
    for (const EditableLine& l : m_lines)
        if (!fitsTextBound(l.note))
            throw EditorError(EditorError::TooLongText{"Noteringen"});

    // Pointers into m_lines, which does not change during this const method. Lines without
    // account, net amount and note are dropped; a line with just a note is kept and then refused
    // for its missing account.
    std::vector<const EditableLine*> kept;
    for (const EditableLine& l : m_lines) {
        if (!l.account && l.net().isZero() && l.note.empty())
            continue;
        kept.push_back(&l);
    }
    for (const EditableLine* l : kept) {
        if (!l->account)
            throw EditorError(EditorError::MissingAccount{l->net()});
    }
    // Positions are numbered after dropping, so they run from 0 without gaps: if the second of
    // three lines is blank, the others get 0 and 1.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        detail.lines.push_back(VoucherLine{kept[i]->id,
                                           voucher.id,
                                           static_cast<std::int64_t>(i),
                                           *kept[i]->account,
                                           kept[i]->net(),
                                           kept[i]->note});
    }
    detail.attachments = m_attachments;
    return detail;
}

// Catches everything, including ArithmeticError from net(), so the caller needs no handler of its
// own. A draft skips the posting checks.
std::optional<VoucherDetail> VoucherEditorModel::detailToSave(bool post)
{
    try {
        VoucherDetail detail = finishedDetail();
        if (post)
            Posting::validateEntry(detail);
        return detail;
    } catch (...) {
        m_error = std::current_exception();
        return std::nullopt;
    }
}

// Each failure ends in m_error and false. Success does not clear an earlier error, nor does it
// renew the state that hasChanges() compares with.
bool VoucherEditorModel::save(bool post, const OnSave& onSave)
{
    const std::optional<VoucherDetail> detail = detailToSave(post);
    if (!detail)
        return false;
    try {
        onSave(*detail, post);
        return true;
    } catch (...) {
        m_error = std::current_exception();
        return false;
    }
}

} // namespace varnolt
