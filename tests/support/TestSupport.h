#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include <sys/types.h>

namespace varnolt::testing {

// A fresh folder under the system's temporary directory, removed with everything in it at the end.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A clock that says what the test tells it.
class FakeClock : public Clock
{
public:
    explicit FakeClock(Instant now = Instant{})
        : m_now(now)
    {}

    Instant now() const override { return m_now; }

    void set(Instant now) { m_now = now; }

    void advance(std::chrono::milliseconds by) { m_now += by; }

private:
    Instant m_now;
};

// Checks `condition` every `every` until it holds; false when it still did not after `timeout`.
// For what no event loop announces: another process's files, a thread of the test.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                std::chrono::milliseconds every = std::chrono::milliseconds(5));

// Runs `body` on a thread of its own that file permissions bind as they bind any user: the
// superuser's capabilities to pass them are dropped there (a thread holds capabilities of its
// own, and threads it starts inherit them), so a folder of mode 000 cannot be read even when the
// tests run as root. Rethrows what `body` throws.
void runBoundByPermissions(const std::function<void()>& body);

// The process's peak resident memory in bytes since the last reset, from /proc/self/status.
std::uint64_t peakMemory();
// Starts a new peak at the present use (Linux's clear_refs); false where it cannot.
bool resetPeakMemory();

// While it lives, no file of this process may grow past `bytes`: a write beyond fails as on a full
// disk (EFBIG, with SIGXFSZ ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_saved = 0;
    void (*m_handler)(int) = nullptr;
};

// Sets an environment variable of this process while it lives, and then puts back the value it had
// (or unsets it).
class ScopedVariable
{
public:
    ScopedVariable(std::string name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_before;
};

// Sets the process's umask while it lives and then puts the one before back.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_before;
};

// The permission bits (07777) of `path` itself, not of a link's target; fails the test where the
// path cannot be read.
unsigned permissionBits(const std::filesystem::path& path);

// Whether this process (or the process `pid`) holds a lock on `file` (SQLite's locks): a POSIX lock
// of the process or a lock on the description of one of its descriptors; absent where the system
// does not list its locks in /proc/locks.
std::optional<bool> holdsLock(const std::filesystem::path& file, long pid = 0);

// Ways to name a company's database and its -wal and -shm, each with a name for the test's trace:
// the files themselves, a symbolic link to each and a hard link to the -wal and -shm (made in
// `links`, on the same file system), and every /proc/self/fd/N of this process that leads to one
// of them. (A second name of the database file itself makes every program refuse the company.)
std::vector<std::pair<std::string, std::filesystem::path>>
pathsToCompanyFiles(const std::filesystem::path& database, const std::filesystem::path& links);

// A valid day for test literals; fails the test (and throws) for an invalid one.
Day day(std::string_view text);
// An instant from "yyyy-MM-dd HH:mm:ss[.SSS]" in UTC.
Instant utc(std::string_view text);

std::string readFile(const std::filesystem::path& path);
// A text's bytes, as files and attachments hold them.
std::vector<std::uint8_t> bytes(std::string_view text);
// The names of what lies directly in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Compares bytes with tests/golden/<name>. With VARNOLT_UPDATE_GOLDEN=1 in the environment it
// writes the file instead, for reviewing the difference in git.
::testing::AssertionResult matchesGolden(std::string_view actual, const std::string& name);

std::filesystem::path testDataPath(std::string_view name);

// Calls `check` with the bytes of every file under tests/corpus/<folder>, each under a trace naming
// the file; the corpus must hold at least `minimumFiles` files.
void forEachCorpusFile(std::string_view folder,
                       const std::function<void(const std::string& bytes)>& check,
                       int minimumFiles = 1);

// Matches a callable that throws error type E whose case equals `expected`:
//   EXPECT_THAT([&] { Posting::validate(...); },
//   ThrowsCase<BookkeepingError>(BookkeepingError::Unbalanced{...}));
template <typename E, typename C>
auto ThrowsCase(C expected)
{
    return ::testing::Throws<E>(::testing::Property(
        &E::errorCase, ::testing::Eq(typename E::CaseType(std::move(expected)))));
}

// Matches a callable that throws error type E with exactly this message.
template <typename E>
auto ThrowsMessage(std::string message)
{
    return ::testing::Throws<E>(
        ::testing::Property(&E::what, ::testing::StrEq(std::move(message))));
}

} // namespace varnolt::testing
