// The other process of the numbering tests: posts vouchers into a set-up company, as another
// program writing the same file would.
//   post_vouchers <company folder> <count>
// Posts <count> balanced vouchers in series A, dated 2025-06-01, into the fiscal year holding
// that day; with 0 it only opens the company, upgrading it as any opening does. Exit status 0 when
// all were posted, 2 on wrong use or an error.

#include <cstdio>
#include <exception>
#include <string>

#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"

int main(int argc, char** argv)
{
    using namespace varnolt;
    if (argc != 3) {
        std::fputs("usage: post_vouchers <company folder> <count>\n", stderr);
        return 2;
    }
    try {
        const auto database = AppDatabase::onDisk(argv[1]);
        const Day date = *Day::parse("2025-06-01");
        Uuid fiscalYearId;
        for (const auto& year : database.observeFiscalYears().current()) {
            if (year.contains(date)) {
                fiscalYearId = year.id;
            }
        }
        const int count = std::stoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            VoucherDetail detail;
            detail.voucher.id = Uuid::random();
            detail.voucher.fiscalYearId = fiscalYearId;
            detail.voucher.date = date;
            detail.voucher.text = "Från annat program " + std::to_string(i + 1);
            detail.voucher.counterparty = "Leverantören";
            detail.voucher.createdAt = systemClock().now();
            for (const auto& [account, amount] :
                 {std::pair{5010, Money::kronor(100)}, std::pair{1930, Money::kronor(-100)}}) {
                VoucherLine line;
                line.id = Uuid::random();
                line.account = account;
                line.amount = amount;
                detail.lines.push_back(line);
            }
            database.post(detail);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "post_vouchers: %s\n", error.what());
        return 2;
    }
}
