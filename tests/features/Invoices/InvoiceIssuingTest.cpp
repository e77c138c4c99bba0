/*
 * Checks that archiving an issued invoice stores its PDF in the company's database, and stores it
 * once however often it is asked for. The tests save a draft, issue it, archive it by id, and then
 * read the stored file back as page text. The fixture supplies a new company for each test, along
 * with helpers to count the stored documents and fetch one.
 */
#include "features/Invoices/InvoiceIssuing.h"

#include <thread>

#include <gtest/gtest.h>

#include "InvoiceTestSupport.h"
#include "database/PassedOverRows.h"

namespace varnolt {
namespace {

using namespace varnolt::testing;

class InvoiceIssuingTest : public ::testing::Test
{
protected:
    CompanyFixture company;

    std::size_t documentCount() const
    {
        // The count comes from the last list the observation delivered once the queue has settled;
        // if none arrived it is 0. The subscription is declared last and so ends before the
        // recorder and queue it was started with.
        QueueExecutor queue;
        ObservationRecorder<Listed<AttachmentListItem>> recorder;
        auto subscription = recorder.start(company.database.observeAttachments(), queue);
        queue.settle(company.database);
        return recorder.values.empty() ? 0 : recorder.values.back().size();
    }

    QByteArray storedDocument(const Uuid& id) const
    {
        const auto summary = company.database.invoiceSummary(id);
        // An unknown invoice and one without a document both give empty bytes.
        if (!summary || !summary->document)
            return {};
        return QByteArray::fromStdString(readFile(company.database.fileURL(*summary->document)));
    }
};

TEST_F(InvoiceIssuingTest, ArchivesAnIssuedInvoiceOnceAndNothingElse)
{
    const InvoiceIssuing issuing(company.database);
    // Neither an unknown id nor an unissued draft may leave a document behind, and neither may
    // throw.
    issuing.archive(Uuid::random());
    const InvoiceDetail draft = saveDraft(company, buyer(), {line("Konsulttimme", 1000)});
    issuing.archive(draft.id());
    EXPECT_EQ(documentCount(), 0u);

    const Invoice issued = company.database.issueInvoice(draft.id());
    // Two archivings at once, as the issue handler and the detail pane could start them.
    std::thread other([&] { InvoiceIssuing(company.database).archive(draft.id()); });
    issuing.archive(draft.id());
    // Joining first makes sure both archivings are done before the third call and the count.
    other.join();
    issuing.archive(draft.id());
    EXPECT_EQ(documentCount(), 1u);

    const QByteArray pdf = storedDocument(draft.id());
    const std::string text = pageText(pdf, 0);
    EXPECT_NE(text.find("Nr " + std::to_string(*issued.number)), std::string::npos);
    EXPECT_EQ(text.find("UTKAST"), std::string::npos);
}

TEST_F(InvoiceIssuingTest, CreditNotePagesNameTheCreditedInvoice)
{
    const InvoiceDetail draft = saveDraft(company, buyer(), {line("Konsulttimme", 1000)});
    const Invoice invoice = company.database.issueInvoice(draft.id());
    InvoiceDetail credit = company.database.makeCreditNote(draft.id());
    // The credit note is saved as a draft before it is issued, since issuing finds it by id alone.
    company.database.saveInvoiceDraft(credit);
    company.database.issueInvoice(credit.id());
    InvoiceIssuing(company.database).archive(credit.id());
    const std::string text = pageText(storedDocument(credit.id()), 0);
    EXPECT_NE(text.find("KREDITFAKTURA"), std::string::npos);
    EXPECT_NE(text.find("Krediterar faktura"), std::string::npos);
    EXPECT_NE(text.find(std::to_string(*invoice.number)), std::string::npos);
}

} // namespace
} // namespace varnolt
