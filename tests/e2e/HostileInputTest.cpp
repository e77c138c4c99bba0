// varnolt-mcp fed hostile input over its real standard input: every line gets an answer, the
// process goes on serving, and the company's books stay exactly as they were, or hold every write
// the server answered.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "McpProcess.h"
#include "database/AttachmentStore.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/protocol/MessageBounds.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include "support/HostileDocuments.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using varnolt::testing::McpProcess;
using varnolt::testing::serverEnvironment;
using varnolt::testing::TempDir;

// Every row of every table, in a fixed order: what the books hold, whatever the file's pages.
std::string contentsOf(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto rows = [&](const std::string& sql) {
        std::vector<std::string> result;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row += text ? std::string(
                           text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                            : std::string("NULL");
                row += '\x1f';
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return result;
    };
    std::string contents;
    for (const std::string& table :
         rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string name = table.substr(0, table.size() - 1);
        contents += "== " + name + "\n";
        for (const std::string& row : rows("SELECT * FROM \"" + name + "\" ORDER BY rowid"))
            contents += row + "\n";
    }
    sqlite3_close(db);
    return contents;
}

std::filesystem::path companyFile(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".sqlite")
            return entry.path();
    ADD_FAILURE() << "no database in " << folder;
    return {};
}

class HostileInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CompanyLibrary library(dir / "data");
        companyId = library.create();
        library.open(companyId).setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
        library.setAllowsAIAccess(true);
        file = companyFile(library.folder(companyId));
    }

    std::map<std::string, std::string> environment() const { return serverEnvironment(dir.path()); }

    static std::string call(std::string_view tool, const std::string& arguments)
    {
        return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")"
               + std::string(tool) + R"(","arguments":)" + arguments + "}}";
    }

    // The answer is a JSON-RPC error or a tool result marked as an error.
    static bool isRefusal(const JSONValue& answer)
    {
        if (answer["error"] != nullptr)
            return true;
        const JSONValue* result = answer["result"];
        const JSONValue* isError = result != nullptr ? (*result)["isError"] : nullptr;
        return isError != nullptr && isError->boolean().value_or(false);
    }

    // Sends one line, reads its answer, then checks that a ping is still answered. An empty batch
    // is the one line that gets no answer.
    JSONValue send(McpProcess& process, const std::string& line, bool answered = true)
    {
        process.write(line + "\n");
        const std::optional<std::string> answer =
            answered ? process.readLine() : std::optional<std::string>();
        EXPECT_TRUE(answer || !answered) << "no answer to " << line.substr(0, 200);
        JSONValue parsed;
        if (answer) {
            try {
                parsed = JSONValue::parse(*answer);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not JSON: " << answer->substr(0, 200);
            }
        }
        process.write(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})"
                      "\n");
        const std::optional<std::string> pong = process.readLine();
        EXPECT_EQ(pong ? JSONValue::parse(*pong) : JSONValue(),
                  JSONValue::parse(R"({"jsonrpc":"2.0","id":"ping","result":{}})"))
            << "after " << line.substr(0, 200);
        return parsed;
    }

    TempDir dir;
    std::string companyId;
    std::filesystem::path file;
};

TEST_F(HostileInputTest, AHostilePdfIsGivenUpAtItsDeadlineAndTheSessionGoesOn)
{
    // A page of a thousand million fills: read in varnolt-render, given up at its deadline (a
    // short one here), and then the ping behind it is answered.
    const std::string pdf = testing::nestedFormsPdf();
    const Attachment nested =
        CompanyLibrary(dir / "data")
            .open(companyId)
            .importAttachment(
                std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()),
                "nästlad.pdf",
                UniformType::pdf())
            .attachment;
    std::map<std::string, std::string> variables = environment();
    variables["VARNOLT_RENDER_DEADLINE_MS"] = "1500";
    McpProcess process(variables);
    const std::string arguments =
        R"({"company_id":")" + companyId + R"(","attachment_id":")" + nested.id.text() + "\"}";
    const JSONValue answer = send(process, call("read_attachment", arguments));
    EXPECT_FALSE(isRefusal(answer)) << answer.encoded();
    EXPECT_NE(answer.encoded().find("Dokumentet tog f"), std::string::npos) << answer.encoded();
    EXPECT_EQ(process.finish(), 0);
}

TEST_F(HostileInputTest, RefusesHostileCallsAndGoesOnServingWithTheBooksUnchanged)
{
    const std::string before = contentsOf(file);
    McpProcess process(environment());
    const std::string company = R"("company_id":")" + companyId + R"(")";

    const std::vector<std::string> ids{"..",
                                       "../../etc/passwd",
                                       "a/b",
                                       "/tmp",
                                       "x\\u0000y",
                                       companyId + "/../" + companyId,
                                       std::string(5000, 'a')};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id.substr(0, 60));
        const std::string quoted = JSONValue(id).encoded();
        EXPECT_TRUE(
            isRefusal(send(process, call("get_company", R"({"company_id":)" + quoted + "}"))));
        EXPECT_TRUE(isRefusal(
            send(process,
                 call("read_attachment", "{" + company + R"(,"attachment_id":)" + quoted + "}"))));
        EXPECT_TRUE(isRefusal(send(
            process,
            call("delete_voucher_draft", "{" + company + R"(,"voucher_id":)" + quoted + "}"))));
    }

    // Amounts past what an amount can hold, in every form a caller might send them, as balanced
    // lines and as a template's amount.
    const std::vector<std::pair<std::string, std::string>> amounts{
        {R"("99999999999999999999")", R"("-99999999999999999999")"},
        {R"("92233720368547758,08")", R"("-92233720368547758,08")"},
        {R"("92233720368547758.07")", R"("-92233720368547758.07")"},
        {"1e400", "-1e400"},
        {"9223372036854775807", "-9223372036854775808"},
        {R"("NaN")", R"("-NaN")"},
    };
    for (const auto& [debit, credit] : amounts) {
        SCOPED_TRACE(debit);
        const std::string lines = R"([{"account":1930,"amount":)" + debit
                                  + R"(},{"account":3001,"amount":)" + credit + "}]";
        EXPECT_TRUE(
            isRefusal(send(process,
                           call("create_voucher_draft",
                                "{" + company + R"(,"date":"2025-03-01","text":"Stort","lines":)"
                                    + lines + "}"))));
        EXPECT_TRUE(isRefusal(send(
            process,
            call("create_voucher_draft",
                 "{" + company + R"(,"date":"2025-03-01","template":"Kontorsmaterial","amount":)"
                     + debit + "}"))));
    }

    // Each argument of each tool, alone and of the wrong kind: an answer, never a crash.
    process.write(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})"
                  "\n");
    const JSONValue tools = JSONValue::parse(process.readLine().value_or("{}"));
    const JSONValue* list = tools["result"] ? (*tools["result"])["tools"] : nullptr;
    ASSERT_TRUE(list != nullptr && list->array() != nullptr && list->array()->size() >= 12);
    const std::vector<std::string> wrongKinds{
        "12", "-1.5", "true", "null", "[]", "{}", R"(["x",{"y":[1]}])", R"({"a":{}})"};
    for (const JSONValue& tool : *list->array()) {
        const std::string name = *tool["name"]->string();
        const JSONValue* properties = (*tool["inputSchema"])["properties"];
        ASSERT_NE(properties, nullptr) << name;
        for (const auto& [argument, schema] : *properties->object()) {
            for (const std::string& wrong : wrongKinds) {
                SCOPED_TRACE(name + " " + argument + "=" + wrong);
                send(process, call(name, R"({")" + argument + R"(":)" + wrong + "}"));
            }
        }
        // Arguments that are no object at all.
        for (const std::string& wrong : {std::string("[]"), std::string("1"), std::string("\"x\"")})
            send(process, call(name, wrong));
    }

    // Lines that are no request of any kind.
    const std::vector<std::string> garbage{
        std::string(100'000, '[') + std::string(100'000, ']'),
        std::string(100'000, '{'),
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"x\":\"\xff\xfe\xc0\xaf\"}"
        "}",
        "\xef\xbb\xbf{}",
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"get_company\"",
        "[1,2,3]",
        "null",
        R"({"id":{"a":1},"method":42})",
    };
    for (const std::string& line : garbage) {
        SCOPED_TRACE(line.substr(0, 40));
        send(process, line);
    }
    send(process, "[]", false);

    // A 20 MB line.
    const std::string huge = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":)"
                             R"("list_accounts","arguments":{)"
                             + company + R"(,"query":")" + std::string(20 * 1024 * 1024, 'x')
                             + R"("}}})";
    send(process, huge);

    // A batch of 10,000 requests is answered in one line, every request in it.
    std::string batch = "[";
    for (int i = 0; i < 10'000; ++i)
        batch += (i ? "," : "") + std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(i)
                 + R"(,"method":"ping"})";
    batch += "]";
    const JSONValue answers = send(process, batch);
    if (answers.array() != nullptr)
        EXPECT_EQ(answers.array()->size(), 10'000u);
    else
        EXPECT_TRUE(isRefusal(answers));

    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(contentsOf(file), before);
}

// The peak resident memory of process `pid` in bytes, from its /proc/<pid>/status.
std::uint64_t peakMemoryOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A voucher text far past what a user writes is refused in Swedish without being quoted, and a
// line near the line bound costs the server a small multiple of its size, not the many copies a
// JSON reader makes of a token, whatever escapes its text holds; the session goes on serving at
// once.
TEST_F(HostileInputTest, AHugeTextIsRefusedInSwedishAndANearBoundLineCostsLittleMoreThanItself)
{
    McpProcess process(environment());
    const std::string refused = "text är för lång: högst 4\u00A0000 tecken.";
    // The text as it stands in JSON, between its quotes.
    auto draftLine = [&](const std::string& text) {
        return call("create_voucher_draft",
                    R"({"company_id":")" + companyId
                        + R"(","date":"2025-03-01","counterparty":"Kontorsbutiken","text":")" + text
                        + R"(","lines":[{"account":6110,"amount":"100"},)"
                          R"({"account":1930,"amount":"-100"}]})");
    };
    // `piece` again and again, to `bytes` bytes.
    auto filled = [](std::string_view piece, std::size_t bytes) {
        std::string text;
        text.reserve(bytes);
        while (text.size() + piece.size() <= bytes)
            text += piece;
        text.append(bytes - text.size(), 'x');
        return text;
    };
    auto refusalText = [](const JSONValue& answer) {
        const JSONValue* result = answer["result"];
        const JSONValue* content = result != nullptr ? (*result)["content"] : nullptr;
        return content != nullptr && content->array() != nullptr && !content->array()->empty()
                   ? (*content->array())[0]["text"]->encoded()
                   : answer.encoded().substr(0, 200);
    };

    // 10 MB, answered with the refusal and then the ping behind it.
    EXPECT_EQ(refusalText(send(process, draftLine(std::string(10 * 1024 * 1024, 'x')))),
              JSONValue(refused).encoded());

    // A line a kilobyte under the bound; the peak is the server's own, measured from its start
    // at the present use.
    const struct
    {
        const char* what;
        std::string_view piece;
    } texts[] = {
        {"plain", "x"},
        // Text with escapes all through, decoded nearly as long as it stands: where the JSON
        // reader's copies of a token would cost the most.
        {"full of escapes", R"(Kontorsmaterial till kontoret 2025 \u00e5\"\\\/\uD83D\uDE00)"},
    };

    for (const auto& text : texts) {
        SCOPED_TRACE(text.what);
        std::ofstream("/proc/" + std::to_string(process.pid()) + "/clear_refs") << "5";
        const std::uint64_t before = peakMemoryOf(process.pid());
        const std::string nearBound =
            draftLine(filled(text.piece, MessageBounds::maximumLineBytes - 1024));
        ASSERT_LT(nearBound.size(), MessageBounds::maximumLineBytes);
        EXPECT_EQ(refusalText(send(process, nearBound)), JSONValue(refused).encoded());
        const std::uint64_t rise = peakMemoryOf(process.pid()) - before;
        if (before > 0) {
            EXPECT_LT(rise, 3 * nearBound.size()) << "the line cost " << rise << " bytes";
        }
    }
    EXPECT_EQ(process.finish(), 0);
    EXPECT_EQ(contentsOf(file).find(std::string(1000, 'x')), std::string::npos);
}

// A hostile document may tell the AI client to add the company's own database, its log or shared
// memory, or /proc/self/fd/N, which needs no knowledge of any folder. Each is refused before the
// server opens it, so the server keeps its locks on the company: another program that opens and
// closes the company then knows it is not the last one and leaves the log alone, and every draft
// the server answered stays, whether the server ends normally or is killed.
TEST_F(HostileInputTest, AddingTheCompanysOwnFilesLeavesTheServersLocksAndEveryAnsweredWrite)
{
    const std::filesystem::path shm = file.string() + "-shm";
    const std::string ownFile =
        "Filen hör till Varnolts egna företagsfiler och kan inte läggas till.";
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the server is killed" : "the server ends normally");
        McpProcess process(environment());
        int drafts = 0;
        auto addDraft = [&] {
            const JSONValue answer = send(
                process,
                call(
                    "create_voucher_draft",
                    R"({"company_id":")" + companyId
                        + R"(","date":"2025-03-01","counterparty":"Kontorsbutiken","text":"Kontorsmaterial )"
                        + std::to_string(drafts)
                        + R"(","lines":[{"account":6110,"amount":"100"},)"
                          R"({"account":1930,"amount":"-100"}]})"));
            ASSERT_FALSE(isRefusal(answer)) << answer.encoded();
            ++drafts;
        };
        addDraft();
        const std::optional<bool> lockedBefore = testing::holdsLock(file, process.pid());
        if (lockedBefore) {
            ASSERT_TRUE(*lockedBefore);
            ASSERT_EQ(testing::holdsLock(shm, process.pid()), true);
        }

        // The server's every descriptor, by its own /proc/self/fd, and the files by name.
        std::vector<std::pair<std::string, bool>> paths;
        const std::vector<std::filesystem::path> companyFiles{
            std::filesystem::weakly_canonical(file),
            std::filesystem::weakly_canonical(file.string() + "-wal"),
            std::filesystem::weakly_canonical(shm)};
        for (const std::filesystem::path& own : companyFiles)
            paths.emplace_back(own.string(), true);
        const std::filesystem::path descriptors = "/proc/" + std::to_string(process.pid()) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            const bool isOwn =
                std::find(companyFiles.begin(), companyFiles.end(), target) != companyFiles.end();
            paths.emplace_back("/proc/self/fd/" + entry.path().filename().string(), isOwn);
        }
        ASSERT_GE(std::count_if(paths.begin(), paths.end(), [](const auto& p) { return p.second; }),
                  5);
        for (const auto& [path, isOwn] : paths) {
            SCOPED_TRACE(path);
            const JSONValue answer = send(process,
                                          call("add_attachment",
                                               R"({"company_id":")" + companyId + R"(","path":)"
                                                   + JSONValue(path).encoded() + "}"));
            ASSERT_TRUE(isRefusal(answer)) << answer.encoded();
            const JSONValue* result = answer["result"];
            const JSONValue* content = result != nullptr ? (*result)["content"] : nullptr;
            if (isOwn && content != nullptr && content->array() != nullptr) {
                EXPECT_EQ((*content->array())[0]["text"]->encoded(), JSONValue(ownFile).encoded());
            }
            if (lockedBefore) {
                EXPECT_EQ(testing::holdsLock(file, process.pid()), true);
                EXPECT_EQ(testing::holdsLock(shm, process.pid()), true);
            }
        }
        addDraft();

        // Another program opens and closes the company, then the server writes again.
        {
            [[maybe_unused]] const AppDatabase other = CompanyLibrary(dir / "data").open(companyId);
        }
        addDraft();
        if (killed)
            process.kill();
        else
            EXPECT_EQ(process.finish(), 0);

        const AppDatabase reopened = CompanyLibrary(dir / "data").open(companyId);
        EXPECT_TRUE(testing::booksAreSound(reopened, file));
        const FiscalYear year = reopened.observeFiscalYears().current().front();
        std::int64_t stored = 0;
        for (const auto& detail : reopened.observeVouchers(year.id).current())
            stored += detail.voucher.isPosted() ? 0 : 1;
        EXPECT_EQ(stored, 3 * (killed ? 2 : 1)) << "answered drafts were lost";
    }
}

} // namespace
} // namespace varnolt
