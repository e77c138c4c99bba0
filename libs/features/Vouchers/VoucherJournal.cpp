/*
 * Turns a year's vouchers into read-only listings and keeps the one on show together with its
 * query, filtered rows and selection. list() builds the id, corrections and search indexes;
 * search() answers with pointers into that listing's vouchers; show() swaps listing, query and
 * result in together. Because those pointers own nothing, a result must be shown with the listing
 * it was searched in. setVouchers() and setQuery() run the same steps at once on the calling
 * thread.
 */
#include "features/Vouchers/VoucherJournal.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/foundation/Text.h"
#include "ui/AccountPicker.h"

namespace varnolt {

// Starts from a listing of no vouchers rather than a null pointer, since find(), vouchers() and
// setQuery() dereference m_listing unchecked.
VoucherJournal::VoucherJournal(FiscalYear year)
    : m_year(std::move(year))
    , m_listing(list(std::make_shared<const std::vector<VoucherDetail>>()))
{}

namespace {

// Between the searched parts of a voucher: a query without it matches within one part only.
constexpr char partEnd = '\x1f';

// Folds every voucher's searched texts into one buffer, as foldedForSearch() folds them. ASCII
// folds to its lower case in place; a text beyond it asks ICU, and such texts recur (the same
// counterparty, the same monthly text): each of the first many distinct ones is folded once.
void foldForSearch(VoucherJournal::Listing& listing)
{
    constexpr std::size_t keptFoldings = 65536;
    const std::vector<VoucherDetail>& all = *listing.vouchers;
    std::string& texts = listing.searchTexts;
    // The keys are views into the vouchers' own strings, which the listing holds unchanged while
    // this map lives.
    std::unordered_map<std::string_view, std::string> folded;
    // `lasting`: the text outlives the listing's making, so it may key a kept folding.
    const auto add = [&](std::string_view text, bool lasting) {
        // Without the cast, a signed char of 0x80 or above would be negative and pass for ASCII.
        if (std::all_of(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            })) {
            for (const char c : text)
                texts += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (const auto found = folded.find(text); found != folded.end()) {
            texts += found->second;
        } else if (lasting && folded.size() < keptFoldings) {
            // Once 65536 foldings are kept, a new text is folded again each time it occurs, which
            // bounds the map.
            texts += folded.emplace(text, foldedForSearch(text)).first->second;
        } else {
            texts += foldedForSearch(text);
        }
        texts += partEnd;
    };
    listing.searchEnds.reserve(all.size());
    for (const VoucherDetail& detail : all) {
        const Voucher& voucher = detail.voucher;
        add(voucher.text, true);
        add(voucher.counterparty, true);
        // value_or() returns a temporary that is gone after this statement, so a kept key would
        // dangle.
        add(voucher.reference().value_or(""), false);
        // With "Hyra", "Bo" and "A12" the parts take 5, 3 and 4 bytes, separators included: the
        // first voucher ends at 12, where the next begins.
        listing.searchEnds.push_back(texts.size());
    }
}

} // namespace

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers)
{
    auto listing = std::make_shared<Listing>();
    listing->vouchers = std::move(vouchers);
    // Read through the listing, as the parameter has been moved from.
    const std::vector<VoucherDetail>& all = *listing->vouchers;
    listing->corrections = Corrections(all);
    listing->positions.reserve(all.size());
    // emplace() keeps the first position should an id occur twice.
    for (std::size_t i = 0; i < all.size(); ++i)
        listing->positions.emplace(all[i].voucher.id, i);
    foldForSearch(*listing);
    return listing;
}

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::list(std::shared_ptr<const std::vector<VoucherDetail>> vouchers,
                     const std::vector<Voucher>& corrections)
{
    // Gathered before `vouchers` is moved into the other list() below.
    std::vector<Voucher> told = corrections;
    told.reserve(told.size() + vouchers->size());
    for (const VoucherDetail& detail : *vouchers)
        told.push_back(detail.voucher);
    // Copied because list() returns a const listing; the copy shares the same voucher vector, and
    // only its corrections are replaced.
    auto listing = std::make_shared<Listing>(*list(std::move(vouchers)));
    listing->corrections = Corrections(told);
    return listing;
}

std::vector<const VoucherDetail*> VoucherJournal::search(const Listing& listing,
                                                         const std::string& query)
{
    std::vector<const VoucherDetail*> found;
    const std::string trimmed = text::trimmedSpacesAndTabs(query);
    if (trimmed.empty()) {
        found.reserve(listing.vouchers->size());
        for (const VoucherDetail& detail : *listing.vouchers)
            found.push_back(&detail);
        return found;
    }
    // The buffer holds folded text, so the query must be folded too or its capitals would find
    // nothing.
    const std::string needle = foldedForSearch(trimmed);
    const std::vector<VoucherDetail>& all = *listing.vouchers;
    if (needle.find(partEnd) != std::string::npos) {
        // Could match across two parts in the folded buffer: each part on its own.
        for (const VoucherDetail& detail : all) {
            const Voucher& voucher = detail.voucher;
            if (containsFolded(voucher.text, needle) || containsFolded(voucher.counterparty, needle)
                || containsFolded(voucher.reference().value_or(""), needle))
                found.push_back(&detail);
        }
        return found;
    }
    const std::string_view texts = listing.searchTexts;
    // Each voucher begins where the one before ended, so `begin` must advance whether or not it
    // matched.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t end = listing.searchEnds[i];
        if (texts.substr(begin, end - begin).find(needle) != std::string_view::npos)
            found.push_back(&all[i]);
        begin = end;
    }
    return found;
}

std::shared_ptr<const VoucherJournal::Listing>
VoucherJournal::show(std::shared_ptr<const Listing> listing,
                     std::string query,
                     std::vector<const VoucherDetail*> found)
{
    // The replaced listing is returned so that the caller chooses where its last reference, and
    // perhaps a whole year of vouchers, is freed.
    m_query = std::move(query);
    m_filtered = std::move(found);
    return std::exchange(m_listing, std::move(listing));
}

void VoucherJournal::setVouchers(std::vector<VoucherDetail> vouchers)
{
    auto listing = list(std::make_shared<const std::vector<VoucherDetail>>(std::move(vouchers)));
    // Searched again with the current query, because the old result points into the listing about
    // to be replaced.
    auto found = search(*listing, m_query);
    (void)show(std::move(listing), m_query, std::move(found));
}

void VoucherJournal::setQuery(std::string query)
{
    // The search reads `query` before the next statement moves it.
    auto found = search(*m_listing, query);
    (void)show(m_listing, std::move(query), std::move(found));
}

std::optional<VoucherDetail> VoucherJournal::selected() const
{
    if (!m_selection)
        return std::nullopt;
    // Goes through the filtered rows, not `positions`, so a voucher hidden by the search is not
    // returned though its id stays selected.
    for (const VoucherDetail* shown : m_filtered)
        if (shown->voucher.id == *m_selection)
            return *shown;
    return std::nullopt;
}

std::optional<VoucherDetail> VoucherJournal::find(const Uuid& id) const
{
    const auto found = m_listing->positions.find(id);
    if (found == m_listing->positions.end())
        return std::nullopt;
    // A copy, so it stays valid after the listing is replaced.
    return (*m_listing->vouchers)[found->second];
}

std::optional<VoucherDetail> VoucherJournal::editable(const Uuid& id) const
{
    // Looks in the whole listing, whatever the search hides.
    auto found = find(id);
    if (!found || found->voucher.isPosted())
        return std::nullopt;
    return found;
}

std::string referenceOrDraft(const Voucher& voucher)
{
    return voucher.reference().value_or("Utkast");
}

} // namespace varnolt
