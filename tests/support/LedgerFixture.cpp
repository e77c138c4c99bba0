/*
 * Builds whole-year ledgers in memory, without a database. ledgerOf turns account and amount pairs
 * into lines, and the two example companies feed it their transactions and opening balances.
 * Changes are in öre while kr takes whole kronor, so 25'000'000 in a list is 250 000 kr. Debits
 * are positive and credits negative, and nothing here checks that they cancel, so a changed amount
 * needs its counterpart changed too.
 */
#include "support/LedgerFixture.h"

#include "support/TestSupport.h"

namespace varnolt::testing {

LedgerSnapshot ledgerOf(const AccountChanges& changes, AccountAmounts opening)
{
    std::vector<LedgerLine> lines;
    for (const auto& [account, ore] : changes) {
        LedgerLine line;
        line.id = Uuid::random();
        line.date = day("2024-12-31");
        line.account = account;
        line.amount = Money{ore};
        lines.push_back(line);
    }
    return LedgerSnapshot({}, std::move(opening), std::move(lines));
}

Money kr(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

LedgerSnapshot limitedCompanyBooks()
{
    // Each group sums to zero, as do the opening balances. The bank account 1930 goes from 100 000
    // kr to 253 799,50 kr; the allocation and the tax lower the profit without touching it.
    return ledgerOf(
        {
            {1930, 25'000'000},
            {3001, -20'000'000},
            {2611, -5'000'000}, // sale
            {4010, 6'000'000},
            {2641, 1'500'000},
            {1930, -7'500'000}, // goods
            {5010, 4'000'050},
            {1930, -4'000'050}, // rent
            {6072, 150'000},
            {1930, -150'000}, // representation
            {8314, -30'000},
            {1930, 30'000}, // tax-free interest
            {1930, 2'000'000},
            {2893, -2'000'000}, // shareholder loan
            {8811, 2'000'000},
            {2124, -2'000'000}, // allocation
            {8910, 1'500'000},
            {2512, -1'500'000}, // tax
        },
        {{1930, kr(100'000)}, {2081, kr(-50'000)}, {2091, kr(-50'000)}});
}

LedgerSnapshot soleProprietorshipBooks()
{
    // The result accounts come to 56 250,80 kr, the 80 öre coming from the first sale. The
    // withdrawal on 2013 is equity and stays out of the result.
    return ledgerOf(
        {
            {3001, -10'000'080}, {2611, -2'500'020}, {1930, 12'500'100}, // sale
            {3004, -500'000},    {1930, 500'000},                        // sale without VAT
            {4010, 3'000'000},   {2641, 750'000},    {1930, -3'750'000}, // goods
            {6072, 80'000},      {1930, -80'000},                        // representation
            {5010, 1'200'000},   {1930, -1'200'000},                     // rent
            {2013, 1'000'000},   {1930, -1'000'000},                     // withdrawal
            {8310, -5'000},      {1930, 5'000},                          // interest
            {6212, 100'000},     {2440, -100'000},                       // phone bill unpaid
            {7832, 500'000},     {1229, -500'000},                       // depreciation
        },
        {{1930, kr(50'000)}, {1220, kr(25'000)}, {2010, kr(-75'000)}});
}

} // namespace varnolt::testing
