#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/ToolError.h"
#include "mcp/protocol/AccessContext.h"
#include "mcp/protocol/MCPTool.h"

namespace varnolt {

// The twelve MCP tools over one company library. It keeps every company database it opens, one
// handle per company, for as long as it lives; both the command-line server and the app's relay
// connection make one of their own. Calls may come from several threads: the cache is the only
// state and is guarded.
class VarnoltTools : public std::enable_shared_from_this<VarnoltTools>
{
public:
    // The instructions for AI clients, sent in the answer to initialize: they name only tools
    // this server serves.
    static const std::string& instructions();
    // The same for the relay's hello, whose web side offers an upload link in place of find_files.
    static const std::string& relayedInstructions();

    // Owned by a shared pointer, since every tool descriptor keeps its tool set alive. Opens
    // nothing. `clock` tells the tools today's date and must outlive the tool set.
    static std::shared_ptr<VarnoltTools> create(CompanyLibrary library,
                                                const Clock& clock = systemClock());

    // Asks running checks of the books to stop, and waits for them: they end at once.
    ~VarnoltTools();
    VarnoltTools(const VarnoltTools&) = delete;
    VarnoltTools& operator=(const VarnoltTools&) = delete;

    // The twelve descriptors in list order, each bound to this tool set. Each answer ends with
    // what the checks of the books found that this caller has not heard yet (booksNotices), and,
    // while the figures of the company it read are being checked, a notice saying so.
    std::vector<MCPTool> tools();

    // The check of the books (AppDatabase::checkBooks) runs on a thread of its own once a company
    // is first opened, and again after another program changed its file, so no call waits for it;
    // until it has run, the figures are summed from the lines. What the ended checks of the
    // companies this caller may see found, in Swedish, one text per check: each caller (by its
    // rights and label) hears each once, a caller new to the tool set what the last check of each
    // company found. Empty when there is nothing (new) to tell.
    std::vector<std::string> booksNotices(const AccessContext& access);
    // Waits for the checks started so far to end. For tests and for the end of the server.
    void waitForBooksChecks();
    // Asks the running checks to stop: each ends soon, telling nothing, and the next start of
    // the server checks again. For the end of the server, which never waits for a check.
    void stopBooksChecks();

    const CompanyLibrary& library() const noexcept { return m_library; }

    // The handle of the company open in this process's window: calls on that company go through
    // it from now on, so that their writes reach the window's observations as the window's own
    // do (only those that read what a write changed), not as another program's change. Replaces
    // the handle given before; a handle the tools opened themselves is no longer used for it.
    // The window checks the books of that company and tells each check's end (booksChecked): the
    // tools start no check of it of their own, unless a call of theirs found its guards changed.
    void useOpenDatabase(std::string id, AppDatabase database);
    // The window's check of the books of company `id` ended, with what it tells the user in
    // Swedish (absent: nothing): told to the callers as the tools' own checks are.
    void booksChecked(const std::string& id, std::optional<std::string> notice);

    // A company folder listed without a company whose database file is missing or empty: its
    // state for list_companies and what opening it would find. Such books are a company all the
    // same, of which a call naming it is told why it cannot be opened.
    struct MissingBooks
    {
        const char* state;
        std::string problem;
    };

    static std::optional<MissingBooks> missingBooks(const CompanyLibrary& library,
                                                    const std::string& id);

    // The company a call works on, with its open database.
    struct CallContext
    {
        AppDatabase database;
        Company company;
    };

    // The steps the handlers share.

    // Refuses a local caller while AI programs on this computer are switched off.
    void checkLocalAccess(const AccessContext& access) const;
    // The company the call names ("company_id"), else the active company when the caller sees
    // it, else the first company the caller sees; its database (opened once, then kept) and its
    // company row. Throws ToolError for every refusal.
    CallContext context(const JSONValue& arguments, const AccessContext& access);
    // The year "fiscal_year_id" names exactly, else the year holding today, else the latest.
    FiscalYear fiscalYear(const JSONValue& arguments, const AppDatabase& database) const;

    // The voucher object of list_vouchers and create_voucher_draft: ids upper-case, amounts as
    // decimal texts, "reference" null while the voucher has no number.
    static JSONValue json(const VoucherDetail& detail);
    // An amount given to a tool: an integer is kronor, a double kronor rounded half away from zero
    // to öre, a text a typed amount (Money::parsing). Absent for anything else. Throws
    // ArithmeticError for a number beyond the öre range.
    static std::optional<Money> money(const JSONValue* value);

    // A file find_files found.
    struct FoundFile
    {
        std::filesystem::path path;
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
    };

    // The PDFs and pictures in each folder and its immediate sub-folders (hidden ones skipped),
    // modified at or after `since`, whose lower-cased name contains `query` (empty: any), in
    // folder order. Unreadable folders and files are passed over.
    static std::vector<FoundFile> recentFiles(const std::vector<std::filesystem::path>& folders,
                                              Instant since,
                                              std::string_view query);

    // The handlers, one per tool (tools/<Tool>.cpp).
    JSONValue::Array listCompanies(const AccessContext& access);
    JSONValue::Array getCompany(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array listAccounts(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array listTemplates(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array listVouchers(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array balances(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array listInbox(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array readAttachment(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array createDraft(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array deleteDraft(const JSONValue& arguments, const AccessContext& access);
    JSONValue::Array findFiles(const JSONValue& arguments, bool allowsLocalFiles, bool isLocal);
    JSONValue::Array addAttachment(const JSONValue& arguments, const AccessContext& access);

private:
    VarnoltTools(CompanyLibrary library, const Clock& clock);

    // The descriptors, one per tool (tools/<Tool>.cpp).
    MCPTool listCompaniesTool();
    MCPTool getCompanyTool();
    MCPTool listAccountsTool();
    MCPTool listTemplatesTool();
    MCPTool listVouchersTool();
    MCPTool balancesTool();
    MCPTool listInboxTool();
    MCPTool readAttachmentTool();
    MCPTool createDraftTool();
    MCPTool deleteDraftTool();
    MCPTool findFilesTool();
    MCPTool addAttachmentTool();

    // The open database of a visible company, opened on first use.
    AppDatabase database(const std::string& id);
    // Puts back guards another program took away since the last call and starts the check of the
    // books of `id` unless one runs or has run since the file last changed (m_openLock held).
    void checkBooksOnce(const std::string& id, const AppDatabase& opened);
    // Starts a check of the books whose notice tells first what `guards` found.
    void startBooksCheck(const std::string& id, const AppDatabase& opened, GuardsCheck guards);
    // Keeps what a check of `id` found for the callers (m_checksLock held).
    void keepFinding(const std::string& id, std::optional<std::string> message);
    // The notice as a caller reads it, naming the company when its name can be read.
    std::string companyNotice(const std::string& id, const std::string& message);
    // The handle the tools use for `id`, absent before they opened one.
    std::optional<AppDatabase> openHandle(const std::string& id);
    // Whether `id` is the company open in this process's window (useOpenDatabase).
    bool isWindowsCompany(const std::string& id);
    // Said after an answer on company `id` whose figures no check has vouched for while one runs
    // or is due; absent otherwise.
    std::optional<std::string> checkingNotice(const std::string& id,
                                              const std::optional<AppDatabase>& database,
                                              const std::string& companyName);

    CompanyLibrary m_library;
    const Clock* m_clock;
    std::mutex m_openLock;
    std::map<std::string, AppDatabase, std::less<>> m_open;
    std::optional<std::pair<std::string, AppDatabase>> m_shared;
    std::set<std::string, std::less<>> m_checked;

    struct BooksCheckRun
    {
        std::string companyId;
        std::future<std::optional<std::string>> message;
    };

    // What an ended check found, numbered in the order they ended.
    struct Finding
    {
        std::uint64_t number = 0;
        std::string companyId;
        std::optional<std::string> message;
    };

    std::mutex m_checksLock;
    std::vector<BooksCheckRun> m_checks;
    std::vector<Finding> m_findings;
    std::uint64_t m_findingsMade = 0;
    // Per caller, the number of the last finding it heard of.
    std::unordered_map<AccessContext, std::uint64_t> m_told;
    std::stop_source m_stopChecks;
};

} // namespace varnolt
