#include "database/internal/KeptVerdicts.h"

#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "core/foundation/Coding.h"
#include "database/UserMessage.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::companyfile {

namespace fs = std::filesystem;

std::string systemReason(int error)
{
    return systemFailureReason(std::error_code(error, std::generic_category()));
}

fs::path logOf(const fs::path& file)
{
    return file.string() + "-wal";
}

fs::path withoutTrailingSeparator(fs::path folder)
{
    while (folder.has_relative_path() && folder.filename().empty()) {
        folder = folder.parent_path();
    }
    return folder;
}

namespace {

// Where the private copies of a company folder's pair are made and their verdicts kept: beside
// "Företag" under the data root, on the disk that holds the books (the temporary folder may be
// small, in memory, or gone), never inside a company folder.
fs::path checksFolderOf(const fs::path& folder)
{
    const fs::path company = withoutTrailingSeparator(folder);
    const fs::path parent = company.parent_path();
    // The library's folder of companies; any other folder is a data root of the older layout.
    const fs::path dataRoot =
        parent.filename() == fs::path("Företag") ? parent.parent_path() : company;
    return dataRoot / ".kontroll";
}

std::string checkKey(const fs::path& folder)
{
    return withoutTrailingSeparator(folder).filename().string();
}

[[noreturn]] void throwUnusableChecksFolder(const fs::path& folder, int error)
{
    throw NotReadableNow("mappen för kontrollkopior (" + checksFolderOf(folder).string()
                         + ") går inte att använda (" + systemReason(error) + ")");
}

} // namespace

PrivateCopyArea::PrivateCopyArea(const fs::path& folder)
{
    const fs::path checks = checksFolderOf(folder);
    std::error_code error;
    if (!createPrivateDirectories(checks, error)) {
        throwUnusableChecksFolder(folder, error.value());
    }
    const std::string key = checkKey(folder);
    const fs::path lock = checks / (key + ".lås");
    m_lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        throwUnusableChecksFolder(folder, errno);
    }
    while (::flock(m_lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int failure = errno;
            ::close(m_lock);
            throwUnusableChecksFolder(folder, failure);
        }
    }
    m_path = checks / key;
    fs::remove_all(m_path, error);
    if (error || !fs::create_directory(m_path, error) || error) {
        const int failure = error ? error.value() : EEXIST;
        ::close(m_lock);
        throwUnusableChecksFolder(folder, failure);
    }
    fs::permissions(m_path, fs::perms::owner_all, error);
}

PrivateCopyArea::~PrivateCopyArea()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
    ::close(m_lock);
}

FileIdentity identityOf(const fs::path& path)
{
    struct stat facts
    {};

    if (::stat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        throw NotReadableNow(systemReason(errno));
    }
    return FileIdentity{static_cast<std::uint64_t>(facts.st_dev),
                        static_cast<std::uint64_t>(facts.st_ino),
                        static_cast<std::int64_t>(facts.st_size),
                        static_cast<std::int64_t>(facts.st_mtim.tv_sec),
                        static_cast<std::int64_t>(facts.st_mtim.tv_nsec)};
}

PairIdentity pairIdentity(const fs::path& file)
{
    return PairIdentity{identityOf(file), identityOf(logOf(file))};
}

std::optional<CopyVerdict> KeptVerdicts::find(const PairIdentity& pair)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_verdicts.find(pair);
    if (found == m_verdicts.end()) {
        return std::nullopt;
    }
    return found->second;
}

void KeptVerdicts::keep(const PairIdentity& pair, const CopyVerdict& verdict)
{
    const std::lock_guard lock(m_mutex);
    // Pairs pass by as logs are folded in; a few company folders need only a few entries.
    if (m_verdicts.size() >= 256) {
        m_verdicts.clear();
    }
    m_verdicts.insert_or_assign(pair, verdict);
}

KeptVerdicts& keptVerdicts()
{
    // Never destroyed: a check on a thread of its own may still end while the process exits.
    static KeptVerdicts* const verdicts = new KeptVerdicts;
    return *verdicts;
}

namespace {

Json identityJson(const FileIdentity& identity)
{
    return Json::array(
        {identity.device, identity.inode, identity.size, identity.seconds, identity.nanoseconds});
}

FileIdentity identityFromJson(const Json& json)
{
    return FileIdentity{json.at(0).get<std::uint64_t>(),
                        json.at(1).get<std::uint64_t>(),
                        json.at(2).get<std::int64_t>(),
                        json.at(3).get<std::int64_t>(),
                        json.at(4).get<std::int64_t>()};
}

fs::path verdictFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + ".json");
}

std::string_view verdictText(State refusal)
{
    switch (refusal) {
    case State::damaged:
        return "damaged";
    case State::logDoesNotFit:
        return "logDoesNotFit";
    default:
        return "ours";
    }
}

// The verdict another process (or this one) kept on disk for the folder's pair as it lies now;
// absent when there is none for this pair or it cannot be read.
std::optional<CopyVerdict> readVerdictFile(const fs::path& folder, const PairIdentity& pair)
{
    try {
        std::ifstream file(verdictFileOf(folder), std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        const Json json = Json::parse(file);
        if (identityFromJson(json.at("file")) != pair.file
            || identityFromJson(json.at("log")) != pair.log) {
            return std::nullopt;
        }
        CopyVerdict verdict;
        const std::string refusal = json.at("refusal").get<std::string>();
        if (refusal == "damaged") {
            verdict.refusal = State::damaged;
        } else if (refusal == "logDoesNotFit") {
            verdict.refusal = State::logDoesNotFit;
        } else if (refusal != "ours") {
            return std::nullopt;
        }
        verdict.contents.applicationId = json.at("applicationId").get<std::int64_t>();
        verdict.contents.tables = json.at("tables").get<std::int64_t>();
        verdict.contents.hasOurMigrations = json.at("hasOurMigrations").get<bool>();
        if (const auto company = json.find("company"); company != json.end()) {
            verdict.contents.company =
                Inspection::Company{company->at("name").get<std::string>(),
                                    company->at("organizationNumber").get<std::string>(),
                                    company->value("id", std::string())};
        }
        return verdict;
    } catch (...) {
        return std::nullopt;
    }
}

// Written beside the target and renamed into place, so a reader finds the old text or the new one.
void writeAtomically(const fs::path& target, const std::string& text)
{
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            ok = false;
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
    }
}

} // namespace

void writeVerdictFile(const fs::path& folder, const PairIdentity& pair, const CopyVerdict& verdict)
{
    Json json{{"file", identityJson(pair.file)},
              {"log", identityJson(pair.log)},
              {"refusal", verdictText(verdict.refusal)},
              {"applicationId", verdict.contents.applicationId},
              {"tables", verdict.contents.tables},
              {"hasOurMigrations", verdict.contents.hasOurMigrations}};
    if (verdict.contents.company) {
        json["company"] = Json{{"name", verdict.contents.company->name},
                               {"organizationNumber", verdict.contents.company->organizationNumber},
                               {"id", verdict.contents.company->id}};
    }
    writeAtomically(verdictFileOf(folder), json.dump());
}

std::optional<CopyVerdict> keptVerdict(const fs::path& folder, const PairIdentity& pair)
{
    if (auto kept = keptVerdicts().find(pair)) {
        return kept;
    }
    if (auto kept = readVerdictFile(folder, pair)) {
        keptVerdicts().keep(pair, *kept);
        return kept;
    }
    return std::nullopt;
}

namespace {

// The company folder of a database file.
fs::path folderOf(const fs::path& file)
{
    return file.parent_path();
}

fs::path damagedFileOf(const fs::path& file)
{
    const fs::path folder = folderOf(file);
    return checksFolderOf(folder) / (checkKey(folder) + ".skadad.json");
}

fs::path findingFileOf(const fs::path& file)
{
    const fs::path folder = folderOf(file);
    return checksFolderOf(folder) / (checkKey(folder) + ".fynd.json");
}

bool makeChecksFolder(const fs::path& file)
{
    std::error_code error;
    return createPrivateDirectories(checksFolderOf(folderOf(file)), error);
}

std::optional<Json> readJson(const fs::path& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return Json::parse(in);
    } catch (...) {
        return std::nullopt;
    }
}

// The damaged verdicts read from disk, by the verdict file's own identity: every read and write of
// an open company asks, so an unchanged verdict file is not parsed again.
struct DamagedCache
{
    std::mutex mutex;
    std::map<std::string, std::pair<FileIdentity, std::optional<FileIdentity>>> read;
};

DamagedCache& damagedCache()
{
    static DamagedCache* const cache = new DamagedCache;
    return *cache;
}

std::optional<FileIdentity> readDamaged(const fs::path& verdictFile)
{
    FileIdentity verdictIdentity;
    try {
        verdictIdentity = identityOf(verdictFile);
    } catch (const NotReadableNow&) {
        return std::nullopt;
    }
    if (verdictIdentity == FileIdentity{}) {
        return std::nullopt;
    }
    auto& cache = damagedCache();
    {
        const std::lock_guard lock(cache.mutex);
        if (const auto found = cache.read.find(verdictFile.string());
            found != cache.read.end() && found->second.first == verdictIdentity) {
            return found->second.second;
        }
    }
    std::optional<FileIdentity> damaged;
    if (const auto json = readJson(verdictFile)) {
        try {
            damaged = identityFromJson(json->at("file"));
        } catch (...) {
            damaged.reset();
        }
    }
    const std::lock_guard lock(cache.mutex);
    if (cache.read.size() >= 64) {
        cache.read.clear();
    }
    cache.read.insert_or_assign(verdictFile.string(), std::pair(verdictIdentity, damaged));
    return damaged;
}

void writeDamaged(const fs::path& file, const FileIdentity& identity)
{
    if (identity == FileIdentity{} || !makeChecksFolder(file)) {
        return;
    }
    writeAtomically(damagedFileOf(file), Json{{"file", identityJson(identity)}}.dump());
}

Json stateJson(const FileState& state)
{
    std::string salts;
    for (const unsigned char byte : state.salts) {
        static constexpr char digits[] = "0123456789abcdef";
        salts += digits[byte >> 4];
        salts += digits[byte & 15];
    }
    return Json{{"device", state.device},
                {"inode", state.inode},
                {"size", state.size},
                {"modifiedNs", state.modifiedNs},
                {"changeCounter", state.changeCounter},
                {"salts", salts},
                {"frames", state.frames},
                {"checksum", {state.checksum[0], state.checksum[1]}},
                {"copiedBack", state.copiedBack}};
}

std::optional<FileState> stateFromJson(const Json& json)
{
    try {
        FileState state;
        state.device = json.at("device").get<std::uint64_t>();
        state.inode = json.at("inode").get<std::uint64_t>();
        state.size = json.at("size").get<std::int64_t>();
        state.modifiedNs = json.at("modifiedNs").get<std::int64_t>();
        state.changeCounter = json.at("changeCounter").get<std::uint32_t>();
        const auto salts = json.at("salts").get<std::string>();
        if (salts.size() != state.salts.size() * 2) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < state.salts.size(); ++i) {
            state.salts[i] =
                static_cast<unsigned char>(std::stoul(salts.substr(i * 2, 2), nullptr, 16));
        }
        state.frames = json.at("frames").get<std::uint32_t>();
        state.checksum = {json.at("checksum").at(0).get<std::uint32_t>(),
                          json.at("checksum").at(1).get<std::uint32_t>()};
        state.copiedBack = json.at("copiedBack").get<bool>();
        return state;
    } catch (...) {
        return std::nullopt;
    }
}

Json findingJson(const BooksFinding& finding)
{
    Json json{
        {"device", finding.device}, {"inode", finding.inode}, {"companyId", finding.companyId}};
    const auto put = [&](const char* key, const std::optional<std::int64_t>& at) {
        if (at) {
            json[key] = *at;
        }
    };
    put("pagesSoundAt", finding.pagesSoundAt);
    put("sumsEqualAt", finding.sumsEqualAt);
    put("guardsWholeAt", finding.guardsWholeAt);
    put("sumsEqualAtWrite", finding.sumsEqualAtWrite);
    put("pagesSoundOn", finding.pagesSoundOn);
    if (finding.leftAs) {
        json["leftAs"] = stateJson(*finding.leftAs);
    }
    return json;
}

std::optional<BooksFinding> findingFromJson(const Json& json)
{
    try {
        BooksFinding finding;
        finding.device = json.at("device").get<std::uint64_t>();
        finding.inode = json.at("inode").get<std::uint64_t>();
        finding.companyId = json.at("companyId").get<std::string>();
        const auto get = [&](const char* key) -> std::optional<std::int64_t> {
            if (const auto found = json.find(key); found != json.end()) {
                return found->get<std::int64_t>();
            }
            return std::nullopt;
        };
        finding.pagesSoundAt = get("pagesSoundAt");
        finding.sumsEqualAt = get("sumsEqualAt");
        finding.guardsWholeAt = get("guardsWholeAt");
        finding.sumsEqualAtWrite = get("sumsEqualAtWrite");
        finding.pagesSoundOn = get("pagesSoundOn");
        if (const auto found = json.find("leftAs"); found != json.end()) {
            finding.leftAs = stateFromJson(*found);
        }
        return finding;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

void keepDamaged(const fs::path& file)
{
    try {
        writeDamaged(file, identityOf(file));
    } catch (const NotReadableNow&) {
        // Refused by this process all the same.
    }
    // Nothing found holds, but the state Varnolt left tells its log from another file's.
    const auto finding = keptBooksFinding(file);
    forgetBooksFinding(file);
    if (finding && finding->leftAs) {
        BooksFinding kept;
        kept.device = finding->device;
        kept.inode = finding->inode;
        kept.leftAs = finding->leftAs;
        if (makeChecksFolder(file)) {
            writeAtomically(findingFileOf(file), findingJson(kept).dump());
        }
    }
}

bool keptDamaged(const fs::path& file)
{
    const auto damaged = readDamaged(damagedFileOf(file));
    if (!damaged) {
        return false;
    }
    try {
        return identityOf(file) == *damaged;
    } catch (const NotReadableNow&) {
        return false;
    }
}

void followDamaged(const fs::path& file, std::uint64_t device, std::uint64_t inode)
{
    const auto damaged = readDamaged(damagedFileOf(file));
    if (!damaged || damaged->device != device || damaged->inode != inode) {
        return;
    }
    try {
        const FileIdentity now = identityOf(file);
        if (now.device == device && now.inode == inode && now != *damaged) {
            writeDamaged(file, now);
        }
    } catch (const NotReadableNow&) {
        // Judged again by the next program that opens it.
    }
}

namespace {

constexpr std::string_view bindingSuffix = ".företag.json";

fs::path bindingFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + std::string(bindingSuffix));
}

std::optional<Inspection::Company> companyFromJson(const Json& json)
{
    try {
        Inspection::Company company{json.at("name").get<std::string>(),
                                    json.at("organizationNumber").get<std::string>(),
                                    json.at("id").get<std::string>()};
        if (company.id.empty()) {
            return std::nullopt;
        }
        return company;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Inspection::Company> boundCompany(const fs::path& folder)
{
    const auto json = readJson(bindingFileOf(folder));
    return json ? companyFromJson(*json) : std::nullopt;
}

void bindCompany(const fs::path& folder, const Inspection::Company& company)
{
    std::error_code error;
    if (company.id.empty() || !createPrivateDirectories(checksFolderOf(folder), error)) {
        return;
    }
    writeAtomically(bindingFileOf(folder),
                    Json{{"id", company.id},
                         {"name", company.name},
                         {"organizationNumber", company.organizationNumber}}
                        .dump());
}

void unbindCompany(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove(bindingFileOf(folder), ignored);
}

std::vector<fs::path> foldersBoundTo(const fs::path& folder, const std::string& companyId)
{
    const fs::path own = withoutTrailingSeparator(folder);
    const std::string ownKey = checkKey(folder);
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator item(checksFolderOf(folder), error), end; !error && item != end;
         item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (!name.ends_with(bindingSuffix)) {
            continue;
        }
        const std::string key = name.substr(0, name.size() - bindingSuffix.size());
        if (key == ownKey) {
            continue;
        }
        // A folder that is gone holds no company any more.
        std::error_code missing;
        const fs::path other = own.parent_path() / key;
        if (!fs::is_directory(other, missing)) {
            continue;
        }
        const auto json = readJson(item->path());
        const auto company = json ? companyFromJson(*json) : std::nullopt;
        if (company && company->id == companyId) {
            folders.push_back(other);
        }
    }
    return folders;
}

std::optional<BooksFinding> keptBooksFinding(const fs::path& file)
{
    FileIdentity identity;
    try {
        identity = identityOf(file);
    } catch (const NotReadableNow&) {
        return std::nullopt;
    }
    const auto json = readJson(findingFileOf(file));
    if (!json) {
        return std::nullopt;
    }
    auto finding = findingFromJson(*json);
    if (!finding || finding->device != identity.device || finding->inode != identity.inode) {
        return std::nullopt;
    }
    return finding;
}

void changeBooksFinding(const fs::path& file,
                        const std::string& companyId,
                        const std::function<void(BooksFinding&)>& change)
{
    FileIdentity identity;
    try {
        identity = identityOf(file);
    } catch (const NotReadableNow&) {
        return;
    }
    if (identity == FileIdentity{} || !makeChecksFolder(file)) {
        return;
    }
    BooksFinding finding = keptBooksFinding(file).value_or(BooksFinding{});
    // The state kept by a close that did not know the company belongs to it all the same.
    if (finding.device == identity.device && finding.inode == identity.inode
        && finding.companyId.empty() && !finding.pagesSoundAt && !finding.guardsWholeAt
        && !finding.sumsEqualAt) {
        finding.companyId = companyId;
    }
    if (finding.device != identity.device || finding.inode != identity.inode
        || finding.companyId != companyId) {
        finding = BooksFinding{};
        finding.device = identity.device;
        finding.inode = identity.inode;
        finding.companyId = companyId;
    }
    change(finding);
    writeAtomically(findingFileOf(file), findingJson(finding).dump());
}

void forgetBooksFinding(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(findingFileOf(file), ignored);
}

std::optional<FileState> keptLeftAs(const fs::path& file)
{
    const auto json = readJson(findingFileOf(file));
    if (!json) {
        return std::nullopt;
    }
    const auto finding = findingFromJson(*json);
    return finding ? finding->leftAs : std::nullopt;
}

void keepLeftAs(const fs::path& file, const FileState& state)
{
    if (!makeChecksFolder(file)) {
        return;
    }
    BooksFinding finding = keptBooksFinding(file).value_or(BooksFinding{});
    if (finding.device != state.device || finding.inode != state.inode) {
        finding = BooksFinding{};
        finding.device = state.device;
        finding.inode = state.inode;
    }
    finding.leftAs = state;
    writeAtomically(findingFileOf(file), findingJson(finding).dump());
}

namespace {

// The own-write locks this process holds, by their file, with how many of its writes hold each.
struct ExclusiveHolds
{
    std::mutex lock;
    std::map<std::string, int> byFile;
};

ExclusiveHolds& exclusiveHolds()
{
    static ExclusiveHolds holds;
    return holds;
}

bool heldHere(const std::string& lock)
{
    auto& holds = exclusiveHolds();
    const std::lock_guard guard(holds.lock);
    return holds.byFile.contains(lock);
}

void countHold(const std::string& lock, int by)
{
    auto& holds = exclusiveHolds();
    const std::lock_guard guard(holds.lock);
    if ((holds.byFile[lock] += by) <= 0)
        holds.byFile.erase(lock);
}

} // namespace

OwnWriteLock::OwnWriteLock(const fs::path& file,
                           bool exclusive,
                           std::chrono::milliseconds wait,
                           const std::function<bool()>& giveUp)
{
    const fs::path folder = folderOf(file);
    const fs::path lock = checksFolderOf(folder) / (checkKey(folder) + ".skrivning.lås");
    // This process's own write of this file holds it: a look beside it goes without, never
    // waiting for itself.
    if (!exclusive && heldHere(lock.string())) {
        return;
    }
    if (!makeChecksFolder(file)) {
        return;
    }
    m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    const int kind = exclusive ? LOCK_EX : LOCK_SH;
    while (true) {
        if (::flock(m_fd, kind | LOCK_NB) == 0) {
            m_held = true;
            m_exclusive = exclusive;
            if (exclusive) {
                m_lock = lock.string();
                countHold(m_lock, 1);
            }
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until
            || (giveUp && giveUp())) {
            return;
        }
        ::usleep(2000);
    }
}

OwnWriteLock::~OwnWriteLock()
{
    if (m_held && m_exclusive) {
        countHold(m_lock, -1);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace varnolt::companyfile
