/*
 * Pins down what an AI client is told about the tools: their order, names, descriptions, schemas
 * and annotations, and the instruction texts. The expected values are written out in full and
 * compared as exact text, so a change of wording in the tools needs the same change here. The
 * fixture builds the tools over a library in a temporary folder and takes their list once. One
 * test reads that list directly, another asks an MCPServer for it as a local and as a remote
 * caller, and the last searches the instructions for key phrases and for tools that must not be
 * named.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/CompanyLibrary.h"
#include "mcp/MCPServer.h"
#include "mcp/VarnoltTools.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using varnolt::testing::TempDir;

// No company is created here, so the catalogue is checked independently of any books. Tests that
// call tools need a company that is set up and use a different fixture.
class ToolCatalogTest : public ::testing::Test
{
protected:
    // Members are initialised in this order and destroyed in reverse: the folder exists before the
    // library is given a path in it, and it goes last.
    TempDir dir;
    std::shared_ptr<VarnoltTools> toolSet = VarnoltTools::create(CompanyLibrary(dir / "data"));
    std::vector<MCPTool> tools = toolSet->tools();
};

// Every schema's company_id, as it is written.
constexpr const char* companyId =
    R"("company_id":{"description":"From list_companies. Defaults to the company open in Varnolt.","type":"string"})";

// The position in the table is part of the expectation: tool number i is compared with case number
// i, so a new tool must be entered at the place where it is served, not just appended.
TEST_F(ToolCatalogTest, OffersTheTwelveToolsInListOrderWithTheirDescriptionsAndSchemas)
{
    struct Case
    {
        const char* name;
        bool readOnly;
        bool localOnly;
        const char* description;
        // A std::string because the schemas are put together at run time around companyId; the
        // other texts are plain literals.
        std::string schema;
    };

    // The schema of a tool that takes nothing but the optional company_id. The first piece is
    // wrapped in std::string because two character pointers can't be added with +.
    const std::string none =
        std::string(R"({"properties":{)") + companyId + R"(},"required":[],"type":"object"})";
    // Object members stand in alphabetical order, as the encoded schema has them, while the
    // entries of "required" keep their own order, as in date, text, counterparty. Where company_id
    // falls decides which piece carries the comma: attachment_id sorts before it and ends with
    // one, include_inactive sorts after it and starts with one. A new property has to be put in at
    // its sorted place, or the comparison fails although the schema means the same.
    const Case cases[] = {
        {"list_companies",
         true,
         false,
         "The companies in Varnolt and which one is open in the app.",
         none},
        {"get_company",
         true,
         false,
         "The company's details (legal form, accounting method, VAT) and its fiscal years "
         "(räkenskapsår).",
         none},
        {"list_accounts",
         true,
         false,
         "The chart of accounts (kontoplan, BAS). Optionally filtered by number or name.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"include_inactive":{"type":"boolean"},"query":{"description":"Part of an account number or name, e.g. \"19\" or \"telefon\".","type":"string"}},"required":[],"type":"object"})"},
        {"list_templates",
         true,
         false,
         "Booking templates (konteringsmallar): turn one amount into balanced lines with the VAT "
         "split. Prefer these for receipts.",
         none},
        {"list_vouchers",
         true,
         false,
         "Vouchers (verifikationer) in a fiscal year, posted and drafts, newest first.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"fiscal_year_id":{"description":"Defaults to the year containing today, or the latest.","type":"string"},)"
               R"("from":{"description":"YYYY-MM-DD","type":"string"},"limit":{"description":"Default 50, at most 1000. The answer has \"more\": true when further vouchers match.","maximum":1000,"type":"integer"},)"
               R"("query":{"description":"Matches text or counterparty.","type":"string"},)"
               R"("status":{"enum":["all","draft","posted"],"type":"string"},"to":{"description":"YYYY-MM-DD","type":"string"}},"required":[],"type":"object"})"},
        {"get_account_balances",
         true,
         false,
         "Saldobalans: opening balance, change and closing balance per account for a fiscal year, "
         "and the result so far.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"fiscal_year_id":{"type":"string"}},"required":[],"type":"object"})"},
        {"list_inbox",
         true,
         false,
         "Underlag (receipts, invoices) imported but not yet on a voucher.",
         none},
        {"read_attachment",
         true,
         false,
         "The contents of an underlag: images as an image, PDFs as their text and an image of the "
         "first page.",
         std::string(R"({"properties":{"attachment_id":{"type":"string"},)") + companyId
             + R"(},"required":["attachment_id"],"type":"object"})"},
        {"create_voucher_draft",
         false,
         false,
         "Creates a voucher draft (utkast) for the user to check and post in Varnolt. Give either "
         "a template and amount, or lines. Validated like a posting: balanced, active accounts, a "
         "date in an open fiscal year.",
         std::string(
             R"({"properties":{"amount":{"description":"With a template: the amount including VAT (excluding VAT for reverse charge templates).","type":"string"},)")
             + R"("attachment_ids":{"description":"Underlag from the inbox to attach.","items":{"type":"string"},"type":"array"},)"
             + companyId
             + R"(,"counterparty":{"description":"Who the business was with, e.g. \"Kontorsbutiken\".","type":"string"},)"
               R"("date":{"description":"Date of the business event, YYYY-MM-DD.","type":"string"},)"
               R"("lines":{"description":"Without a template: the lines. Debit positive, credit negative; they must sum to zero.",)"
               R"("items":{"properties":{"account":{"type":"integer"},"amount":{"description":"Signed: debit positive, credit negative.","type":"string"},"note":{"type":"string"}},"required":["account","amount"],"type":"object"},"type":"array"},)"
               R"("paid_with":{"description":"With a template: where the money came from or went. Default business_account.","enum":["business_account","cash","private_money"],"type":"string"},)"
               R"("template":{"description":"Template id or exact name from list_templates.","type":"string"},)"
               R"("text":{"description":"What it concerns, e.g. \"Kontorsmaterial\".","type":"string"}},)"
               R"("required":["date","text","counterparty"],"type":"object"})"},
        {"delete_voucher_draft",
         false,
         false,
         "Deletes a voucher draft (never a posted voucher). Its underlag go back to the inbox.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"voucher_id":{"type":"string"}},"required":["voucher_id"],"type":"object"})"},
        {"find_files",
         true,
         true,
         "Lists images and PDFs changed recently in Downloads, Desktop and Documents on this "
         "computer, newest first. When the user shows you a receipt in the chat, you can see it "
         "but can't pass the file on: find it here and import it with add_attachment's path.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"days":{"description":"How far back, default 3.","type":"integer"},"limit":{"description":"Default 20, at most 1000.","maximum":1000,"type":"integer"},"query":{"description":"Part of the file name.","type":"string"}},"required":[],"type":"object"})"},
        {"add_attachment",
         false,
         false,
         "Adds a file (receipt, invoice) to the underlag inbox, optionally attached to a draft. "
         "Give the file as a path on this computer (see find_files), as base64, or as file_url. An "
         "image the user attached in the chat can't be passed on directly: find it with "
         "find_files, or ask the user to drag it into Varnolt.",
         std::string(R"({"properties":{)") + companyId
             + R"(,"content_base64":{"type":"string"},"filename":{"description":"With extension, e.g. \"kvitto.pdf\".","type":"string"},)"
               R"("path":{"description":"Absolute path to a file on this computer, instead of content_base64.","type":"string"},)"
               R"("voucher_id":{"description":"A draft to attach it to.","type":"string"}},"required":[],"type":"object"})"},
    };
    // Fatal on purpose: with more tools than cases, the loop below would read past the end of the
    // array.
    ASSERT_EQ(tools.size(), std::size(cases));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Case& c = cases[i];
        // Adds the tool's name to each failure in this round, since the expectations themselves
        // show just the differing values.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tools[i].name, c.name);
        EXPECT_EQ(tools[i].readOnly, c.readOnly);
        EXPECT_EQ(tools[i].localOnly, c.localOnly);
        EXPECT_EQ(tools[i].description, c.description);
        // Compares the encoded text, not the parsed value, so member order, spacing and escapes
        // such as \"19\" count too.
        EXPECT_EQ(tools[i].inputSchema.encoded(), c.schema);
    }
}

// Goes through the tools/list request instead of the tool vector, because leaving out local tools
// and writing the annotations are seen in the server's answer.
TEST_F(ToolCatalogTest, ToolsListHidesFindFilesFromRemoteCallersAndMarksTheWriteTools)
{
    MCPServer server("varnolt", "1", VarnoltTools::instructions(), tools);
    auto list = [&](const AccessContext& access) {
        // The answer is kept in a local value because the pointers that the lookups below return
        // point into it.
        JSONValue answer =
            *server.handle(JSONValue::parse(R"({"id":1,"method":"tools/list"})"), access);
        std::vector<std::string> entries;
        // Each tool becomes one string, its name, a space and its encoded annotations, so that a
        // mismatch in order, name or hints shows up in a single vector comparison.
        for (const JSONValue& tool : *(*answer["result"])["tools"]->array())
            entries.push_back(*tool["name"]->string() + " " + (*tool["annotations"]).encoded());
        return entries;
    };
    auto readOnly = [](const char* name) {
        return std::string(name)
               + R"( {"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true})";
    };
    // Differs from readOnly in readOnlyHint alone. Even delete_voucher_draft is expected with
    // destructiveHint false; by its description it deletes drafts and never posted vouchers.
    auto writes = [](const char* name) {
        return std::string(name)
               + R"( {"destructiveHint":false,"openWorldHint":false,"readOnlyHint":false})";
    };
    std::vector<std::string> local = {
        readOnly("list_companies"),
        readOnly("get_company"),
        readOnly("list_accounts"),
        readOnly("list_templates"),
        readOnly("list_vouchers"),
        readOnly("get_account_balances"),
        readOnly("list_inbox"),
        readOnly("read_attachment"),
        writes("create_voucher_draft"),
        writes("delete_voucher_draft"),
        readOnly("find_files"),
        writes("add_attachment"),
    };
    EXPECT_EQ(list(AccessContext::local()), local);
    std::vector<std::string> remote = local;
    // Index 10 counts from zero: list_companies is 0, add_attachment is 11, and find_files, the
    // one tool marked localOnly, lies just before it. Inserting a tool earlier in the list moves
    // this index.
    remote.erase(remote.begin() + 10);
    // The grant allows drafts, and the three write tools are expected to stay on the list;
    // find_files alone is gone.
    EXPECT_EQ(list(AccessContext::remote(JSONValue::parse(R"({"permission":"drafts"})"))), remote);
}

TEST_F(ToolCatalogTest, InstructionsAreTheTwoParagraphsForAIClients)
{
    // The phrases checked below span sentence ends, so they catch a lost or reordered sentence as
    // well as a changed word.
    const std::string& text = VarnoltTools::instructions();
    EXPECT_TRUE(text.starts_with("Varnolt är ett bokföringsprogram för svenska småföretag "));
    EXPECT_NE(text.find("decimaltecken (\"1234.50\"). På konteringsrader"), std::string::npos);
    // Holds the paragraph break itself: the first paragraph ends at "till noll." and a blank line
    // follows.
    EXPECT_NE(text.find("till noll.\n\nVerifikationer skapas bara som utkast;"), std::string::npos);
    EXPECT_NE(text.find("vidare; leta upp filen med find_files (på datorn). Varje verifikation"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("om inte company_id anges (list_companies)."));
    EXPECT_EQ(text.find("Mac"), std::string::npos);

    // Every tool the text names is one this server serves; through the relay, whose web side
    // offers the upload link, find_files is not offered and the upload link takes its place.
    const auto served = [&](const std::string& name) {
        // Compares with the full local list, which includes find_files, not with what a remote
        // caller is shown.
        return std::any_of(
            tools.begin(), tools.end(), [&](const MCPTool& tool) { return tool.name == name; });
    };
    // The names are listed by hand. A tool newly mentioned in the instructions has to be added
    // here to be checked.
    for (const char* named : {"list_templates", "read_attachment", "find_files", "list_companies"})
        EXPECT_TRUE(served(named)) << named;
    // The two texts exclude each other's way of handing over a file: the local one must not
    // mention create_upload_link, and the relayed one must not mention find_files, which its
    // callers aren't offered.
    EXPECT_EQ(text.find("create_upload_link"), std::string::npos);
    const std::string& relayed = VarnoltTools::relayedInstructions();
    EXPECT_NE(relayed.find("vidare; ge en uppladdningslänk med create_upload_link (via webben)."),
              std::string::npos);
    EXPECT_EQ(relayed.find("find_files"), std::string::npos);
}

} // namespace
} // namespace varnolt
