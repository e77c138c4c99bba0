#include "relay/internal/LibraryIds.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/CompanyFixture.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace varnolt::detail {
namespace {

namespace fs = std::filesystem;
using Ids = LibraryIds::Ids;

// Dates every file and folder of the library that changed lately an hour back, as if nothing
// had changed for a while; what was dated back before keeps its time.
void age(const CompanyLibrary& library)
{
    const fs::path folder = library.root() / "Företag";
    const auto now = fs::file_time_type::clock::now();
    auto dateBack = [&](const fs::path& path) {
        if (fs::last_write_time(path) > now - std::chrono::minutes(30))
            fs::last_write_time(path, now - std::chrono::hours(1));
    };
    for (const auto& item : fs::recursive_directory_iterator(folder))
        dateBack(item.path());
    dateBack(folder);
}

// Each step changes the library (or not), then asks twice: whether the first ask listed the
// library again, whether the second one did, and the ids.
TEST(LibraryIdsTest, ListsAgainOnlyWhenTheLibraryMayHaveChanged)
{
    testing::TempDir temp;
    CompanyLibrary library(temp / "Varnolt");
    const std::string alfa = testing::setUpCompany(library, "Alfa AB");
    LibraryIds ids(library);
    std::string fresh;

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool aged;
        std::function<Ids()> expected;
        bool listsFirst;
        bool listsSecond;
    } steps[] = {
        {"the first ask", [] {}, true, [&] { return Ids{alfa}; }, true, false},
        {"nothing changed", [] {}, true, [&] { return Ids{alfa}; }, false, false},
        {"a new company not set up yet",
         [&] { fresh = library.create(); },
         true,
         [&] { return Ids{alfa}; },
         true,
         false},
        {"the new company set up",
         [&] {
             Company company = testing::exampleCompany();
             company.id = Uuid::random();
             company.name = "Beta AB";
             library.open(fresh).setUp(company, FiscalYear::calendarYear(2026));
         },
         true,
         [&] {
             return Ids{alfa, fresh};
         },
         true,
         false},
        {"a set-up company's books written",
         [&] { library.open(alfa).logAIAccess("x", {}); },
         true,
         [&] {
             return Ids{alfa, fresh};
         },
         false,
         false},
        {"a company removed",
         [&] { fs::remove_all(library.folder(fresh)); },
         true,
         [&] { return Ids{alfa}; },
         true,
         false},
        // A change in the same tick as a listing may keep its time stamp: such a list is made
        // again until the change is old enough.
        {"a change a moment ago",
         [&] { fresh = library.create(); },
         false,
         [&] { return Ids{alfa}; },
         true,
         true},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (step.aged)
            age(library);
        std::uint64_t before = ids.listings();
        EXPECT_EQ(ids.ids(), step.expected());
        EXPECT_EQ(ids.listings() > before, step.listsFirst);
        before = ids.listings();
        EXPECT_EQ(ids.ids(), step.expected());
        EXPECT_EQ(ids.listings() > before, step.listsSecond);
    }

    age(library);
    const std::uint64_t before = ids.listings();
    EXPECT_EQ(ids.listed(), Ids{alfa});
    EXPECT_EQ(ids.listings(), before + 1) << "asked for, a list is made whatever the files say";
}

} // namespace
} // namespace varnolt::detail
