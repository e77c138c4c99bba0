/*
 * Sets up, alters and reads the process and system state that tests depend on: folders,
 * environment, umask, limits, capabilities, locks and memory. The classes for the size limit, a
 * variable and the umask save the present value in the constructor and put it back in the
 * destructor, so nested ones must end in the reverse order of their start. What they change holds
 * for the whole process, whereas capabilities are dropped on a separate thread only. The lookups
 * of locks, descriptors and memory read Linux's /proc. The golden and corpus checks build on
 * readFile and report through GoogleTest.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnolt::testing {

TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path()
                         / ("varnolt-test-" + std::to_string(random()) + std::to_string(random()));
        // False means the name already exists: another is drawn, so the destructor removes only a
        // folder this object made. Other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir()
{
    // A destructor must not throw, so errors are dropped here. Each entry gets its permissions
    // before the iterator moves on, which lets the walk descend into a folder of mode 000.
    std::error_code ignored;
    // Stored attachments are read-only; make everything writable so the folder can go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator();
         it.increment(ignored))
        std::filesystem::permissions(it->path(),
                                     std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add,
                                     ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

void runBoundByPermissions(const std::function<void()>& body)
{
    // An exception leaving a thread's function would end the program, so it is carried over in
    // this pointer.
    std::exception_ptr failure;
    std::thread bound([&] {
        try {
            // A pid of 0 means the calling thread. Version 3 spreads the capability bits over
            // several 32-bit words, hence the array.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                throw std::runtime_error("the thread's capabilities cannot be read");
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                // The quotient by 32 picks the word and the remainder the bit: CAP_DAC_OVERRIDE is
                // 1, so word 0 and mask 2. Clearing the permitted set too keeps `body` from
                // raising the capability again.
                const auto bit = 1u << (capability % 32);
                data[capability / 32].effective &= ~bit;
                data[capability / 32].permitted &= ~bit;
                data[capability / 32].inheritable &= ~bit;
            }
            // Only this thread: capset(2) changes the calling thread's sets.
            if (::syscall(SYS_capset, &header, data) != 0)
                throw std::runtime_error("the thread's capabilities cannot be dropped");
            body();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The join must come before `failure` is read: it ends the thread's writes to it.
    bound.join();
    if (failure)
        std::rethrow_exception(failure);
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout,
                std::chrono::milliseconds every)
{
    // The steady clock is untouched by changes of the system time. The condition is checked before
    // the deadline, so it runs at least once even with a zero timeout, and once more after the
    // last sleep.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Nothing announces the change: look again shortly.
        std::this_thread::sleep_for(every);
    }
    return true;
}

std::optional<bool> holdsLock(const std::filesystem::path& file, long pid)
{
    struct stat facts
    {};

    // A file that cannot be examined gives no answer, which differs from false, "not locked by
    // this process".
    if (::stat(file.c_str(), &facts) != 0)
        return std::nullopt;
    // The colon keeps inode 42 from matching a device field such as 08:01:142.
    const std::string inode = ":" + std::to_string(facts.st_ino);
    const std::string holder = std::to_string(pid != 0 ? pid : static_cast<long>(::getpid()));
    // Each line: "N: KIND ADVISORY MODE OWNER DEVICE:INODE START END", a waiter's kind after "->".
    const auto lists = [&](std::istream& locks, const std::string& prefix) {
        for (std::string line; std::getline(locks, line);) {
            if (!line.starts_with(prefix))
                continue;
            // For "1: POSIX ADVISORY WRITE 1234 08:01:42 0 EOF" the owner is 1234 and the device
            // field 08:01:42.
            std::istringstream fields(line.substr(prefix.size()));
            std::string number, kind, mode, access, owner, device;
            fields >> number >> kind;
            if (kind == "->")
                fields >> kind;
            fields >> mode >> access >> owner >> device;
            if (!device.ends_with(inode))
                continue;
            // A description lock names no process: it is the holder's when one of its descriptors
            // lists it.
            if ((kind == "POSIX" && owner == holder) || (kind == "OFDLCK" && prefix != ""))
                return true;
        }
        return false;
    };
    std::ifstream all("/proc/locks");
    if (!all)
        return std::nullopt;
    if (lists(all, ""))
        return true;
    // If the process's fdinfo folder cannot be opened, the walk is empty and the answer is false.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + holder + "/fdinfo", error)) {
        std::ifstream info(entry.path());
        if (lists(info, "lock:\t"))
            return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::filesystem::path>>
pathsToCompanyFiles(const std::filesystem::path& database, const std::filesystem::path& links)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> paths;
    std::vector<fs::path> files;
    // The empty suffix stands for the database itself. Files that do not exist are left out, so
    // the result depends on which side files are present at the call. Creating a link throws if
    // its name is taken, so `links` must not hold links from an earlier call.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path file = database;
        file += suffix;
        if (!fs::exists(file))
            continue;
        const std::string name = file.filename().string();
        paths.emplace_back(name, file);
        fs::create_directories(links);
        fs::create_symlink(file, links / ("länk till " + name));
        paths.emplace_back("a link to " + name, links / ("länk till " + name));
        if (*suffix != '\0') {
            fs::create_hard_link(file, links / ("kvitto" + std::string(suffix) + ".pdf"));
            paths.emplace_back("a hard link to " + name,
                               links / ("kvitto" + std::string(suffix) + ".pdf"));
        }
        // The descriptor links in /proc show resolved paths, so the names to compare with them
        // must be canonical too.
        files.push_back(fs::canonical(file));
    }
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor can close between listing and reading; the error then skips it.
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && std::find(files.begin(), files.end(), target) != files.end())
            paths.emplace_back(entry.path().string() + " (" + target.filename().string() + ")",
                               entry.path());
    }
    return paths;
}

std::uint64_t peakMemory()
{
    // The line gives kibibytes: "VmHWM: 2048 kB" becomes 2097152 bytes, as stoull skips the
    // leading blanks and stops at the unit. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write is buffered, so without the flush a refusal by the kernel would not show in
    // good().
    clear.flush();
    return clear.good();
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_saved = limit.rlim_cur;
    // The signal is ignored before the limit drops, since its default action ends the process.
    // Only the soft limit is changed: the hard one stays, so the destructor may raise the soft one
    // again without privileges.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The limit goes back first, so that no write can raise the signal once the old handler is in
    // place.
    limit.rlim_cur = m_saved;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}

ScopedVariable::ScopedVariable(std::string name, const std::string& value)
    : m_name(std::move(name))
{
    // The value is copied, because the setenv below may invalidate the pointer. An empty value
    // counts as set and comes back as empty, not unset.
    if (const char* before = std::getenv(m_name.c_str()))
        m_before = before;
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable()
{
    if (m_before)
        ::setenv(m_name.c_str(), m_before->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// umask(2) returns the old mask only while setting a new one, so saving and setting are a single
// call.
ScopedUmask::ScopedUmask(mode_t mask)
    : m_before(::umask(mask))
{}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_before);
}

unsigned permissionBits(const std::filesystem::path& path)
{
    struct stat status
    {};

    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // Drops the file type and keeps setuid, setgid and sticky with the rest: 0100640 gives 0640.
    return status.st_mode & 07777;
}

Day day(std::string_view text)
{
    auto parsed = Day::parse(text);
    if (!parsed) {
        // The failure is recorded besides the throw, so the test fails even if something catches
        // the exception.
        ADD_FAILURE() << "not a day: " << text;
        throw std::invalid_argument(std::string(text));
    }
    return *parsed;
}

Instant utc(std::string_view text)
{
    auto parsed = instantFromStoredText(text);
    if (!parsed) {
        ADD_FAILURE() << "not a timestamp: " << text;
        throw std::invalid_argument(std::string(text));
    }
    return *parsed;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

::testing::AssertionResult matchesGolden(std::string_view actual, const std::string& name)
{
    const auto path = std::filesystem::path(VARNOLT_GOLDEN_DIR) / name;
    // Comes before the check for existence, so that an update run can also create a new golden
    // file.
    if (const char* update = std::getenv("VARNOLT_UPDATE_GOLDEN");
        update && std::string(update) == "1") {
        writeFile(path, actual);
        return ::testing::AssertionSuccess() << "updated " << path;
    }
    if (!std::filesystem::exists(path))
        return ::testing::AssertionFailure()
               << "no golden file " << path << " (run with VARNOLT_UPDATE_GOLDEN=1 to write it)";
    const auto expected = readFile(path);
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // Finds the first differing byte: "abc" against "abd" gives 2. When one text begins with the
    // other, it is the shorter one's length.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return ::testing::AssertionFailure()
           << name << " differs at byte " << at << "\n--- expected ---\n"
           << expected << "\n--- actual ---\n"
           << actual;
}

std::filesystem::path testDataPath(std::string_view name)
{
    return std::filesystem::path(VARNOLT_TEST_DATA_DIR) / name;
}

void forEachCorpusFile(std::string_view folder,
                       const std::function<void(const std::string& bytes)>& check,
                       int minimumFiles)
{
    const auto corpus = std::filesystem::path(VARNOLT_CORPUS_DIR) / folder;
    // A fatal assertion leaves only this function; the caller goes on.
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        check(readFile(entry.path()));
    }
    // Without a minimum, an emptied corpus would pass with nothing checked.
    EXPECT_GE(files, minimumFiles) << corpus;
}

} // namespace varnolt::testing
