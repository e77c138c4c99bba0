// Two varnolt-mcp processes on one company name the same inbox document for a draft each at once:
// the write decides, so exactly one draft gets it, the other call is refused, and the file and the
// history agree with the answers.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "McpProcess.h"
#include "database/AttachmentStore.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/tools/Base64.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

// Both loops below run this often, since a single pass may not make the two servers' work overlap.
// Every name, text and document body carries the round number, so what earlier rounds left in the
// company cannot be mistaken for this round's.
constexpr int rounds = 20;

struct Answer
{
    bool refused = true;
    // The tool's text: its JSON object, or the refusal.
    std::string text;
};

// Takes the next line from the server and keeps the first content item's text. A missing line is
// parsed as "{}", so a timeout, like a JSON-RPC error, comes out as refused with the raw JSON as
// its text. Comparing that text with the expected refusal is what tells a real refusal from such a
// failure.
Answer answerOf(McpProcess& server)
{
    const JSONValue answer = JSONValue::parse(server.readLine().value_or("{}"));
    const JSONValue* result = answer["result"];
    const JSONValue* content = result ? (*result)["content"] : nullptr;
    if (content == nullptr || content->array() == nullptr || content->array()->empty())
        return {true, answer.encoded()};
    // A result without the flag counts as success.
    const JSONValue* isError = (*result)["isError"];
    const JSONValue* text = content->array()->front()["text"];
    return {isError != nullptr && isError->boolean().value_or(false),
            text != nullptr && text->string() != nullptr ? *text->string() : answer.encoded()};
}

// Builds one request on one line. The closing newline belongs to it, as the server is spoken to
// line by line.
std::string toolCall(int id, const std::string& tool, const JSONValue::Object& arguments)
{
    return JSONValue(JSONValue::Object{
                         {"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "tools/call"},
                         {"params", JSONValue::Object{{"name", tool}, {"arguments", arguments}}},
                     })
               .encoded()
           + "\n";
}

// Counts the audit rows whose summary contains the text anywhere, so a caller has to pass text
// that no other round's row can contain.
std::size_t auditRowsSaying(const AppDatabase& database, const std::string& text)
{
    const std::vector<AuditEvent> events = database.observeAuditLog().current();
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
        return e.summary.find(text) != std::string::npos;
    }));
}

TEST(DocumentLinkRaceTest, TwoServersNamingOneInboxDocumentLinkItOnce)
{
    TempDir dir;
    CompanyLibrary library(dir / "data");
    const std::string id = library.create();
    library.open(id).setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
    library.setAllowsAIAccess(true);
    const std::map<std::string, std::string> environment = serverEnvironment(dir.path());
    std::filesystem::create_directories(dir / "runtime");
    // The test keeps its own handle on the company beside the two servers. It imports documents
    // and saves drafts through it, and reads back what the servers wrote.
    const AppDatabase database = library.open(id);
    const Uuid yearId = database.observeFiscalYears().current().front().id;
    // Compares the whole text, so "Runda 1" does not find "Runda 10".
    const auto draftsTexted = [&](const std::string& text) {
        std::vector<VoucherDetail> found;
        for (VoucherDetail& detail : database.observeVouchers(yearId).current())
            if (detail.voucher.text == text)
                found.push_back(std::move(detail));
        return found;
    };

    McpProcess first(environment);
    McpProcess second(environment);
    McpProcess* servers[] = {&first, &second};
    // Gives each request its own id, but answers are paired with requests by order, not by id.
    // Each server gets one request a round and has one line read back; a write without its read
    // would shift every later answer by one.
    int call = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string filename = "kvitto-" + std::to_string(round) + ".pdf";
        // The exact refusal expected of the losing call. A call that failed for another reason,
        // such as a busy database, would also count as refused but would not carry this text.
        const std::string taken = filename + " hör redan till en verifikation.";
        const std::string text = "Runda " + std::to_string(round);
        const Attachment document =
            database
                .importAttachment(testing::bytes("%PDF kvitto " + std::to_string(round)),
                                  filename,
                                  UniformType::pdf())
                .attachment;

        // Both requests are out before either answer is read.
        for (McpProcess* server : servers) {
            // The two requests differ only in their id. Their lines balance, 100 against -100, so
            // the shared document is the one thing they compete for.
            server->write(toolCall(
                ++call,
                "create_voucher_draft",
                JSONValue::Object{
                    {"company_id", id},
                    {"date", "2025-03-01"},
                    {"text", text},
                    {"counterparty", "Kontorsbutiken"},
                    {"lines",
                     JSONValue::Array{JSONValue::Object{{"account", 6110}, {"amount", "100"}},
                                      JSONValue::Object{{"account", 1930}, {"amount", "-100"}}}},
                    {"attachment_ids", JSONValue::Array{document.id.text()}},
                }));
        }
        std::vector<Answer> answers = {answerOf(first), answerOf(second)};
        // Finds the first call that was accepted. If both were, this is the first server's answer
        // and the other becomes the loser, whose check for a refusal then fails.
        const auto winner = std::find_if(
            answers.begin(), answers.end(), [](const Answer& a) { return !a.refused; });
        ASSERT_NE(winner, answers.end()) << answers[0].text << " / " << answers[1].text;
        const Answer& loser = answers[winner == answers.begin() ? 1 : 0];
        EXPECT_TRUE(loser.refused) << "both were answered with the document";
        EXPECT_EQ(loser.text, taken);
        const JSONValue made = JSONValue::parse(winner->text);
        EXPECT_EQ(*made["attachments"], JSONValue(JSONValue::Array{filename}));

        // Creating the draft and linking the document have to stand or fall together: a draft from
        // the refused call would make this two.
        const std::vector<VoucherDetail> drafts = draftsTexted(text);
        ASSERT_EQ(drafts.size(), 1u) << "the refused call left a draft";
        EXPECT_EQ(JSONValue(drafts[0].voucher.id.text()), *made["id"]);
        EXPECT_EQ(database.attachment(document.id)->voucherId, drafts[0].voucher.id);
        // The comma ends the round number, so "Runda 1," cannot match a row about "Runda 10". One
        // row means that the refused call wrote no history either.
        EXPECT_EQ(auditRowsSaying(database, "skapade utkast: " + text + ","), 1u);
    }

    // add_attachment: the same new bytes for a draft each. A call refused the document links
    // nothing and writes no row; one that found it on the other's draft moves it, as it may.
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("add round " + std::to_string(round));
        const std::string filename = "faktura-" + std::to_string(round) + ".pdf";
        std::vector<VoucherDetail> targets;
        // Two empty drafts, saved before either server is asked, so that each call has a target of
        // its own.
        for (int i = 0; i < 2; ++i) {
            VoucherDetail detail;
            detail.voucher.id = Uuid::random();
            detail.voucher.fiscalYearId = yearId;
            detail.voucher.date = *Day::parse("2025-04-01");
            detail.voucher.text = "Mål " + std::to_string(round) + "." + std::to_string(i);
            detail.voucher.createdAt = systemClock().now();
            database.saveDraft(detail);
            targets.push_back(detail);
        }
        for (int i = 0; i < 2; ++i) {
            // Content and filename are the same for both servers; only the draft differs.
            servers[i]->write(toolCall(
                ++call,
                "add_attachment",
                JSONValue::Object{
                    {"company_id", id},
                    {"content_base64", detail::base64("%PDF faktura " + std::to_string(round))},
                    {"filename", filename},
                    {"voucher_id", targets[static_cast<std::size_t>(i)].voucher.id.text()},
                }));
        }
        std::vector<Answer> answers = {answerOf(first), answerOf(second)};
        // Ends as 1 when one call was refused, or 2 when the later call moved the document. Both
        // outcomes are valid here, unlike in the first loop.
        std::size_t linked = 0;
        std::vector<Uuid> linkedTo;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!answers[i].refused) {
                ++linked;
                linkedTo.push_back(targets[i].voucher.id);
            } else {
                EXPECT_EQ(answers[i].text, filename + " hör redan till en verifikation.");
            }
        }
        ASSERT_GE(linked, 1u) << answers[0].text << " / " << answers[1].text;
        // Either accepted answer will do to find the document. When both were accepted, the first
        // server's is used, and the checks below show whether the document ended up on one draft.
        const JSONValue stored = JSONValue::parse(answers[answers[0].refused ? 1 : 0].text);
        const auto document = database.attachment(*Uuid::parse(*stored["id"]->string()));
        ASSERT_TRUE(document);
        // A document linked to no draft falls back to a default Uuid, which is not among the
        // random ids of the targets, so the check fails for it too.
        EXPECT_NE(std::find(linkedTo.begin(), linkedTo.end(), document->voucherId.value_or(Uuid())),
                  linkedTo.end());
        // One row for each accepted call: a move is recorded as well, so two accepted calls give
        // two rows.
        EXPECT_EQ(auditRowsSaying(database, ": la till underlaget " + filename), linked);
        // Summed over both drafts, so a move that left the document on its old draft as well would
        // give 2.
        std::size_t holding = 0;
        for (const VoucherDetail& target : targets)
            holding += database.observeVoucher(target.voucher.id).current()->attachments.size();
        EXPECT_EQ(holding, 1u);
    }
    // Both servers have to end by themselves with status 0 once their input closes. They are gone
    // before the books are checked.
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(testing::booksAreSound(database, library.folder(id) / "varnolt.sqlite"));
}

} // namespace
} // namespace varnolt
