// trial-balance: the trial balance of a company's latest fiscal year as text, one process from
// start to end, so that it can be timed beside other programs.
//
//   trial-balance --root=FOLDER [--route=screen|lines|tool|snapshot] [--check]
//
// FOLDER is a data root such as generate-company writes (its active company is read). The route
// says which calls make the balances; its name is the first line printed:
//   screen    (the default) what the "Saldobalans" tab does: the year's sums kept per day and
//             account (observeLedgerSums), then the tab's rows (ReportRows::trialBalance);
//   lines     the screen's route as it was before the sums were kept: the year's posted lines
//             summed per day and account by SQL, then the same rows;
//   tool      what get_account_balances does: AppDatabase::accountBalances, then the report
//             document (Reports::trialBalance);
//   snapshot  the whole ledger snapshot, every line read, then the report document.
// --check runs the books check first, as the app does when it opens a company: its finding is kept
// for every program, which then reads the kept sums of the file from its first figure. A file
// never checked (a new file, a copy) is read without them, summing its posted lines.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/reports/Reports.h"
#include "database/CompanyLibrary.h"
#include "database/internal/Frame.h"
#include "database/internal/RowMapper.h"
#include "features/Reports/ReportRows.h"

namespace {

// The year's sums as observeLedgerSums made them before they were kept: every posted line read
// and summed by SQL.
varnolt::LedgerSums summedLines(const varnolt::AppDatabase& database, const varnolt::Uuid& year)
{
    using namespace varnolt;
    std::vector<DaySum> sums = read(database, [&](sqlite::Connection& connection) {
        auto statement = connection.prepare(
            "SELECT v.date, l.account, sum(l.amount) FROM voucher v "
            "JOIN voucherLine l ON l.voucherId = v.id "
            "WHERE v.fiscalYearId = ? AND v.status = 'posted' GROUP BY v.date, l.account");
        statement.bind(1, year);
        std::vector<DaySum> rows;
        while (statement.step()) {
            rows.push_back(DaySum{sqlite::decodeColumn<Day>(statement, 0),
                                  sqlite::integerAt(statement, 1),
                                  sqlite::moneyAt(statement, 2)});
        }
        return rows;
    });
    return LedgerSums(database.observeAccounts().current(),
                      database.observeOpeningBalances(year).current(),
                      std::move(sums));
}

void print(std::string& out, const std::vector<varnolt::ReportRow>& rows)
{
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.cells.size(); ++i)
            out += (i == 0 ? "" : "\t") + row.cells[i].text;
        out += "\n";
    }
}

void print(std::string& out, const varnolt::ReportDocument& document)
{
    out += document.title + "\n" + document.subtitle + "\n";
    for (const auto& block : document.blocks) {
        if (const auto* table = std::get_if<varnolt::ReportTable>(&block)) {
            for (const auto& row : table->rows) {
                for (std::size_t i = 0; i < row.cells.size(); ++i)
                    out += (i == 0 ? "" : "\t") + row.cells[i];
                out += "\n";
            }
        } else if (const auto* paragraph =
                       std::get_if<varnolt::ReportDocument::Paragraph>(&block)) {
            out += paragraph->text + "\n";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    std::string route = "screen";
    bool check = false;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--root=")) {
            root = argument.substr(7);
        } else if (argument.starts_with("--route=")) {
            route = argument.substr(8);
        } else if (argument == "--snapshot") {
            route = "snapshot";
        } else if (argument == "--check") {
            check = true;
        } else {
            understood = false;
        }
    }
    if (root.empty() || !understood
        || (route != "screen" && route != "lines" && route != "tool" && route != "snapshot")) {
        std::cerr << "usage: trial-balance --root=FOLDER [--route=screen|lines|tool|snapshot] "
                     "[--check]\n";
        return 2;
    }
    try {
        const varnolt::CompanyLibrary library(root);
        const auto id = library.activeId();
        if (!id) {
            std::cerr << "trial-balance: no active company in " << root << "\n";
            return 1;
        }
        const auto database = library.open(*id);
        if (check)
            (void)database.checkBooks();
        const auto company = database.observeCompany().current();
        const auto years = database.observeFiscalYears().current();
        if (!company || years.empty()) {
            std::cerr << "trial-balance: the company has no fiscal year\n";
            return 1;
        }
        const auto& year = years.front();
        std::string out = "route: " + route + "\n";
        if (route == "screen" || route == "lines") {
            const auto sums = route == "screen" ? database.observeLedgerSums(year.id).current()
                                                : summedLines(database, year.id);
            const auto balance = varnolt::ReportRows::trialBalance(sums.balances());
            print(out, balance.rows);
            out += "Årets resultat hittills\t" + balance.result.formatted() + "\n";
        } else if (route == "tool") {
            print(
                out,
                varnolt::Reports::trialBalance(database.accountBalances(year.id), *company, year));
        } else {
            print(out,
                  varnolt::Reports::trialBalance(
                      database.observeLedger(year.id).current(), *company, year));
        }
        std::cout << out;
    } catch (const std::exception& error) {
        std::cerr << "trial-balance: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
