// trial-balance: the trial balance of a company's latest fiscal year as text, one process from
// start to end, so that it can be timed beside other programs.
//
//   trial-balance --root=FOLDER [--snapshot]
//
// FOLDER is a data root such as generate-company writes (its active company is read). The
// balances come from SQL's sums per account; --snapshot builds the whole ledger snapshot instead.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/reports/Reports.h"
#include "database/CompanyLibrary.h"

namespace {

void print(const varnolt::ReportDocument& document)
{
    std::string out = document.title + "\n" + document.subtitle + "\n";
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
    std::cout << out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    bool snapshot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--root=")) {
            root = argument.substr(7);
        } else if (argument == "--snapshot") {
            snapshot = true;
        } else {
            root.clear();
            break;
        }
    }
    if (root.empty()) {
        std::cerr << "usage: trial-balance --root=FOLDER [--snapshot]\n";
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
        const auto company = database.observeCompany().current();
        const auto years = database.observeFiscalYears().current();
        if (!company || years.empty()) {
            std::cerr << "trial-balance: the company has no fiscal year\n";
            return 1;
        }
        const auto& year = years.front();
        print(snapshot ? varnolt::Reports::trialBalance(
                  database.observeLedger(year.id).current(), *company, year)
                       : varnolt::Reports::trialBalance(
                           database.accountBalances(year.id), *company, year));
    } catch (const std::exception& error) {
        std::cerr << "trial-balance: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
