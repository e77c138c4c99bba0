/*
 * Remembers, between runs and between processes, what checks found out about a company's database
 * file, and hands out the locks that order checks, writes and notices. Everything lies in one
 * checks folder outside the company folder, in files named after that folder plus a suffix for
 * each purpose. Records are JSON, replaced by renaming, and are tied to a file by its FileState or
 * by device and inode. A record that is missing, malformed or about another file reads as absent.
 * Verdicts and damage marks are also cached in memory behind mutexes. The locks are flock locks,
 * so they end when their descriptor is closed, also when the process dies.
 */
#include "database/internal/KeptVerdicts.h"

#include <cerrno>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "core/foundation/Coding.h"
#include "database/UserMessage.h"
#include "platform/PrivateFiles.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnolt::companyfile {

namespace fs = std::filesystem;

// Takes an errno value. Callers that close a descriptor first must save errno before that, since
// closing may change it.
std::string systemReason(int error)
{
    return systemFailureReason(std::error_code(error, std::generic_category()));
}

// The suffix goes after the whole name and replaces no extension, as SQLite names its log: "a.db"
// has the log "a.db-wal".
fs::path logOf(const fs::path& file)
{
    return file.string() + "-wal";
}

// "/x/A/" has an empty last part, and its parent is "/x/A". Without this step checkKey would be
// empty for such a path. The root has no relative path, which ends the loop there.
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
    // "/x/Företag/A" gives "/x/.kontroll", shared by all companies in that library, while a folder
    // "/x/A" of the older layout gives "/x/A/.kontroll".
    const fs::path company = withoutTrailingSeparator(folder);
    const fs::path parent = company.parent_path();
    // The library's folder of companies; any other folder is a data root of the older layout.
    const fs::path dataRoot =
        parent.filename() == fs::path("Företag") ? parent.parent_path() : company;
    return dataRoot / ".kontroll";
}

// The folder's own name starts the name of each of its files in the checks folder: for "A" the
// verdict is "A.json". Folders side by side cannot share a name, so their files do not collide.
std::string checkKey(const fs::path& folder)
{
    return withoutTrailingSeparator(folder).filename().string();
}

// Raised as NotReadableNow: the trouble lies with the checks folder and says nothing about the
// books.
[[noreturn]] void throwUnusableChecksFolder(const fs::path& folder, int error)
{
    throw NotReadableNow("mappen för kontrollkopior (" + checksFolderOf(folder).string()
                         + ") går inte att använda (" + systemReason(error) + ")");
}

} // namespace

// Takes the folder's lock first and only then empties and creates the copy folder. The lock is
// held for the object's whole life, so two processes never use the same copy folder at once.
PrivateCopyArea::PrivateCopyArea(const fs::path& folder)
{
    const fs::path checks = checksFolderOf(folder);
    std::error_code error;
    if (!createPrivateDirectories(checks, error)) {
        throwUnusableChecksFolder(folder, error.value());
    }
    const std::string key = checkKey(folder);
    const fs::path lock = checks / (key + ".lås");
    // O_NOFOLLOW makes the open fail if a symbolic link lies at that name. O_CLOEXEC keeps the
    // descriptor from programs this process starts; an inherited one would hold the lock after
    // this process had closed its own.
    m_lock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        throwUnusableChecksFolder(folder, errno);
    }
    // Waits without a limit until the present holder is done; only an interrupting signal leads to
    // a new try.
    while (::flock(m_lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int failure = errno;
            ::close(m_lock);
            throwUnusableChecksFolder(folder, failure);
        }
    }
    m_path = checks / key;
    // What lies here was left by a process that ended without cleaning up, for the lock shows that
    // nobody uses it. A missing folder is no error.
    fs::remove_all(m_path, error);
    if (error || !fs::create_directory(m_path, error) || error) {
        // create_directory returns false without an error when the folder already exists, so that
        // case is reported as EEXIST. The lock is closed by hand because no destructor runs for a
        // constructor that throws, and the error is saved before that.
        const int failure = error ? error.value() : EEXIST;
        ::close(m_lock);
        throwUnusableChecksFolder(folder, failure);
    }
    fs::permissions(m_path, fs::perms::owner_all, error);
}

// The copies go before the lock does. The other way round, the next holder could already have made
// its folder, and this would delete it.
PrivateCopyArea::~PrivateCopyArea()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
    ::close(m_lock);
}

// A missing file counts as 0 bytes, so an absent log and an empty one look alike. Any other
// failure throws, so that an unreadable file is not taken for an empty one.
std::int64_t sizeOf(const fs::path& path)
{
    struct stat facts
    {};

    if (::stat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        throw NotReadableNow(systemReason(errno));
    }
    return static_cast<std::int64_t>(facts.st_size);
}

// Returns a copy, so the caller holds nothing that a later `keep` on another thread could change.
std::optional<CopyVerdict> KeptVerdicts::find(const FileState& pair)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_verdicts.find(pair);
    if (found == m_verdicts.end()) {
        return std::nullopt;
    }
    return found->second;
}

void KeptVerdicts::keep(const FileState& pair, const CopyVerdict& verdict)
{
    const std::lock_guard lock(m_mutex);
    // Pairs pass by as logs are folded in; a few company folders need only a few entries.
    if (m_verdicts.size() >= 256) {
        // Dropping the entries costs at most a new look on disk or a new check.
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

// The keys written here are read back by stateFromJson; a field added to one has to be added to
// the other, or it is lost on the way.
Json stateJson(const FileState& state)
{
    // The salts are raw bytes that need not form valid text, so they are stored as two hex digits
    // each: 0xa7 becomes "a7", from the high half 10 and the low half 7.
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
                {"changedNs", state.changedNs},
                {"changeCounter", state.changeCounter},
                {"salts", salts},
                {"frames", state.frames},
                {"checksum", {state.checksum[0], state.checksum[1]}},
                {"copiedBack", state.copiedBack},
                {"copySetOut", state.copySetOut}};
}

// Keys read with `at` are required: one that is missing or has the wrong type throws, and the
// whole state is absent. The two read with `value` may be missing in older records and get a
// default.
std::optional<FileState> stateFromJson(const Json& json)
{
    try {
        FileState state;
        state.device = json.at("device").get<std::uint64_t>();
        state.inode = json.at("inode").get<std::uint64_t>();
        state.size = json.at("size").get<std::int64_t>();
        state.modifiedNs = json.at("modifiedNs").get<std::int64_t>();
        // A record of an older version holds no change time: it fits no file.
        state.changedNs = json.value("changedNs", std::int64_t{-1});
        state.changeCounter = json.at("changeCounter").get<std::uint32_t>();
        const auto salts = json.at("salts").get<std::string>();
        // A text of another length would leave bytes unset or be cut off silently, so it is
        // refused as a whole.
        if (salts.size() != state.salts.size() * 2) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < state.salts.size(); ++i) {
            // Reads each pair of digits back in base 16: "a7" gives 167. A pair that does not
            // begin with a hex digit throws and ends in the catch below.
            state.salts[i] =
                static_cast<unsigned char>(std::stoul(salts.substr(i * 2, 2), nullptr, 16));
        }
        state.frames = json.at("frames").get<std::uint32_t>();
        state.checksum = {json.at("checksum").at(0).get<std::uint32_t>(),
                          json.at("checksum").at(1).get<std::uint32_t>()};
        state.copiedBack = json.at("copiedBack").get<bool>();
        state.copySetOut = json.value("copySetOut", std::uint32_t{0});
        return state;
    } catch (...) {
        return std::nullopt;
    }
}

fs::path verdictFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + ".json");
}

// readVerdictFile understands exactly these three words. Every state apart from the two refusals
// is written as "ours" and is read back as a verdict whose refusal keeps its default value.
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
std::optional<CopyVerdict> readVerdictFile(const fs::path& folder, const FileState& pair)
{
    try {
        std::ifstream file(verdictFileOf(folder), std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        const Json json = Json::parse(file);
        // The verdict holds only for the very pair it was made for: one differing field of the
        // state, such as a new change time, makes it absent.
        const auto kept = stateFromJson(json.at("pair"));
        if (!kept || *kept != pair) {
            return std::nullopt;
        }
        CopyVerdict verdict;
        const std::string refusal = json.at("refusal").get<std::string>();
        if (refusal == "damaged") {
            verdict.refusal = State::damaged;
        } else if (refusal == "logDoesNotFit") {
            verdict.refusal = State::logDoesNotFit;
        } else if (refusal != "ours") {
            // An unknown word voids the verdict instead of passing as "ours".
            return std::nullopt;
        }
        verdict.contents.applicationId = json.at("applicationId").get<std::int64_t>();
        verdict.contents.tables = json.at("tables").get<std::int64_t>();
        verdict.contents.hasOurMigrations = json.at("hasOurMigrations").get<bool>();
        // An absent key means that no company was found. A key that is there without a name or
        // organization number throws, which voids the whole verdict; only the id may be missing,
        // and is then empty.
        const auto company = [&json](const char* key) -> std::optional<Inspection::Company> {
            if (const auto found = json.find(key); found != json.end()) {
                return Inspection::Company{found->at("name").get<std::string>(),
                                           found->at("organizationNumber").get<std::string>(),
                                           found->value("id", std::string())};
            }
            return std::nullopt;
        };
        verdict.contents.company = company("company");
        verdict.logCompany = company("logCompany");
        // The range is tested before the cast, so that no number without a matching LogFate gets
        // through. anotherCompany is the upper bound: a value placed after it would be rejected
        // here until the bound is moved. Records without the key read as 0.
        const int fate = json.value("fate", 0);
        if (fate < 0 || fate > static_cast<int>(LogFate::anotherCompany)) {
            return std::nullopt;
        }
        verdict.fate = static_cast<LogFate>(fate);
        verdict.aloneSound = json.value("aloneSound", true);
        return verdict;
    } catch (...) {
        return std::nullopt;
    }
}

// Written beside the target and renamed into place, so a reader finds the old text or the new one.
void writeAtomically(const fs::path& target, const std::string& text)
{
    // mkostemp writes the chosen name into this string, so `pattern` names the real file from here
    // on. It is made beside the target because a rename works only within one file system.
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    bool ok = true;
    std::size_t written = 0;
    // One write may take only part of the text, so the loop goes on from what was taken: of 100
    // bytes with 60 written, the next call offers 40. An interrupted call is simply repeated.
    while (ok && written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR) {
            ok = false;
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    // close stands first so that it runs even when writing failed; with `ok` in front, the
    // descriptor would stay open in that case.
    ok = ::close(fd) == 0 && ok;
    // On failure the temporary file is removed and the old target stays as it was. The caller is
    // not told.
    if (!ok || ::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
    }
}

} // namespace

// Writes to disk only; the verdicts in memory are filled by `keep`. There is one file per folder,
// so a verdict for a newer pair replaces the one before. A company that was not found gets no key,
// which readVerdictFile reads as absent.
void writeVerdictFile(const fs::path& folder, const FileState& pair, const CopyVerdict& verdict)
{
    Json json{{"pair", stateJson(pair)},
              {"refusal", verdictText(verdict.refusal)},
              {"fate", static_cast<int>(verdict.fate)},
              {"aloneSound", verdict.aloneSound},
              {"applicationId", verdict.contents.applicationId},
              {"tables", verdict.contents.tables},
              {"hasOurMigrations", verdict.contents.hasOurMigrations}};
    const auto put = [&json](const char* key, const std::optional<Inspection::Company>& company) {
        if (company) {
            json[key] = Json{{"name", company->name},
                             {"organizationNumber", company->organizationNumber},
                             {"id", company->id}};
        }
    };
    put("company", verdict.contents.company);
    put("logCompany", verdict.logCompany);
    writeAtomically(verdictFileOf(folder), json.dump());
}

// Asks memory first and the disk second, and takes a verdict found on disk into memory, so the
// file is parsed once per pair and process as long as the entry stays. Absent means that nothing
// is known of this pair.
std::optional<CopyVerdict> keptVerdict(const fs::path& folder, const FileState& pair)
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

fs::path noticesFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + ".meddelanden.json");
}

// One change of the notices at a time, across processes.
class NoticesLock
{
public:
    explicit NoticesLock(const fs::path& folder)
    {
        std::error_code error;
        // Without the folder there can be no lock file; `held` then stays false and keepNotice
        // drops its text.
        if (!createPrivateDirectories(checksFolderOf(folder), error)) {
            return;
        }
        const fs::path lock = checksFolderOf(folder) / (checkKey(folder) + ".meddelanden.lås");
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // The empty body is meant: the condition itself waits for the lock, and only an
        // interrupted wait is tried again.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }

    ~NoticesLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // A copy would close the same descriptor a second time, and with it perhaps a file opened
    // since under that number.
    NoticesLock(const NoticesLock&) = delete;
    NoticesLock& operator=(const NoticesLock&) = delete;

    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A missing or unreadable file gives an empty list, so keepNotice then starts a new list with its
// own text alone.
std::vector<std::string> readNotices(const fs::path& folder)
{
    try {
        std::ifstream in(noticesFileOf(folder), std::ios::binary);
        if (!in) {
            return {};
        }
        return Json::parse(in).get<std::vector<std::string>>();
    } catch (...) {
        return {};
    }
}

} // namespace

// Reads the list, appends and writes it back. The lock has to span all three steps: if two
// processes both read one notice and each added its own, the later write would lose the other's.
void keepNotice(const fs::path& folder, const std::string& text)
{
    const NoticesLock lock(folder);
    if (!lock.held()) {
        return;
    }
    std::vector<std::string> notices = readNotices(folder);
    notices.push_back(text);
    writeAtomically(noticesFileOf(folder), Json(notices).dump());
}

// Hands the notices over and removes their file, so a following call returns none until keepNotice
// adds a new one.
std::vector<std::string> takeNotices(const fs::path& folder)
{
    std::error_code missing;
    // Looked at before the lock is taken, so the usual case without notices makes no folder and no
    // lock file. The list is read after locking because another process may have taken it
    // meanwhile.
    if (!fs::exists(noticesFileOf(folder), missing)) {
        return {};
    }
    const NoticesLock lock(folder);
    std::vector<std::string> notices = readNotices(folder);
    std::error_code ignored;
    fs::remove(noticesFileOf(folder), ignored);
    return notices;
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

// A missing file, an unreadable one and malformed JSON all come out as absent; callers cannot tell
// them apart.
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

// What tells a kept verdict file changed: its inode, size and time.
using VerdictFileKey = std::tuple<std::uint64_t, std::int64_t, std::int64_t>;

// Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. That way two
// writes within the same second can still differ.
std::optional<VerdictFileKey> verdictFileKey(const fs::path& path)
{
    struct stat facts
    {};

    if (::stat(path.c_str(), &facts) != 0) {
        return std::nullopt;
    }
    return VerdictFileKey{static_cast<std::uint64_t>(facts.st_ino),
                          static_cast<std::int64_t>(facts.st_size),
                          static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000
                              + facts.st_mtim.tv_nsec};
}

// The damaged verdicts read from disk, by the verdict file's own key: every read and write of an
// open company asks, so an unchanged verdict file is not parsed again.
struct DamagedCache
{
    // Guards `read` below, which is asked from any thread that reads or writes a company.
    std::mutex mutex;
    // The state is optional because a verdict file that names no usable state is remembered too,
    // and so is not parsed again either.
    std::map<std::string, std::pair<VerdictFileKey, std::optional<FileState>>> read;
};

DamagedCache& damagedCache()
{
    static DamagedCache* const cache = new DamagedCache;
    return *cache;
}

std::optional<FileState> readDamaged(const fs::path& verdictFile)
{
    // Taken before the file is read. If the file is replaced in between, the new content is stored
    // under the old key, and the next call sees the mismatch and reads again. Taken afterwards,
    // old content could stay under the new key.
    const auto key = verdictFileKey(verdictFile);
    if (!key) {
        return std::nullopt;
    }
    auto& cache = damagedCache();
    {
        // The mutex is let go before the file is parsed, so a slow disk does not hold up other
        // files. Two threads may then parse the same file, and the later result replaces the
        // earlier.
        const std::lock_guard lock(cache.mutex);
        if (const auto found = cache.read.find(verdictFile.string());
            found != cache.read.end() && found->second.first == *key) {
            return found->second.second;
        }
    }
    std::optional<FileState> damaged;
    if (const auto json = readJson(verdictFile)) {
        // A verdict an older version kept (without the change time) names no file as it lies.
        if (const auto state = json->find("state"); state != json->end()) {
            damaged = stateFromJson(*state);
        }
    }
    const std::lock_guard lock(cache.mutex);
    if (cache.read.size() >= 64) {
        cache.read.clear();
    }
    cache.read.insert_or_assign(verdictFile.string(), std::pair(*key, damaged));
    return damaged;
}

void writeDamaged(const fs::path& file, const FileState& state)
{
    if (!makeChecksFolder(file)) {
        return;
    }
    writeAtomically(damagedFileOf(file), Json{{"state", stateJson(state)}}.dump());
}

// An unset mark gets no key at all, and findingFromJson reads a missing key as unset, so "never
// checked" survives the way to disk and back.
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

// Device, inode and company id are required; without one of them the finding is absent, since it
// could not be tied to any file. The marks may each be missing.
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
            // stateFromJson catches its own errors, so an unreadable state empties this field only
            // and leaves the rest of the finding standing.
            finding.leftAs = stateFromJson(*found);
        }
        return finding;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Records the file's state of this moment, which keptDamaged later compares with. If no state can
// be had, no damage is kept, but the finding is forgotten all the same.
void keepDamaged(const fs::path& file)
{
    if (const auto state = fileStateOf(file)) {
        writeDamaged(file, *state);
    }
    // Nothing found of the file holds any more.
    forgetBooksFinding(file);
}

// Tells whether the kept damage still speaks of the file as it lies now. A verdict made at 12 log
// frames no longer counts at 13, and the file has to be judged anew.
bool keptDamaged(const fs::path& file)
{
    const auto damaged = readDamaged(damagedFileOf(file));
    if (!damaged) {
        return false;
    }
    const auto now = fileStateOf(file);
    // Not full equality as in readVerdictFile: the database file is compared by sameDatabaseFile,
    // and the log by its salts, frame count and checksum.
    return now && sameDatabaseFile(*now, *damaged) && now->salts == damaged->salts
           && now->frames == damaged->frames && now->checksum == damaged->checksum;
}

namespace {

// Used both to build the name of a binding file and to cut the folder's name out of it in
// foldersBoundTo, so the two cannot drift apart.
constexpr std::string_view bindingSuffix = ".företag.json";

fs::path bindingFileOf(const fs::path& folder)
{
    return checksFolderOf(folder) / (checkKey(folder) + std::string(bindingSuffix));
}

// All three keys are required. An empty id counts as no binding, because foldersBoundTo compares
// by id and would match companies that merely lack one.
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

// A company without an id is not bound, and a binding already there stays. Otherwise the new
// binding replaces the old one.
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

// Goes through the binding files in the checks folder rather than the company folders, and leaves
// out `folder` itself. It returns the other folders beside it that are bound to the same company
// id.
std::vector<fs::path> foldersBoundTo(const fs::path& folder, const std::string& companyId)
{
    const fs::path own = withoutTrailingSeparator(folder);
    const std::string ownKey = checkKey(folder);
    std::vector<fs::path> folders;
    std::error_code error;
    // Steps with `increment` because `++` would throw. A missing checks folder gives an empty
    // list, and a failure on the way ends the walk with what was found so far.
    for (fs::directory_iterator item(checksFolderOf(folder), error), end; !error && item != end;
         item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (!name.ends_with(bindingSuffix)) {
            continue;
        }
        // "B.företag.json" gives back "B", which beside "/x/Företag/A" means the folder
        // "/x/Företag/B".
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

namespace {

// The file's device and inode; absent when it is missing or cannot be looked at.
std::optional<std::pair<std::uint64_t, std::uint64_t>> deviceAndInode(const fs::path& file)
{
    struct stat facts
    {};

    if (::stat(file.c_str(), &facts) != 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint64_t>(facts.st_dev),
                     static_cast<std::uint64_t>(facts.st_ino)};
}

} // namespace

// Finds out by really creating a file, since permissions alone do not reveal a read-only disk.
// Absent means that writing works; otherwise the folder comes back with the reason.
std::optional<std::pair<fs::path, std::string>> checksFolderUnwritable(const fs::path& file)
{
    const fs::path checks = checksFolderOf(folderOf(file));
    std::error_code error;
    if (!createPrivateDirectories(checks, error)) {
        return std::pair{checks, systemReason(error.value())};
    }
    std::string pattern = (checks / ".prov.XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::pair{checks, systemReason(errno)};
    }
    ::close(fd);
    ::unlink(pattern.c_str());
    return std::nullopt;
}

// Returns the finding only if it was made for the file lying there now. A file put in its place
// under the same name has another inode, so the old finding does not speak for it.
std::optional<BooksFinding> keptBooksFinding(const fs::path& file)
{
    const auto identity = deviceAndInode(file);
    if (!identity) {
        return std::nullopt;
    }
    const auto json = readJson(findingFileOf(file));
    if (!json) {
        return std::nullopt;
    }
    auto finding = findingFromJson(*json);
    if (!finding || finding->device != identity->first || finding->inode != identity->second) {
        return std::nullopt;
    }
    return finding;
}

// Reads the kept finding, fits it to this file and company, lets `change` edit it and writes it
// back whole. Without a file to look at or a checks folder, `change` is not called.
void changeBooksFinding(const fs::path& file,
                        const std::string& companyId,
                        const std::function<void(BooksFinding&)>& change)
{
    const auto identity = deviceAndInode(file);
    if (!identity || !makeChecksFolder(file)) {
        return;
    }
    const auto [device, inode] = *identity;
    BooksFinding finding = keptBooksFinding(file).value_or(BooksFinding{});
    // The state kept by a close that did not know the company belongs to it all the same.
    if (finding.device == device && finding.inode == inode && finding.companyId.empty()
        && !finding.pagesSoundAt && !finding.guardsWholeAt && !finding.sumsEqualAt) {
        // Reached only while no check has left a mark, so a finding of unknown company is not
        // passed on to this one once it claims anything about the contents.
        finding.companyId = companyId;
    }
    // The marks speak of one company's books in one file, so they are dropped when either differs.
    // The state the file was left in speaks of the file alone and is carried over if the file is
    // the same.
    if (finding.device != device || finding.inode != inode || finding.companyId != companyId) {
        // What Varnolt left the file as still holds for it (another company's finding aside).
        const auto leftAs =
            finding.device == device && finding.inode == inode ? finding.leftAs : std::nullopt;
        finding = BooksFinding{};
        finding.device = device;
        finding.inode = inode;
        finding.companyId = companyId;
        finding.leftAs = leftAs;
    }
    // Runs last, on a finding that already bears the right file and company, so the callback needs
    // to set only its own marks.
    change(finding);
    writeAtomically(findingFileOf(file), findingJson(finding).dump());
}

void forgetBooksFinding(const fs::path& file)
{
    std::error_code ignored;
    fs::remove(findingFileOf(file), ignored);
}

// Unlike keptBooksFinding, this does not look at the file, so it answers even when the file is
// missing or replaced. The caller has to compare the state with the file itself.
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
    // Marks already kept stay if they belong to the file the state describes; otherwise a new
    // finding begins without a company id, which changeBooksFinding fills in later.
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

// `[]` creates a missing entry at 0, so the first +1 gives 1 and the matching -1 gives 0. The
// entry is then erased, because heldHere asks only whether one exists.
void countHold(const std::string& lock, int by)
{
    auto& holds = exclusiveHolds();
    const std::lock_guard guard(holds.lock);
    if ((holds.byFile[lock] += by) <= 0)
        holds.byFile.erase(lock);
}

// The own-write locks another program held past a whole wait: later writes of this process do not
// wait the whole time again until one has been taken.
struct StuckLocks
{
    std::mutex lock;
    std::set<std::string> files;
};

StuckLocks& stuckLocks()
{
    static StuckLocks stuck;
    return stuck;
}

bool isStuck(const std::string& lock)
{
    auto& stuck = stuckLocks();
    const std::lock_guard guard(stuck.lock);
    return stuck.files.contains(lock);
}

// Set after a whole wait in vain and cleared by the next lock that is had, whether shared or
// exclusive.
void markStuck(const std::string& lock, bool stuckNow)
{
    auto& stuck = stuckLocks();
    const std::lock_guard guard(stuck.lock);
    if (stuckNow) {
        stuck.files.insert(lock);
    } else {
        stuck.files.erase(lock);
    }
}

} // namespace

// A lock file of its own, apart from the one CheckTurn uses, so a running check does not by itself
// keep a write waiting.
fs::path OwnWriteLock::of(const fs::path& file)
{
    const fs::path folder = folderOf(file);
    return checksFolderOf(folder) / (checkKey(folder) + ".skrivning.lås");
}

// Tries for the lock until it is had, `giveUp` says stop, or the time is over. It does not throw
// when the lock cannot be had: `m_held` tells the outcome, and the caller decides whether to go on
// without.
OwnWriteLock::OwnWriteLock(const fs::path& file,
                           bool exclusive,
                           std::chrono::milliseconds wait,
                           const std::function<bool()>& giveUp)
{
    const fs::path lock = of(file);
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
    // Held past a whole wait before: a short wait only, until it is had again.
    const bool stuck = isStuck(lock.string());
    // For a stuck lock a wait of 5000 ms shrinks to 50, while one of 20 stays 20. The end is fixed
    // once on the steady clock, so setting the system time neither shortens nor stretches it.
    const auto until = std::chrono::steady_clock::now()
                       + (stuck ? std::min(wait, std::chrono::milliseconds(50)) : wait);
    // Shared holders do not shut each other out; an exclusive one shuts out all others.
    const int kind = exclusive ? LOCK_EX : LOCK_SH;
    while (true) {
        // Asked without blocking, because a blocking flock could heed neither the time limit nor
        // `giveUp`. The limit is tested only after a try, so even a wait of zero gets one.
        if (::flock(m_fd, kind | LOCK_NB) == 0) {
            m_held = true;
            m_exclusive = exclusive;
            if (exclusive) {
                m_lock = lock.string();
                countHold(m_lock, 1);
            }
            if (stuck) {
                markStuck(lock.string(), false);
            }
            return;
        }
        // Any other error would not pass by waiting, so the loop ends at once without the lock.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        // Leaving here does not mark the lock as stuck, since the whole wait has not passed.
        if (giveUp && giveUp()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            // Only an exclusive try that used up its full wait marks the lock and reports it as
            // held elsewhere. A try that was already shortened changes neither.
            if (exclusive && !stuck) {
                markStuck(lock.string(), true);
                m_heldElsewhere = true;
            }
            return;
        }
        ::usleep(2000);
    }
}

// Closing the descriptor gives up the lock. It is closed even if the lock was never had, while the
// count goes down only for an exclusive lock that was counted.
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

namespace varnolt::companyfile {

// Waits for this folder's turn to check, one process or object at a time. There is no time limit
// as in OwnWriteLock: without a `giveUp` it waits for as long as another holds the turn.
CheckTurn::CheckTurn(const fs::path& file, const std::function<bool()>& giveUp)
{
    const fs::path folder = file.parent_path();
    std::error_code error;
    if (!createPrivateDirectories(checksFolderOf(folder), error)) {
        return;
    }
    const fs::path lock = checksFolderOf(folder) / (checkKey(folder) + ".kontroll.lås");
    m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        return;
    }
    while (true) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        // An interrupted or refused try is repeated after a short sleep. Any other error, or
        // `giveUp`, ends the wait with `m_held` still false.
        if ((errno != EWOULDBLOCK && errno != EINTR) || (giveUp && giveUp())) {
            return;
        }
        ::usleep(5000);
    }
}

CheckTurn::~CheckTurn()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace varnolt::companyfile
