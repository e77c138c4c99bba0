/*
 * Saves customers and offers a live list of them, sorted by name in Swedish order. The sorting
 * happens in memory after each fetch, through one ICU collator that all comparisons share.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <unicode/coll.h>
#include <unicode/stringpiece.h>

#include "core/foundation/SwedishFormat.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/InvoicingTables.h"

namespace varnolt {

namespace {

// Swedish order without regard to letter case, as the customer list shows names.
const icu::Collator& customerNameCollator()
{
    // Built on the first call and kept; C++ makes that initialisation thread-safe. If it throws,
    // the static stays unset and the next call tries again.
    static const std::unique_ptr<const icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(swedishLocale(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("the Swedish collation is not available");
        }
        // Secondary strength still tells accents apart but ignores case, so "anna" and "Anna"
        // compare as equal.
        made->setStrength(icu::Collator::SECONDARY);
        return std::unique_ptr<const icu::Collator>(std::move(made));
    }();
    return *collator;
}

bool customerNameIsLess(const std::string& a, const std::string& b)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto order = customerNameCollator().compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())),
        status);
    // A failed comparison answers false in both directions, which makes the two names count as
    // equal.
    return U_SUCCESS(status) && order == UCOL_LESS;
}

} // namespace

void AppDatabase::save(const Customer& customer) const
{
    write(*this, [&](sqlite::Connection& connection) { varnolt::save(connection, customer); });
}

DatabaseObservation<Listed<Customer>> AppDatabase::observeCustomers() const
{
    return observeList<Customer>(*this, [](sqlite::Connection& connection) {
        auto customers = fetchList<Customer>(connection);
        // Stable, so customers whose names compare as equal keep the order in which they were
        // fetched.
        std::stable_sort(customers.begin(), customers.end(), [](const auto& a, const auto& b) {
            return customerNameIsLess(a.name, b.name);
        });
        return customers;
    });
}

} // namespace varnolt
