#include "database/YearEndStatus.h"

#include <algorithm>

#include "core/books/LegalFormRules.h"

namespace varnolt {

bool YearEndStatus::paysCorporateTax() const
{
    return rules(company.legalForm).taxForm() == TaxForm::ink2;
}

CorporateTax YearEndStatus::corporateTax() const
{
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
        if (!status.isDepreciated(year)) {
            total += status.asset.depreciation(year, status.accumulated());
        }
    }
    return total;
}

} // namespace varnolt
