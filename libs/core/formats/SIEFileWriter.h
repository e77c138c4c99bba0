#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Account.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"

// The SIE file written record by record (SIEExport.cpp): SIEExport::text() writes through it, and
// so can a source that reads the year's vouchers one at a time.
namespace varnolt::SIEExport {

// What the file states of one year's balances: the rows of Ledger::balances.
struct YearBalances
{
    FiscalYear fiscalYear;
    std::vector<AccountBalance> balances;
};

// Writes the file record by record, so that a source can hand over the vouchers one at a time in
// the file's order (series letter, then number) instead of holding the whole year.
class FileWriter
{
public:
    enum class Output {
        // The file's text, as text() returns it.
        text,
        // The file's bytes, as data() makes them from that text, encoded while the file grows.
        bytes,
    };

    // Writes everything before the vouchers: the head, the chart and the balances.
    FileWriter(const Company& company,
               const std::vector<Account>& accounts,
               const YearBalances& current,
               const std::optional<YearBalances>& previous,
               Day generated,
               std::string_view programVersion,
               Output output,
               std::size_t expectedSize = 0);

    // "#VER" and the opening brace; `registered` is the day the voucher was posted.
    void beginVoucher(
        VoucherSeries series, std::int64_t number, Day date, std::string_view text, Day registered);
    // "#TRANS" of the voucher begun last, on its date.
    void line(std::int64_t account, Money amount, std::string_view note);
    // The closing brace.
    void endVoucher();

    // The whole file; the writer is spent.
    std::string finish();

private:
    void endLine();
    void flush();

    Output m_output;
    // Bytes: the encoded file. Text: unused.
    std::string m_out;
    // The text not yet encoded (bytes), or the whole text.
    std::string m_text;
    std::string m_date;
};

} // namespace varnolt::SIEExport
