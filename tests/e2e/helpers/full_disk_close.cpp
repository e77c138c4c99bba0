// A Varnolt program whose disk fills up as it closes the company: it saves drafts, notes each one
// in <done file> once it was acknowledged, then limits the size of every file it writes to the
// database file's present size and <bytes> more (a disk with that much room left), and ends, so
// that the close's copy of the log into the file stops where the room ends.
//   varnolt_e2e_full_disk_close <company folder> <text> <count> <bytes> <done file>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace varnolt;
    if (argc != 6) {
        std::fputs("usage: varnolt_e2e_full_disk_close <company folder> <text> <count> <bytes> "
                   "<done file>\n",
                   stderr);
        return 2;
    }
    // A write past the limit fails as a full disk's does, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const std::filesystem::path folder = argv[1];
        {
            const auto database = AppDatabase::onDisk(folder);
            const Uuid year = database.observeFiscalYears().current().front().id;
            std::FILE* done = std::fopen(argv[5], "a");
            if (done == nullptr) {
                return 2;
            }
            for (int n = 0; n < std::stoi(argv[3]); ++n) {
                VoucherDetail draft;
                draft.voucher.id = Uuid::random();
                draft.voucher.fiscalYearId = year;
                draft.voucher.date = *Day::parse("2025-03-01");
                draft.voucher.text = std::string(argv[2]) + " " + std::to_string(n);
                draft.voucher.counterparty = "Kontorsbutiken";
                draft.voucher.createdAt = systemClock().now();
                for (const auto& [account, kronor] :
                     {std::pair{6110, 100}, std::pair{1930, -100}}) {
                    VoucherLine line;
                    line.id = Uuid::random();
                    line.voucherId = draft.voucher.id;
                    line.position = static_cast<std::int64_t>(draft.lines.size());
                    line.account = account;
                    line.amount = Money::kronor(kronor);
                    draft.lines.push_back(line);
                }
                database.saveDraft(draft);
                std::fprintf(done, "%s\n", draft.voucher.text.c_str());
                std::fflush(done);
                ::fsync(::fileno(done));
            }
            std::fclose(done);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(
                std::filesystem::file_size(folder / AppDatabase::databaseFilename)
                + std::stoull(argv[4]));
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnolt_e2e_full_disk_close: %s\n", error.what());
        return 1;
    }
}
