#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QSignalSpy>

#include "database/CompanyLibrary.h"
#include "database/internal/Frame.h"
#include "support/BooksSoundness.h"
#include "support/ChildProcess.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"
#include <fcntl.h>
#include <unistd.h>

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

QString qtPath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Another program that opens the company, posts `count` vouchers and closes it again.
int postFromAnotherProgram(const fs::path& folder, int count)
{
    return testing::ChildProcess(VARNOLT_POST_VOUCHERS, {folder.string(), std::to_string(count)})
        .wait();
}

void post(const AppDatabase& database, const std::string& text)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = database.observeFiscalYears().current().front().id;
    detail.voucher.date = testing::day("2025-04-01");
    detail.voucher.text = text;
    detail.voucher.counterparty = "Hyresvärden";
    detail.voucher.createdAt = systemClock().now();
    for (const testing::Line& rentLine : testing::rent) {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        line.position = static_cast<std::int64_t>(detail.lines.size());
        line.account = rentLine.account;
        line.amount = rentLine.amount;
        detail.lines.push_back(line);
    }
    database.post(detail);
}

std::vector<std::string> postedTexts(const AppDatabase& database)
{
    return read(database, [](sqlite::Connection& connection) {
        return connection.fetchAll<std::string>(
            "SELECT text FROM voucher WHERE status = 'posted' ORDER BY number");
    });
}

// Whatever in the process opens and closes a company's files, or lists its folder as a file
// dialog does, the process keeps its locks on the company: another program that opens and closes
// it knows it is not the last one and leaves the log alone, and every write of ours reaches the
// file the next program reads.
TEST(CompanyFileLocksTest, NoOpenAndCloseInTheProcessDropsTheCompanysLocks)
{
    struct Opener
    {
        const char* name;
        std::function<void(const fs::path& folder, const std::vector<fs::path>& files)> run;
    };

    const std::vector<Opener> openers{
        {"open(2) and close(2)",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                 ASSERT_GE(fd, 0) << file;
                 char byte = 0;
                 EXPECT_EQ(::read(fd, &byte, 1), 1);
                 ::close(fd);
             }
         }},
        {"QFile",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 QFile qfile(qtPath(file));
                 ASSERT_TRUE(qfile.open(QIODevice::ReadOnly)) << file;
                 EXPECT_FALSE(qfile.read(64).isEmpty());
             }
         }},
        {"QMimeDatabase by content",
         [](const fs::path&, const std::vector<fs::path>& files) {
             for (const fs::path& file : files) {
                 QMimeDatabase().mimeTypeForFile(qtPath(file), QMimeDatabase::MatchContent);
             }
         }},
        {"QFileSystemModel listing the folder with its types",
         [](const fs::path& folder, const std::vector<fs::path>&) {
             QFileSystemModel model;
             QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
             const QModelIndex root = model.setRootPath(qtPath(folder));
             ASSERT_TRUE(loaded.wait(10'000));
             ASSERT_GE(model.rowCount(root), 3);
             for (int row = 0; row < model.rowCount(root); ++row) {
                 model.data(model.index(row, 2, root)); // the type, looked up by content
             }
         }},
        {"a file dialog showing the folder",
         [](const fs::path& folder, const std::vector<fs::path>&) {
             QFileDialog dialog(nullptr, QStringLiteral("Välj fil"), qtPath(folder));
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             dialog.setViewMode(QFileDialog::Detail);
             auto* model = dialog.findChild<QFileSystemModel*>();
             ASSERT_NE(model, nullptr);
             QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
             dialog.show();
             ASSERT_TRUE(loaded.wait(10'000));
             const QModelIndex root = model->index(qtPath(folder));
             for (int row = 0; row < model->rowCount(root); ++row) {
                 model->data(model->index(row, 2, root));
             }
             dialog.reject();
         }},
    };

    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        TempDir dir;
        const CompanyLibrary library(dir / "data");
        const std::string id = library.create();
        const fs::path folder = library.folder(id);
        const fs::path file = folder / AppDatabase::databaseFilename;
        const fs::path wal = file.string() + "-wal";
        const fs::path shm = file.string() + "-shm";
        {
            const AppDatabase database = library.open(id);
            database.setUp(testing::exampleCompany(), FiscalYear::calendarYear(2025));
            post(database, "Före");
            ASSERT_TRUE(fs::exists(wal) && fs::exists(shm));
            const std::optional<bool> lockedBefore = testing::holdsLock(file);
            ASSERT_TRUE(lockedBefore.has_value()) << "the system lists no locks";
            ASSERT_TRUE(*lockedBefore);
            ASSERT_EQ(testing::holdsLock(shm), true);

            opener.run(folder, {file, wal, shm});
            EXPECT_EQ(testing::holdsLock(file), true);
            EXPECT_EQ(testing::holdsLock(shm), true);

            ASSERT_EQ(postFromAnotherProgram(folder, 1), 0);
            EXPECT_TRUE(fs::exists(wal)) << "the other program took itself for the last one";
            post(database, "Efter");
            ASSERT_EQ(postFromAnotherProgram(folder, 1), 0);
            EXPECT_EQ(postedTexts(database).size(), 4u);
        }
        const AppDatabase reopened = library.open(id);
        EXPECT_EQ(postedTexts(reopened),
                  (std::vector<std::string>{
                      "Före", "Från annat program 1", "Efter", "Från annat program 1"}));
        EXPECT_TRUE(testing::booksAreSound(reopened, file));
    }
}

} // namespace
} // namespace varnolt
