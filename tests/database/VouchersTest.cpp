/*
 * Follows vouchers through the database from draft to posted: numbering, refusals, documents and
 * the audit log. A draft can be saved again, deleted or posted; posting gives it the next number
 * in its year and series and logs one row, after which it can no longer be changed. The tests that
 * refuse a write read the voucher back afterwards, and several also compare audit counts, to show
 * that the whole write was undone. Documents belong to at most one voucher, and the later tests
 * check which write may link, release or move them. A fixture with one open year, a hand-driven
 * clock and a chart of accounts lies under it all.
 */
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/BookkeepingError.h"
#include "core/invoicing/SupplierBill.h"
#include "database/AttachmentLinks.h"
#include "database/AttachmentStore.h"
#include "database/BooksCheck.h"
#include "database/DatabaseError.h"
#include "database/SeenDraft.h"
#include "database/internal/FiscalYears.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;
using testing::ThrowsCase;
using testing::ThrowsMessage;

using testing::rent;

using testing::bytes;

// GoogleTest builds a new object for each test, so each one starts with its own company and its
// own number series.
class VouchersTest : public ::testing::Test
{
protected:
    // Reads the voucher from the database anew, and gives nullopt when it was never stored or has
    // been deleted.
    std::optional<VoucherDetail> stored(const Uuid& id)
    {
        return company.database.observeVoucher(id).current();
    }

    // Drafts have no number, so the query is held to posted vouchers. Sorted numbers make a gap or
    // a duplicate show directly in the comparison.
    std::vector<std::int64_t> numbers(VoucherSeries series, const Uuid& fiscalYearId)
    {
        return read(company.database, [&](sqlite::Connection& connection) {
            return connection.fetchAll<std::int64_t>(
                "SELECT number FROM voucher WHERE fiscalYearId = ? AND series = ? "
                "AND status = 'posted' ORDER BY number",
                fiscalYearId,
                series);
        });
    }

    // The clock moves a second per import, so that documents imported after one another differ in
    // time.
    Attachment import(std::string_view content, std::string_view filename)
    {
        company.clock.advance(std::chrono::seconds(1));
        return company.database.importAttachment(bytes(content), filename, UniformType::pdf())
            .attachment;
    }

    // Creating a year this way also writes an audit row, which a test that compares the log has to
    // expect.
    FiscalYear addYear(int calendarYear)
    {
        const auto year = FiscalYear::calendarYear(calendarYear);
        write(company.database, [&](sqlite::Connection& connection) {
            insertFiscalYear(company.database, connection, year);
        });
        return year;
    }

    std::int64_t auditCount() { return static_cast<std::int64_t>(company.auditLog().size()); }

    CompanyFixture company;
};

TEST_F(VouchersTest, DraftsArePostedWithGapFreeNumbersPerYearAndSeries)
{
    const auto before = company.auditLog().size();

    auto first = company.draft(day("2025-03-01"), rent, "Hyra mars");
    company.database.saveDraft(first);
    EXPECT_EQ(stored(first.id())->voucher.status, VoucherStatus::draft);
    EXPECT_EQ(stored(first.id())->voucher.number, std::nullopt);
    EXPECT_EQ(company.auditLog().size(), before) << "saving a draft logs nothing";

    // Saved before the first voucher is posted and deleted after it. If drafts reserved numbers,
    // the next posting would become A3 or leave a hole at A2.
    const auto abandoned = company.draft(day("2025-03-02"), rent, "Felaktig");
    company.database.saveDraft(abandoned);
    // Posting by id takes the draft as it is stored, while posting a detail, as further down, also
    // stores the content it is given.
    const auto postedFirst = company.database.post(first.id());
    company.database.deleteDraft(abandoned.id());
    EXPECT_EQ(stored(abandoned.id()), std::nullopt);

    const auto third = company.post(day("2025-03-03"), rent, "Hyra april");
    const auto invoice = company.post(
        day("2025-03-03"),
        {{1510, Money::kronor(1250)}, {3001, Money::kronor(-1000)}, {2611, Money::kronor(-250)}},
        "Faktura 1",
        VoucherSeries::invoices);
    const auto next = addYear(2026);
    auto nextYears = company.draft(day("2026-01-10"), rent, "Hyra januari");
    // The year comes from this id and not from the date, so both have to be changed for the
    // voucher to land in 2026.
    nextYears.voucher.fiscalYearId = next.id;
    const auto inNextYear = company.database.post(nextYears);

    EXPECT_EQ(postedFirst.reference(), "A1");
    EXPECT_EQ(postedFirst.postedAt, company.clock.now());
    EXPECT_EQ(third.reference(), "A2") << "the deleted draft took no number";
    EXPECT_EQ(invoice.reference(), "F1");
    // The count starts over for a new year: A1 exists in both 2025 and 2026.
    EXPECT_EQ(inNextYear.reference(), "A1");
    EXPECT_EQ(numbers(VoucherSeries::general, company.year.id), (std::vector<std::int64_t>{1, 2}));

    const auto added = company.auditLogSince(before);
    std::vector<std::string> summaries;
    for (const auto& event : added) {
        summaries.push_back(event.summary);
    }
    // The log follows the order of the writes, with the creation of 2026 between F1 and the second
    // A1. The draft that was saved and deleted left no row.
    EXPECT_EQ(summaries,
              (std::vector<std::string>{
                  "Bokförde A1 (2025-03-01) Hyra mars [5010 10000.00, 1930 -10000.00]",
                  "Bokförde A2 (2025-03-03) Hyra april [5010 10000.00, 1930 -10000.00]",
                  "Bokförde F1 (2025-03-03) Faktura 1 [1510 1250.00, 3001 -1000.00, 2611 -250.00]",
                  "Skapade räkenskapsår 2026",
                  "Bokförde A1 (2026-01-10) Hyra januari [5010 10000.00, 1930 -10000.00]",
              }));
    EXPECT_EQ(added[0].kind, AuditKind::voucherPosted);
    EXPECT_EQ(added[0].entityId, first.id().text());
}

TEST_F(VouchersTest, ARefusedPostingLeavesThePreviousDraftAndNoNumber)
{
    auto draft = company.draft(day("2025-03-01"), rent, "Hyra");
    company.database.saveDraft(draft);
    const auto events = auditCount();

    auto unbalanced = draft;
    // 10000 - 9000 leaves a difference of 1000 kr, which the error carries.
    unbalanced.lines[1].amount = Money::kronor(-9000);
    unbalanced.voucher.text = "Ändrad";
    EXPECT_THAT([&] { company.database.post(unbalanced); },
                ThrowsCase<BookkeepingError>(BookkeepingError::Unbalanced{Money::kronor(1000)}));
    // Posting a detail would also have stored its new text and amount. Finding the old ones shows
    // that the refusal undid the saving too.
    const auto kept = stored(draft.id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->voucher.text, "Hyra");
    EXPECT_EQ(kept->lines[1].amount, Money::kronor(-10000));

    // A single line of 1 kr is both too short and out of balance; the number of lines is judged
    // first.
    auto fresh = company.draft(day("2025-03-01"), {{5010, Money::kronor(1)}});
    EXPECT_THAT([&] { company.database.post(fresh); },
                ThrowsCase<BookkeepingError>(BookkeepingError::TooFewLines{}));
    EXPECT_EQ(stored(fresh.id()), std::nullopt) << "nothing of a new voucher remains";
    EXPECT_EQ(auditCount(), events);

    // The refused attempts used up no number, so the untouched draft becomes the first voucher.
    EXPECT_EQ(company.database.post(draft.id()).number, 1);
}

// A draft is posted as the caller saw it: any change another program made since (the text, a
// line, a document, the date) or its removal refuses the post in the same write, and the refusal
// carries the draft as it is now; a draft that shows the same posts.
TEST_F(VouchersTest, ADraftIsPostedOnlyAsItWasSeen)
{
    using Change = std::function<void(VoucherDetail&)>;
    // Each entry changes one thing the user can see and leaves the draft fit for posting. The
    // amount is changed on both lines, 200 and -200, so that the refusal cannot come from an
    // imbalance.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"text",
         [](VoucherDetail& d) {
             d.voucher.text = "Hyra maj";
         }},
        {"counterparty",
         [](VoucherDetail& d) {
             d.voucher.counterparty = "Annan";
         }},
        {"date",
         [](VoucherDetail& d) {
             d.voucher.date = day("2025-03-02");
         }},
        {"amount",
         [](VoucherDetail& d) {
             d.lines[0].amount = Money::kronor(200);
             d.lines[1].amount = Money::kronor(-200);
         }},
        {"note",
         [](VoucherDetail& d) {
             d.lines[0].note = "moms?";
         }},
        {"document",
         [](VoucherDetail& d) {
             d.attachments.clear();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto seen = company.draft(day("2025-03-01"), rent, "Hyra");
        // The file gets content of its own in each round, since the document from an earlier round
        // may already sit on a posted voucher.
        seen.attachments = {import(std::string("%PDF kvitto ") + name, "kvitto.pdf")};
        company.database.saveDraft(seen);
        // Read back after saving, so that what was seen is what the database gives out and not the
        // object built here.
        seen = *stored(seen.id());
        auto changed = seen;
        change(changed);
        // The change goes through a reopened database, as it would from another program, while the
        // seen copy stays as it was.
        company.reopen().saveDraft(changed);
        const auto events = auditCount();
        // Caught by hand instead of with a matcher, because the draft that the error carries is
        // examined too.
        try {
            (void)postSeenDraft(company.database, seen);
            FAIL() << "posted what was not seen";
        } catch (const DraftChangedError& error) {
            ASSERT_TRUE(error.current());
            EXPECT_TRUE(showsTheSame(*error.current(), changed));
            EXPECT_EQ(std::string(error.what()),
                      "Utkastet har ändrats i ett annat program sedan det visades här. Se över det "
                      "som det ser ut nu och bokför igen.");
        }
        EXPECT_FALSE(stored(seen.id())->voucher.isPosted());
        EXPECT_EQ(auditCount(), events);
        // Seen as it is now, it posts.
        EXPECT_TRUE(postSeenDraft(company.database, *stored(seen.id())).isPosted());
    }

    auto removed = company.draft(day("2025-03-01"), rent, "Borttagen");
    company.database.saveDraft(removed);
    removed = *stored(removed.id());
    company.reopen().deleteDraft(removed.id());
    try {
        (void)postSeenDraft(company.database, removed);
        FAIL() << "posted a removed draft";
    } catch (const DraftChangedError& error) {
        // With the draft gone there is nothing to show again, so the error carries no draft and
        // has another text.
        EXPECT_FALSE(error.current());
        EXPECT_EQ(std::string(error.what()),
                  "Utkastet har tagits bort i ett annat program sedan det visades här.");
    }

    auto posted = company.draft(day("2025-03-01"), rent, "Bokförd");
    company.database.saveDraft(posted);
    posted = *stored(posted.id());
    (void)company.reopen().post(posted.id());
    // A draft that was posted elsewhere is reported as already posted and not as changed, although
    // its stored row differs from the seen one.
    EXPECT_THAT([&] { (void)postSeenDraft(company.database, posted); },
                ThrowsCase<BookkeepingError>(BookkeepingError::AlreadyPosted{}));
}

TEST_F(VouchersTest, PostingRefusesWithTheFirstRuleBroken)
{
    // Makes 6110 inactive in the chart, both for the case that is refused and for the closing
    // voucher that is accepted at the end.
    Account retired{6110, "Kontorsmateriel", false};
    write(company.database, [&](sqlite::Connection& connection) { save(connection, retired); });

    struct Case
    {
        const char* name;
        std::function<void(VoucherDetail&)> change;
        BookkeepingErrorCase expected;
        const char* message;
    };

    // Each case breaks one rule of a draft that would otherwise post. Text of nothing but spaces
    // or tabs counts as missing. Money{} takes hundredths of a krona: 1000050 is 10000.50 kr,
    // which against -10000 kr leaves 50, written as 0,50 kr.
    const std::vector<Case> cases{
        {"date outside the year",
         [](VoucherDetail& d) { d.voucher.date = day("2026-01-01"); },
         BookkeepingError::DateOutsideFiscalYear{FiscalYear{}},
         "Datumet ligger utanför räkenskapsåret 2025."},
        {"blank text",
         [](VoucherDetail& d) { d.voucher.text = " \t "; },
         BookkeepingError::MissingText{},
         "Beskriv vad affärshändelsen avser."},
        {"blank counterparty",
         [](VoucherDetail& d) { d.voucher.counterparty = "  "; },
         BookkeepingError::MissingCounterparty{},
         "Ange motpart."},
        {"unknown account",
         [](VoucherDetail& d) { d.lines[0].account = 1234; },
         BookkeepingError::UnknownAccount{1234},
         "Konto 1234 finns inte i kontoplanen."},
        {"inactive account",
         [](VoucherDetail& d) { d.lines[0].account = 6110; },
         BookkeepingError::InactiveAccount{6110},
         "Konto 6110 är inaktiverat."},
        {"zero line",
         [](VoucherDetail& d) {
             // The added line is zero, so the voucher still balances and the zero itself is what
             // gets refused. It needs an id of its own because it is copied from the first line.
             d.lines.push_back(d.lines[0]);
             d.lines.back().id = Uuid::random();
             d.lines.back().amount = Money{};
         },
         BookkeepingError::ZeroLine{5010},
         "Raden på konto 5010 saknar belopp."},
        {"unbalanced",
         [](VoucherDetail& d) { d.lines[0].amount = Money{1000050}; },
         BookkeepingError::Unbalanced{Money{50}},
         "Debet och kredit går inte jämnt ut (diff 0,50 kr)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto detail = company.draft(day("2025-03-01"), rent, "Hyra");
        c.change(detail);
        try {
            company.database.post(detail);
            ADD_FAILURE() << "posted";
        } catch (const BookkeepingError& error) {
            // This error carries the fiscal year, which a table of fixed values cannot know. The
            // expected error is therefore built here from the company's year.
            if (!std::holds_alternative<BookkeepingError::DateOutsideFiscalYear>(c.expected)) {
                EXPECT_EQ(error.errorCase(), c.expected);
            } else {
                EXPECT_EQ(
                    error.errorCase(),
                    BookkeepingErrorCase(BookkeepingError::DateOutsideFiscalYear{company.year}));
            }
            EXPECT_STREQ(error.what(), c.message);
        }
        // The draft was never saved on its own, so a stored row could only come from the refused
        // posting.
        EXPECT_EQ(stored(detail.id()), std::nullopt);
    }
    // Seven refusals in a row have left the series empty.
    EXPECT_TRUE(numbers(VoucherSeries::general, company.year.id).empty());

    // Inactive accounts are fine in the closing series.
    auto closing = company.draft(day("2025-12-31"),
                                 {{6110, Money::kronor(5)}, {1930, Money::kronor(-5)}},
                                 "Bokslut",
                                 VoucherSeries::closing);
    EXPECT_EQ(company.database.post(closing).reference(), "B1");
}

TEST_F(VouchersTest, PostedVouchersStayAsTheyAre)
{
    const auto posted = company.post(day("2025-03-01"), rent, "Hyra");
    // Saved back without a change, to show that the status alone refuses the write.
    auto again = *stored(posted.id);

    EXPECT_THAT([&] { company.database.saveDraft(again); },
                ThrowsCase<BookkeepingError>(BookkeepingError::AlreadyPosted{}));
    EXPECT_THAT(
        [&] { company.database.deleteDraft(posted.id); },
        ThrowsMessage<BookkeepingError>(
            "Verifikationen är redan bokförd och kan inte ändras. Gör en rättelse i stället."));
    EXPECT_THAT([&] { company.database.post(posted.id); },
                ThrowsCase<BookkeepingError>(BookkeepingError::AlreadyPosted{}));
    EXPECT_THAT([&] { company.database.post(Uuid::random()); },
                ThrowsMessage<BookkeepingError>("Hittades inte."));
    // Deleting an unknown id does nothing, whereas posting one throws. A draft that is already
    // gone can thus be deleted again without an error.
    EXPECT_NO_THROW(company.database.deleteDraft(Uuid::random()));
    EXPECT_EQ(stored(posted.id)->voucher, posted);
}

TEST_F(VouchersTest, ADraftOnAnAccountOutsideTheChartIsRefusedByName)
{
    auto draft = company.draft(day("2025-03-01"), {{1234, Money::kronor(5)}});
    // Already the saving of a draft checks the account, with the same text as a posting gives, and
    // stores nothing.
    EXPECT_THAT([&] { company.database.saveDraft(draft); },
                ThrowsMessage<BookkeepingError>("Konto 1234 finns inte i kontoplanen."));
    EXPECT_EQ(stored(draft.id()), std::nullopt);
}

TEST_F(VouchersTest, DraftsOfAClosedYearAreRefused)
{
    // Inserted directly with the closed status, since the helper above makes its years from a
    // calendar year alone. The draft's date lies inside this year, so the status is what refuses
    // it.
    const auto earlier =
        FiscalYear{Uuid::random(), day("2024-01-01"), day("2024-12-31"), FiscalYearStatus::closed};
    write(company.database, [&](sqlite::Connection& connection) { insert(connection, earlier); });
    auto draft = company.draft(day("2024-06-01"), rent);
    draft.voucher.fiscalYearId = earlier.id;
    EXPECT_THAT([&] { company.database.saveDraft(draft); },
                ThrowsMessage<BookkeepingError>("Räkenskapsåret är stängt."));
}

TEST_F(VouchersTest, ADraftLinksExactlyTheDocumentsItLists)
{
    const auto receipt = import("kvitto", "kvitto.pdf");
    const auto invoice = import("faktura", "faktura.pdf");
    auto draft = company.draft(day("2025-03-01"), rent, "Hyra");
    draft.attachments = {receipt, invoice};
    company.database.saveDraft(draft);
    EXPECT_EQ(stored(draft.id())->attachments.size(), 2u);

    // The list replaces the earlier links. The receipt left out of it is released, while the
    // invoice stays on the draft.
    draft.attachments = {invoice};
    company.database.saveDraft(draft);
    EXPECT_EQ(company.database.attachment(receipt.id)->voucherId, std::nullopt);
    EXPECT_EQ(company.database.attachment(invoice.id)->voucherId, draft.id());

    // Posting takes the list it is given as well: the receipt is linked again in the same call,
    // and the audit row names both files in the order of the list.
    draft.attachments = {receipt, invoice};
    const auto before = company.auditLog().size();
    const auto posted = company.database.post(draft);
    EXPECT_EQ(company.auditLogSince(before).back().summary,
              "Bokförde A1 (2025-03-01) Hyra [5010 10000.00, 1930 -10000.00] underlag: "
              "kvitto.pdf, faktura.pdf");

    // A posted voucher's document cannot move to a draft.
    auto other = company.draft(day("2025-03-02"), rent, "Annan");
    // The receipt was read at import, before it was linked, so the caller's copy knows nothing of
    // the posted voucher. The database has to find that out itself.
    other.attachments = {receipt};
    EXPECT_THAT([&] { company.database.saveDraft(other); },
                ::testing::Throws<DatabaseError>(::testing::Property(
                    &DatabaseError::errorMessage,
                    ::testing::StrEq("Underlag till en bokförd verifikation kan inte ändras."))));
    EXPECT_EQ(stored(other.id()), std::nullopt);
    EXPECT_EQ(company.database.attachment(receipt.id)->voucherId, posted.id);
    // The history row tells the voucher as it stands, its documents after its lines.
    EXPECT_EQ(company.database.checkBooks(), BooksCheck{});
}

TEST_F(VouchersTest, SavingADraftWithoutDocumentsReturnsThemToTheInbox)
{
    const auto receipt = import("kvitto", "kvitto.pdf");
    auto draft = company.draft(day("2025-03-01"), rent);
    draft.attachments = {receipt};
    company.database.saveDraft(draft);
    // An emptied list means that the draft has no documents, not that its links should be left
    // alone.
    draft.attachments.clear();
    company.database.saveDraft(draft);
    EXPECT_EQ(company.database.attachment(receipt.id)->voucherId, std::nullopt);

    // Linked once more so that deletion is tested on a draft that holds a document.
    draft.attachments = {receipt};
    company.database.saveDraft(draft);
    company.database.deleteDraft(draft.id());
    EXPECT_EQ(company.database.attachment(receipt.id)->voucherId, std::nullopt)
        << "deleting the draft keeps its document";
}

TEST_F(VouchersTest, ADocumentAddedToAPostedVoucherIsLogged)
{
    const auto posted = company.post(day("2025-03-01"), rent, "Hyra");
    const auto receipt = import("kvitto", "Hyresavi mars.pdf");
    const auto before = company.auditLog().size();

    // The same link is made twice; the second call must neither fail nor write another row.
    company.database.addAttachment(receipt.id, posted.id);
    company.database.addAttachment(receipt.id, posted.id);
    const auto added = company.auditLogSince(before);
    ASSERT_EQ(added.size(), 1u) << "the second link changes nothing";
    EXPECT_EQ(added[0].kind, AuditKind::attachmentAdded);
    EXPECT_EQ(added[0].summary, "La till underlaget Hyresavi mars.pdf på A1 i efterhand");
    EXPECT_EQ(added[0].entityId, posted.id.text());

    const auto draft = company.draft(day("2025-03-02"), rent);
    company.database.saveDraft(draft);
    const auto other = import("annat", "annat.pdf");
    company.database.addAttachment(other.id, draft.id());
    // Still counted from before the first link, so the saved draft and the second import have
    // added no rows either.
    EXPECT_EQ(company.auditLogSince(before).size(), 1u) << "linking to a draft logs nothing";

    // An unknown document and an unknown voucher give the same error.
    EXPECT_THAT([&] { company.database.addAttachment(Uuid::random(), posted.id); },
                ThrowsCase<BookkeepingError>(BookkeepingError::NotFound{}));
    EXPECT_THAT([&] { company.database.addAttachment(other.id, Uuid::random()); },
                ThrowsCase<BookkeepingError>(BookkeepingError::NotFound{}));
}

// Every write that links a document decides in its own transaction: one that another draft took
// after the caller read it is refused whole, never moved away without a word.
TEST_F(VouchersTest, ADocumentAnotherDraftHoldsIsRefusedByEveryLinkingWrite)
{
    // Two of the cases try to link to this draft, and it must still be without documents after the
    // last round.
    const auto target = company.draft(day("2025-03-02"), rent, "Mål");
    company.database.saveDraft(target);
    // Counts drafts as well as posted vouchers, so a new voucher stored without its document would
    // be noticed.
    const auto voucherCount = [&] {
        return read(company.database, [](sqlite::Connection& connection) {
            return connection.fetchOne<std::int64_t>("SELECT COUNT(*) FROM voucher").value_or(0);
        });
    };
    // Builds an unsaved voucher around the document as the caller read it, before the other draft
    // took it.
    const auto withDocument = [&](const Attachment& document) {
        auto detail = company.draft(day("2025-03-03"), rent, "Ny");
        detail.attachments = {document};
        return detail;
    };

    struct Case
    {
        const char* name;
        std::function<void(const Attachment&)> link;
    };

    const Case cases[] = {
        {"the voucher editor's draft",
         [&](const Attachment& document) {
             company.database.saveDraft(withDocument(document));
         }},
        {"the voucher editor's posting",
         [&](const Attachment& document) {
             (void)company.database.post(withDocument(document));
         }},
        {"the supplier bill's payment",
         [&](const Attachment& document) {
             SupplierBill bill;
             bill.id = Uuid::random();
             bill.supplier = "Elbolaget AB";
             bill.invoiceDate = day("2025-03-01");
             bill.dueDate = day("2025-03-31");
             bill.amount = Money::kronor(10000);
             bill.attachmentId = document.id;
             bill.createdAt = company.clock.now();
             // The bill is saved in a write of its own and remains after the refusal. It adds
             // neither a voucher nor an audit row, so the counts below concern the payment alone.
             company.database.save(bill);
             (void)company.database.postSupplierBillPayment(withDocument(document), bill.id);
         }},
        {"create_voucher_draft",
         [&](const Attachment& document) {
             company.database.saveDraftLoggingAIAccess(withDocument(document), "AI: skapade");
         }},
        {"the voucher pane",
         [&](const Attachment& document) {
             company.database.addAttachment(document.id, target.id());
         }},
        {"add_attachment of a document it found in the inbox",
         [&](const Attachment& document) {
             // The nullopt says that the caller found the document in the inbox. By now a draft
             // holds it, so the link is refused.
             linkAttachmentLoggingAIAccess(company.database,
                                           document.id,
                                           target.id(),
                                           std::nullopt,
                                           "AI: la till underlaget");
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content differs between rounds so that each one has a document no earlier draft
        // holds.
        const auto document = import("kvitto " + std::to_string(round++), "kvitto.pdf");
        auto holder = company.draft(day("2025-03-01"), rent, "Tog det först");
        holder.attachments = {document};
        company.database.saveDraft(holder);
        // Counted after the holder is saved, so that an increase can only come from the linking
        // write.
        const auto vouchers = voucherCount();
        const auto audit = company.auditLog().size();

        EXPECT_THAT(
            [&] { c.link(document); },
            ThrowsMessage<AttachmentTakenError>("kvitto.pdf hör redan till en verifikation."));
        EXPECT_EQ(company.database.attachment(document.id)->voucherId, holder.id());
        EXPECT_EQ(voucherCount(), vouchers) << "no half-made voucher";
        EXPECT_EQ(company.auditLog().size(), audit);
    }
    EXPECT_TRUE(stored(target.id())->attachments.empty());

    // add_attachment moves a document from the draft it found it on, with its one row.
    const auto moved = import("flyttas", "flyttas.pdf");
    auto holder = company.draft(day("2025-03-01"), rent, "Hade det");
    holder.attachments = {moved};
    company.database.saveDraft(holder);
    const auto audit = company.auditLog().size();
    // Here the caller names the draft that really holds the document, and with that the move is
    // allowed.
    linkAttachmentLoggingAIAccess(
        company.database, moved.id, target.id(), holder.id(), "AI: la till underlaget flyttas.pdf");
    EXPECT_EQ(company.database.attachment(moved.id)->voucherId, target.id());
    ASSERT_EQ(company.auditLogSince(audit).size(), 1u);
    EXPECT_EQ(company.auditLogSince(audit)[0].summary, "AI: la till underlaget flyttas.pdf");
}

TEST_F(VouchersTest, TheLastUsedAccountOfACounterparty)
{
    // The vouchers share one date, so the clock is moved between them to make one newer than
    // another.
    auto bakery = [&](const char* counterparty, std::vector<Line> lines) {
        auto detail = company.draft(day("2025-03-01"), lines, "Fika");
        detail.voucher.counterparty = counterparty;
        company.clock.advance(std::chrono::seconds(1));
        return company.database.post(detail);
    };
    bakery("bageriet", {{5460, Money::kronor(100)}, {1930, Money::kronor(-100)}});
    // The largest debit is not on the first line or the VAT line: 6071 has 300 kr against 150 on
    // 4010 and 50 on 2641.
    bakery("Bageriet i Lund",
           {{2641, Money::kronor(50)},
            {4010, Money::kronor(150)},
            {6071, Money::kronor(300)},
            {1930, Money::kronor(-500)}});
    // Newer than both other bakeries and beginning with the same letters. It would give 6540 if
    // the name matched inside a longer word.
    bakery("Bagerietkedjan", {{6540, Money::kronor(900)}, {1930, Money::kronor(-900)}});
    bakery("100% Bröd", {{4010, Money::kronor(10)}, {2440, Money::kronor(-10)}});

    // The name is trimmed and compared without regard to case, and it may be followed by more
    // words: "Bageriet" finds "Bageriet i Lund", posted after "bageriet".
    EXPECT_EQ(company.database.lastUsedAccount("  Bageriet\t", true), 6071)
        << "the newest match, its greatest debit, never VAT";
    // False asks for the credit side, where these vouchers have nothing but 1930.
    EXPECT_EQ(company.database.lastUsedAccount("Bageriet", false), std::nullopt)
        << "1930 is never proposed";
    EXPECT_EQ(company.database.lastUsedAccount(" \t ", true), std::nullopt);
    EXPECT_EQ(company.database.lastUsedAccount("100%", true), 4010);
    // As an SQL LIKE pattern, 1_0% would match "100% Bröd", and a lone % would match every name.
    // Both must give nothing.
    EXPECT_EQ(company.database.lastUsedAccount("1_0%", true), std::nullopt)
        << "wildcards in the name match only themselves";
    EXPECT_EQ(company.database.lastUsedAccount("%", true), std::nullopt);
}

} // namespace
} // namespace varnolt
