/*
 * Answers questions about a year's end from a status already read: tax liability, the tax
 * computation, booked accruals, depreciation left and the warning about unreadable drafts. The
 * methods change nothing and work from the struct's members, so after a booking they must be asked
 * of a newly read status.
 */
#include "database/YearEndStatus.h"

#include <algorithm>
#include <string>

#include "core/books/LegalFormRules.h"

namespace varnolt {

bool YearEndStatus::paysCorporateTax() const
{
    return rules(company.legalForm).taxForm() == TaxForm::ink2;
}

CorporateTax YearEndStatus::corporateTax() const
{
    // `tax` is also empty once its voucher has been corrected, and both inputs then fall back to
    // zero.
    return CorporateTax(ledger,
                        tax ? tax->standardIncome : Money{},
                        tax ? tax->deficitBroughtForward : Money{},
                        std::nullopt);
}

bool YearEndStatus::isBooked(YearEndAccrual::Kind kind) const
{
    return std::ranges::any_of(accruals,
                               [&](const YearEndAccrual& accrual) { return accrual.kind == kind; });
}

Money YearEndStatus::pendingDepreciation() const
{
    Money total;
    for (const FixedAssetStatus& status : assets) {
        // An asset already depreciated this year would otherwise count twice: of three assets with
        // one done, the total covers two.
        if (!status.isDepreciated(year)) {
            total += status.asset.depreciation(year, status.accumulated());
        }
    }
    return total;
}

std::string YearEndStatus::unreadableDraftsText() const
{
    if (unreadableDrafts.empty()) {
        return {};
    }
    // Opening and closing sentence both follow this flag, so their number agrees.
    const bool one = unreadableDrafts.size() == 1;
    std::string text = one ? "Ett utkast i räkenskapsåret kan inte läsas, eftersom ett annat "
                             "program har skrivit det i en form som Varnolt inte läser, och kan "
                             "därför varken bokföras eller tas bort här."
                           : "Några utkast i räkenskapsåret kan inte läsas, eftersom ett annat "
                             "program har skrivit dem i en form som Varnolt inte läser, och kan "
                             "därför varken bokföras eller tas bort här.";
    // Only a space separates the rows, so each must read as a sentence of its own.
    for (const std::string& row : unreadableDrafts) {
        text += ' ';
        text += row;
    }
    text += one ? " Rätta eller ta bort det med programmet som skrev det, eller lägg tillbaka en "
                  "säkerhetskopia, innan året stängs."
                : " Rätta eller ta bort dem med programmet som skrev dem, eller lägg tillbaka en "
                  "säkerhetskopia, innan året stängs.";
    return text;
}

} // namespace varnolt
