#include "mcp/VarnoltTools.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/foundation/Day.h"
#include "database/PassedOverRows.h"
#include "mcp/protocol/OutsideText.h"

namespace varnolt {

const std::string& VarnoltTools::instructions()
{
    static const std::string text =
        "Varnolt är ett bokföringsprogram för svenska småföretag (enskild firma och aktiebolag) "
        "som följer bokföringslagen och BAS-kontoplanen. Belopp anges i kronor som text med punkt "
        "som decimaltecken (\"1234.50\"). På konteringsrader är debet positivt och kredit "
        "negativt, och raderna ska summera till noll.\n"
        "\n"
        "Verifikationer skapas bara som utkast; användaren granskar och bokför dem själv i "
        "Varnolt. Använd helst en konteringsmall (list_templates) med beloppet inklusive moms, så "
        "blir momsen rätt. Läs ett kvitto med read_attachment och koppla det till utkastet med "
        "attachment_ids. Ett kvitto som användaren visar i chatten kan du se men inte skicka "
        "vidare; leta upp filen med find_files (på datorn). Varje verifikation ska ha datum för "
        "affärshändelsen, en text om vad den avser och en motpart. Verktygen gäller företaget som "
        "är öppet i Varnolt om inte company_id anges (list_companies).";
    return text;
}

const std::string& VarnoltTools::relayedInstructions()
{
    // Through the relay, files on this computer cannot be listed; the relay's web side offers an
    // upload link instead.
    static const std::string text = [] {
        std::string relayed = instructions();
        const std::string_view local = "leta upp filen med find_files (på datorn).";
        relayed.replace(relayed.find(local),
                        local.size(),
                        "ge en uppladdningslänk med create_upload_link (via webben).");
        return relayed;
    }();
    return text;
}

VarnoltTools::VarnoltTools(CompanyLibrary library, const Clock& clock)
    : m_library(std::move(library))
    , m_clock(&clock)
{}

std::shared_ptr<VarnoltTools> VarnoltTools::create(CompanyLibrary library, const Clock& clock)
{
    return std::shared_ptr<VarnoltTools>(new VarnoltTools(std::move(library), clock));
}

namespace {

// The company a tool call read, recorded by context() for the notices after its answer. One per
// call, on the thread that runs it.
class CallRecord
{
public:
    CallRecord()
        : m_outer(innermost)
    {
        innermost = this;
    }

    ~CallRecord() { innermost = m_outer; }

    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    static CallRecord* current() { return innermost; }

    std::string companyId;
    std::optional<AppDatabase> database;
    std::string companyName;

private:
    static thread_local CallRecord* innermost;
    CallRecord* m_outer;
};

thread_local CallRecord* CallRecord::innermost = nullptr;

std::string noticeAbout(const std::string& companyName, const std::string& message)
{
    return "Meddelande från Varnolt om bokföringen"
           + (companyName.empty() ? std::string() : " i " + companyName) + ": " + message;
}

// What a caller is told of one company's check at most: the last ones, for a caller that has not
// called for a long time.
constexpr std::size_t findingsKept = 20;

} // namespace

std::vector<MCPTool> VarnoltTools::tools()
{
    std::vector<MCPTool> tools{
        listCompaniesTool(),
        getCompanyTool(),
        listAccountsTool(),
        listTemplatesTool(),
        listVouchersTool(),
        balancesTool(),
        listInboxTool(),
        readAttachmentTool(),
        createDraftTool(),
        deleteDraftTool(),
        findFilesTool(),
        addAttachmentTool(),
    };
    for (MCPTool& tool : tools) {
        tool.run = [self = shared_from_this(), run = std::move(tool.run)](
                       const JSONValue& arguments, const AccessContext& access) {
            // Rows a list passes over are named after the answer.
            const PassedOverRows passedOver;
            const CallRecord record;
            JSONValue::Array content = run(arguments, access);
            if (!passedOver.rows().empty())
                content.emplace_back(
                    JSONValue::Object{{"type", "text"}, {"text", passedOver.notice()}});
            if (std::optional<std::string> checking =
                    self->checkingNotice(record.companyId, record.database, record.companyName))
                content.emplace_back(
                    JSONValue::Object{{"type", "text"}, {"text", std::move(*checking)}});
            for (std::string& notice : self->booksNotices(access))
                content.emplace_back(
                    JSONValue::Object{{"type", "text"}, {"text", std::move(notice)}});
            return content;
        };
    }
    return tools;
}

std::optional<std::string> VarnoltTools::checkingNotice(const std::string& id,
                                                        const std::optional<AppDatabase>& database,
                                                        const std::string& companyName)
{
    if (!database)
        return std::nullopt;
    try {
        bool due = false;
        {
            std::lock_guard lock(m_checksLock);
            due = std::any_of(m_checks.begin(), m_checks.end(), [&](const BooksCheckRun& check) {
                return check.companyId == id
                       && check.message.wait_for(std::chrono::seconds(0))
                              != std::future_status::ready;
            });
        }
        // The tools start a check whenever one is due, before the call reads: the window does so
        // for its own company, which is asked.
        if (!due && isWindowsCompany(id))
            due = database->booksCheckDue();
        if (!due || database->keptSumsTrusted())
            return std::nullopt;
    } catch (...) {
        // Unreadable now: the answer itself, or the next, tells why.
        return std::nullopt;
    }
    return noticeAbout(companyName,
                       "siffrorna kontrolleras just nu. Bokföringen har inte kontrollerats sedan "
                       "den ändrades senast, kanske av ett annat program, så siffrorna i svaret är "
                       "räknade direkt från de bokförda raderna och har ännu inte jämförts med det "
                       "som bokfördes. Vad kontrollen hittar berättas i ett senare svar.");
}

bool VarnoltTools::isWindowsCompany(const std::string& id)
{
    std::lock_guard lock(m_openLock);
    return m_shared && m_shared->first == id;
}

std::vector<std::string> VarnoltTools::booksNotices(const AccessContext& access)
{
    std::vector<std::pair<std::string, std::string>> told;
    {
        std::lock_guard lock(m_checksLock);
        std::erase_if(m_checks, [&](BooksCheckRun& check) {
            if (check.message.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            keepFinding(check.companyId, check.message.get());
            return true;
        });
        const auto heard = m_told.find(access);
        for (auto finding = m_findings.begin(); finding != m_findings.end(); ++finding) {
            // A caller hears only of the companies it may see.
            if (!finding->message
                || (access.companies
                    && std::find(
                           access.companies->begin(), access.companies->end(), finding->companyId)
                           == access.companies->end()))
                continue;
            // A caller new to the tool set hears what the last check of each company found.
            const bool isNew =
                heard != m_told.end()
                    ? finding->number > heard->second
                    : std::none_of(std::next(finding), m_findings.end(), [&](const Finding& later) {
                          return later.companyId == finding->companyId;
                      });
            if (isNew)
                told.emplace_back(finding->companyId, *finding->message);
        }
        m_told.insert_or_assign(access, m_findingsMade);
    }
    std::vector<std::string> notices;
    notices.reserve(told.size());
    for (const auto& [id, message] : told)
        notices.push_back(companyNotice(id, message));
    return notices;
}

void VarnoltTools::keepFinding(const std::string& id, std::optional<std::string> message)
{
    const auto last = std::find_if(m_findings.rbegin(), m_findings.rend(), [&](const Finding& f) {
        return f.companyId == id;
    });
    // Two checks of one change (the window's and one a call started) tell nothing new.
    if (last != m_findings.rend() && last->message == message)
        return;
    m_findings.push_back(Finding{++m_findingsMade, id, std::move(message)});
    if (std::count_if(m_findings.begin(),
                      m_findings.end(),
                      [&](const Finding& f) { return f.companyId == id; })
        > static_cast<std::ptrdiff_t>(findingsKept))
        m_findings.erase(std::find_if(m_findings.begin(), m_findings.end(), [&](const Finding& f) {
            return f.companyId == id;
        }));
}

std::optional<AppDatabase> VarnoltTools::openHandle(const std::string& id)
{
    std::lock_guard lock(m_openLock);
    if (m_shared && m_shared->first == id)
        return m_shared->second;
    if (auto found = m_open.find(id); found != m_open.end())
        return found->second;
    return std::nullopt;
}

std::string VarnoltTools::companyNotice(const std::string& id, const std::string& message)
{
    std::string name;
    try {
        if (std::optional<AppDatabase> handle = openHandle(id))
            if (std::optional<Company> company = handle->observeCompany().current())
                name = company->name;
    } catch (...) {
        // Told without the company's name.
    }
    return noticeAbout(name, message);
}

void VarnoltTools::booksChecked(const std::string& id, std::optional<std::string> notice)
{
    std::lock_guard lock(m_checksLock);
    keepFinding(id, std::move(notice));
}

void VarnoltTools::waitForBooksChecks()
{
    std::lock_guard lock(m_checksLock);
    for (const auto& check : m_checks)
        check.message.wait();
}

void VarnoltTools::stopBooksChecks()
{
    m_stopChecks.request_stop();
}

VarnoltTools::~VarnoltTools()
{
    // The futures wait for their checks as they go; stopped, those end at once.
    stopBooksChecks();
}

void VarnoltTools::checkLocalAccess(const AccessContext& access) const
{
    // Relayed callers have switches of their own at the relay.
    if (access.isLocal && !m_library.allowsAIAccess())
        throw ToolError("AI-program på datorn är avstängda i Varnolt. Slå på dem under "
                        "Inställningar → Anslutningar.");
}

std::optional<VarnoltTools::MissingBooks> VarnoltTools::missingBooks(const CompanyLibrary& library,
                                                                     const std::string& id)
{
    namespace fs = std::filesystem;
    const fs::path folder = library.folder(id);
    const fs::path file = folder / AppDatabase::databaseFilename;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found)
        return MissingBooks{"missing",
                            "Databasfilen " + std::string(AppDatabase::databaseFilename)
                                + " saknas i företagets mapp (" + folder.string()
                                + "). Har den flyttats, lägg tillbaka den dit; annars kan en "
                                  "säkerhetskopia av den läggas där."};
    if (!error && fs::is_regular_file(status) && fs::file_size(file, error) == 0 && !error)
        return MissingBooks{"empty",
                            "Databasfilen " + std::string(AppDatabase::databaseFilename)
                                + " i företagets mapp (" + folder.string()
                                + ") är tom (0 byte): bokföringen finns inte i den. Lägg "
                                  "tillbaka en säkerhetskopia av den."};
    return std::nullopt;
}

VarnoltTools::CallContext VarnoltTools::context(const JSONValue& arguments,
                                                const AccessContext& access)
{
    checkLocalAccess(access);

    std::vector<std::string> visible;
    // Companies whose books are there but cannot be opened, with what opening them says.
    std::vector<CompanyLibrary::Entry> unusable;
    // Books listed while being checked, whose opening may still refuse them.
    std::vector<std::string> beingChecked;
    // Folders the caller may see whose database holds no company (not set up, or no books).
    std::vector<std::string> unnamed;
    const auto maySee = [&](const std::string& id) {
        return !access.companies
               || std::find(access.companies->begin(), access.companies->end(), id)
                      != access.companies->end();
    };
    for (CompanyLibrary::Entry& entry : m_library.entries()) {
        if (!maySee(entry.id))
            continue;
        // Books being checked open once the check has ended: opening waits for it.
        if (entry.isUnusable())
            unusable.push_back(std::move(entry));
        else if (entry.isSetUp()
                 || entry.condition == CompanyLibrary::Entry::Condition::beingChecked) {
            if (entry.condition == CompanyLibrary::Entry::Condition::beingChecked)
                beingChecked.push_back(entry.id);
            visible.push_back(std::move(entry.id));
        } else {
            unnamed.push_back(std::move(entry.id));
        }
    }
    const auto contains = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    const auto isUnusable = [&](const std::string& id) {
        return std::any_of(
            unusable.begin(), unusable.end(), [&](const auto& e) { return e.id == id; });
    };

    std::string id;
    // Whether the call goes to the company open in the app because it named none: that company
    // answers or the call is refused, never another company in its place.
    bool openInApp = false;
    const JSONValue* given = arguments["company_id"];
    if (given != nullptr && given->string() != nullptr) {
        id = *given->string();
    } else if (std::optional<std::string> active = m_library.activeId();
               active
               && (contains(visible, *active) || contains(unnamed, *active)
                   || isUnusable(*active))) {
        id = *active;
        openInApp = true;
    } else if (!visible.empty()) {
        id = visible.front();
    } else if (!unusable.empty()) {
        id = unusable.front().id;
    } else {
        throw ToolError("Det finns inget företag i Varnolt än.");
    }

    // Why the company cannot be opened: said of the company open in the app by its folder, of
    // one the call named by its id.
    const auto refused = [&](const std::string& why) {
        if (!openInApp)
            return ToolError("Företaget med id " + OutsideText::clipped(id) + " kan inte öppnas. "
                             + why);
        return ToolError("Företaget som är öppet i Varnolt (mappen " + m_library.folder(id).string()
                         + ") kan inte öppnas. " + why
                         + " Inget annat företag används i dess ställe: ange company_id för att "
                           "arbeta med ett annat (se list_companies).");
    };
    for (const CompanyLibrary::Entry& entry : unusable)
        if (entry.id == id)
            throw refused(entry.problem);
    if (contains(unnamed, id)) {
        if (std::optional<MissingBooks> missing = missingBooks(m_library, id))
            throw refused(missing->problem);
        if (openInApp)
            throw ToolError("Företaget som är öppet i Varnolt (mappen "
                            + m_library.folder(id).string()
                            + ") är inte upplagt än. Lägg upp det i Varnolt först, eller ange "
                              "company_id för att arbeta med ett annat företag (se "
                              "list_companies).");
    }
    // A hidden company gets the same answer as one that does not exist.
    if (!contains(visible, id))
        throw ToolError("Hittade inget företag med id " + OutsideText::clipped(id)
                        + ". Se list_companies.");

    AppDatabase opened = [&] {
        try {
            return database(id);
        } catch (const StoreError& error) {
            // Refused when its check ended, or become unusable since the listing: said as a
            // company listed unusable would be.
            if (!openInApp && !contains(beingChecked, id))
                throw;
            throw refused(error.what());
        }
    }();
    std::optional<Company> company = opened.observeCompany().current();
    if (!company)
        throw ToolError("Företaget är inte klart än.");
    if (CallRecord* record = CallRecord::current()) {
        record->companyId = id;
        record->database = opened;
        record->companyName = company->name;
    }
    return CallContext{std::move(opened), std::move(*company)};
}

void VarnoltTools::useOpenDatabase(std::string id, AppDatabase database)
{
    std::lock_guard lock(m_openLock);
    // The window checks it and tells what it found (booksChecked).
    m_checked.insert(id);
    m_shared.emplace(std::move(id), std::move(database));
}

AppDatabase VarnoltTools::database(const std::string& id)
{
    // Held while opening, so that concurrent calls open a company once and never see a
    // half-stored entry; a failed open stores nothing.
    std::lock_guard lock(m_openLock);
    if (m_shared && m_shared->first == id) {
        checkBooksOnce(id, m_shared->second);
        return m_shared->second;
    }
    if (auto found = m_open.find(id); found != m_open.end()) {
        checkBooksOnce(id, found->second);
        return found->second;
    }
    AppDatabase opened = m_library.open(id);
    m_open.emplace(id, opened);
    checkBooksOnce(id, opened);
    return opened;
}

void VarnoltTools::checkBooksOnce(const std::string& id, const AppDatabase& opened)
{
    const bool first = !m_checked.contains(id);
    // Another program may have dropped a guard since the last call: put back before this call
    // reads a figure, and the books checked again for what came in meanwhile.
    GuardsCheck guards =
        first ? opened.guardsCheckedAtOpening() : opened.checkGuardsIfSchemaChanged();
    if (!first && !guards.foundNothing()) {
        startBooksCheck(id, opened, std::move(guards));
        return;
    }
    {
        std::lock_guard checks(m_checksLock);
        // Once per opening, and again once the file's schema changed (a guard taken away or put
        // back): until then the figures are summed from the lines.
        const bool running = std::any_of(m_checks.begin(), m_checks.end(), [&](const auto& check) {
            return check.companyId == id
                   && check.message.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        });
        if (running)
            return;
    }
    if (!first) {
        // The window checks its company when another program changed it, and tells.
        if (m_shared && m_shared->first == id)
            return;
        try {
            if (!opened.booksCheckDue())
                return;
        } catch (...) {
            // Unreadable now: the call itself tells why.
            return;
        }
    }
    m_checked.insert(id);
    startBooksCheck(id, opened, std::move(guards));
}

void VarnoltTools::startBooksCheck(const std::string& id,
                                   const AppDatabase& opened,
                                   GuardsCheck guards)
{
    auto run = [opened,
                guards = std::move(guards),
                stop = m_stopChecks.get_token()]() -> std::optional<std::string> {
        // The guards put back changed the schema: the app's window looks again.
        if (guards.restored)
            AppDatabase::announceExternalChange();
        std::optional<std::string> message = guardsCheckMessage(guards);
        try {
            const BooksCheck check = opened.checkBooks(stop);
            if (stop.stop_requested())
                return std::nullopt; // the server is ending: no one to tell
            if (const std::optional<std::string> books = booksCheckMessage(check))
                message = message ? *message + "\n\n" + *books : *books;
            if (check.rebuiltSums)
                AppDatabase::announceExternalChange();
        } catch (...) {
            // Busy or unreadable now: the next start of the server checks again.
        }
        return message;
    };
    std::lock_guard checks(m_checksLock);
    m_checks.push_back(BooksCheckRun{id, std::async(std::launch::async, std::move(run))});
}

FiscalYear VarnoltTools::fiscalYear(const JSONValue& arguments, const AppDatabase& database) const
{
    std::vector<FiscalYear> years = database.observeFiscalYears().current();
    const JSONValue* given = arguments["fiscal_year_id"];
    if (given != nullptr && given->string() != nullptr) {
        // Letter case counts: ids are matched in the upper-case form the tools print.
        for (const FiscalYear& year : years)
            if (year.id.text() == *given->string())
                return year;
        throw ToolError("Hittade inget räkenskapsår med det id:t. Se get_company.");
    }
    if (years.empty())
        throw ToolError("Det finns inget räkenskapsår.");
    Day today = Day::today(*m_clock);
    for (const FiscalYear& year : years)
        if (year.contains(today))
            return year;
    return years.front();
}

} // namespace varnolt
