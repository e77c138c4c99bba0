// Writes the disk refuses: the books stay as they were and the user reads a Swedish sentence.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/AttachmentStore.h"
#include "database/DatabaseError.h"
#include "support/BooksSoundness.h"
#include "support/CompanyFixture.h"
#include <sys/resource.h>

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

using testing::rent;

// While it lives, no file of this process may grow past one byte: every write that would append to
// the database or store a document fails as on a full disk (EFBIG, with the signal ignored).
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_saved;
        tight.rlim_cur = 1;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    }

    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

template <typename Operation>
std::string refusal(Operation&& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(it worked)";
}

std::size_t filesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(DiskTroubleTest, AFullDiskLeavesTheBooksAsTheyWereWithASwedishError)
{
    CompanyFixture company;
    company.post(day("2025-02-01"), rent);
    const auto before = company.database.observeVouchers(company.year.id).current();
    const auto documents = company.companyFolder() / "Underlag";
    std::filesystem::create_directories(documents);
    const std::size_t storedFiles = filesIn(documents);
    const std::vector<std::uint8_t> receipt(256 * 1024, 0x42);

    const std::string failed = DiskError::text(DiskError::Kind::failed);
    const std::string full = DiskError::text(DiskError::Kind::full);
    {
        FileSizeLimit limit;
        EXPECT_EQ(refusal([&] { company.post(day("2025-02-02"), rent); }), failed);
        EXPECT_EQ(refusal([&] {
                      company.database.importAttachment(receipt, "kvitto.pdf", UniformType::pdf());
                  }),
                  full);
    }

    EXPECT_EQ(company.database.observeVouchers(company.year.id).current(), before);
    EXPECT_EQ(filesIn(documents), storedFiles) << "a half-written document was left behind";
    const AppDatabase reopened = company.reopen();
    EXPECT_TRUE(testing::booksAreSound(reopened, company.databaseFile()));

    // Once the disk takes writes again, so do the books.
    EXPECT_EQ(company.post(day("2025-02-02"), rent).number, 2);
    EXPECT_FALSE(
        company.database.importAttachment(receipt, "kvitto.pdf", UniformType::pdf()).isDuplicate);
}

TEST(DiskTroubleTest, AReadOnlyCompanyFileRefusesWritesWithASwedishError)
{
    CompanyFixture company;
    company.post(day("2025-02-01"), rent);
    const AppDatabase readOnly = AppDatabase::openReadOnly(company.databaseFile(), company.clock);
    EXPECT_EQ(refusal([&] { readOnly.post(company.draft(day("2025-02-02"), rent)); }),
              DiskError::text(DiskError::Kind::readOnly));
    EXPECT_EQ(company.database.observeVouchers(company.year.id).current().size(), 1u);
}

} // namespace
} // namespace varnolt
