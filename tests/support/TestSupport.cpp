#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace varnolt::testing {

TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path()
                         / ("varnolt-test-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir()
{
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
    std::sort(names.begin(), names.end());
    return names;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout,
                std::chrono::milliseconds every)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Nothing announces the change: look again shortly.
        std::this_thread::sleep_for(every);
    }
    return true;
}

std::uint64_t peakMemory()
{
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
    clear.flush();
    return clear.good();
}

Day day(std::string_view text)
{
    auto parsed = Day::parse(text);
    if (!parsed) {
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
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        check(readFile(entry.path()));
    }
    EXPECT_GE(files, minimumFiles) << corpus;
}

} // namespace varnolt::testing
