// The program killed by the crash-safety test: writes into a set-up company until it is stopped,
// each round a document imported and a voucher posted with it, every few rounds a draft saved and
// posted by id and a voucher in series F.
//   varnolt_e2e_books_writer <company folder>
#include <cstdio>
#include <exception>
#include <string>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include "database/AttachmentStore.h"

namespace {

using namespace varnolt;

// Builds a voucher whose three lines sum to zero, so it can be posted as it stands. Each call
// draws new random ids, so two vouchers built for the same round are still separate ones.
VoucherDetail voucher(const Uuid& fiscalYearId, int round, VoucherSeries series)
{
    VoucherDetail detail;
    detail.voucher.id = Uuid::random();
    detail.voucher.fiscalYearId = fiscalYearId;
    detail.voucher.series = series;
    detail.voucher.date = *Day::parse("2025-06-01");
    detail.voucher.text = "Runda " + std::to_string(round);
    detail.voucher.counterparty = "Leverantören";
    detail.voucher.createdAt = systemClock().now();
    // In öre, and a whole number of kronor, so the fifth divides without remainder. Round 7 gives
    // 10700: 8560 on 5010, 2140 on 2641 and -10700 on 1930. The sum returns to 10000 at round 50.
    const std::int64_t total = (100 + round % 50) * 100;
    for (const auto& [account, ore] : {std::pair{5010, total - total / 5},
                                       std::pair{2641, total / 5},
                                       std::pair{1930, -total}}) {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        // Taken before the line is added, so the positions run 0, 1, 2.
        line.position = static_cast<std::int64_t>(detail.lines.size());
        line.account = account;
        line.amount = Money{ore};
        detail.lines.push_back(line);
    }
    return detail;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: varnolt_e2e_books_writer <company folder>\n", stderr);
        return 2;
    }
    try {
        const auto database = AppDatabase::onDisk(argv[1]);
        // Keeps its default value if no fiscal year contains the date that the vouchers carry.
        Uuid fiscalYearId;
        for (const auto& year : database.observeFiscalYears().current())
            if (year.contains(*Day::parse("2025-06-01")))
                fiscalYearId = year.id;
        // Drawn once per run. Together with the round number it makes the bytes of each document
        // differ, both within a run and from an earlier run on the same company.
        const std::string salt = Uuid::random().text();
        // Has no end of its own: the loop is left by an exception, which gives exit status 2, or
        // by the process being killed.
        for (int round = 0;; ++round) {
            const std::string content = "kvitto " + salt + " " + std::to_string(round);
            // Only a view of content, which must stay alive and unchanged until the import has
            // returned.
            const auto bytes =
                std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
            const auto imported =
                database.importAttachment(bytes, "kvitto.txt", UniformType::data());
            VoucherDetail detail = voucher(fiscalYearId, round, VoucherSeries::general);
            detail.attachments.push_back(imported.attachment);
            database.post(detail);
            // Rounds 0, 3, 6 and so on. Posting by id reads what saveDraft stored, so the draft
            // must be saved first.
            if (round % 3 == 0) {
                VoucherDetail draft = voucher(fiscalYearId, round, VoucherSeries::general);
                database.saveDraft(draft);
                database.post(draft.voucher.id);
            }
            if (round % 4 == 0)
                database.post(voucher(fiscalYearId, round, VoucherSeries::invoices));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnolt_e2e_books_writer: %s\n", error.what());
        return 2;
    }
}
