/*
 * Builds a company with a year of bookkeeping for the benchmarks to measure. The content of each
 * voucher is drawn from a random source made from the seed and the voucher's index, turned into
 * balanced lines through Draft, then saved and posted in batches inside shared write transactions.
 * generateCompany sets up the company, accounts and customers first, then books the paid invoices,
 * then the remaining vouchers. Amounts, kinds and texts repeat for the same seed, while ids and
 * creation times differ from run to run. The other entry points add vouchers to an existing year
 * or carry its result into equity.
 */
#include "bench/CompanyGenerator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/books/Account.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "database/AttachmentStore.h"
#include "database/CompanyLibrary.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"

namespace varnolt::bench {

namespace {

// One random source per voucher, so a voucher's content depends on the seed and its index only.
std::mt19937_64 randomFor(std::uint64_t seed, std::size_t index)
{
    // seed_seq works on 32-bit words, so both 64-bit values are split into halves; passing them
    // whole would drop their upper bits.
    std::seed_seq sequence{static_cast<std::uint32_t>(seed),
                           static_cast<std::uint32_t>(seed >> 32),
                           static_cast<std::uint32_t>(index),
                           static_cast<std::uint32_t>(static_cast<std::uint64_t>(index) >> 32)};
    return std::mt19937_64(sequence);
}

// Both ends are included, and low must not exceed high. The distribution is made anew for each
// call, so nothing carries over between draws except the state of `random`. The standard leaves
// the distribution's algorithm to the library, so equal seeds give equal books only with the same
// standard library.
std::int64_t between(std::mt19937_64& random, std::int64_t low, std::int64_t high)
{
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
}

template <typename T, std::size_t N>
const T& pick(std::mt19937_64& random, const std::array<T, N>& choices)
{
    // The upper bound is N - 1 because between() can return its upper end; the array must
    // therefore hold at least one element.
    return choices[static_cast<std::size_t>(between(random, 0, N - 1))];
}

// Ties a VAT rate to the two accounts a sale at that rate is credited to, so net and VAT cannot
// end up under different rates.
struct Rate
{
    std::int64_t percent;
    std::int64_t salesAccount;
    std::int64_t vatAccount;
};

constexpr std::array<Rate, 3> salesRates{{{25, 3001, 2611}, {12, 3002, 2621}, {6, 3003, 2631}}};
constexpr std::array<std::int64_t, 7> purchaseAccounts{4010, 5410, 6110, 5010, 6212, 6540, 5611};
const std::array<std::string, 6> customers{"Anderssons Bygg AB",
                                           "Björk & Lind HB",
                                           "Café Solrosen",
                                           "Dalby Data AB",
                                           "Ekström Konsult",
                                           "Fjällgården AB"};
const std::array<std::string, 6> suppliers{"Kontorsvaruhuset",
                                           "Telia Företag",
                                           "Fastighets AB Lunden",
                                           "Grossisten i Lund",
                                           "Molnbolaget",
                                           "Bensinstationen"};

// Collects the lines of one voucher. The voucher's id must be set before the first add(), because
// each line copies it; amounts are positive for debit and negative for credit, and the caller sees
// to it that they sum to zero.
struct Draft
{
    VoucherDetail detail;

    void add(std::int64_t account, Money amount)
    {
        VoucherLine line;
        line.id = Uuid::random();
        line.voucherId = detail.voucher.id;
        // The number of lines already present, so positions run 0, 1, 2 in the order of the calls.
        line.position = static_cast<std::int64_t>(detail.lines.size());
        line.account = account;
        line.amount = amount;
        detail.lines.push_back(std::move(line));
    }
};

// Whole öre, with the fraction cut off: 12,345 at 25 % gives 308,625 / 100 = 3,086. Callers use
// the same rounded value on both sides of the voucher, so rounding never unbalances it.
Money vatOf(Money net, std::int64_t percent)
{
    return Money{net.ore * percent / 100};
}

// Draws one voucher of a random kind. The draws come from one sequence, so adding, removing or
// reordering a draw changes what follows it in the voucher, and thereby the books a given seed
// produces.
VoucherDetail voucherOn(const FiscalYear& year, Day date, std::uint64_t seed, std::size_t index)
{
    auto random = randomFor(seed, index);
    Draft draft;
    auto& voucher = draft.detail.voucher;
    voucher.id = Uuid::random();
    voucher.fiscalYearId = year.id;
    voucher.series = VoucherSeries::general;
    voucher.date = date;
    voucher.createdAt = systemClock().now();

    // One draw from 0 to 99 sets the mix: 45 % sales, 30 % purchases, 15 % supplier payments, 5 %
    // salaries and 5 % bank fees.
    const auto kind = between(random, 0, 99);
    if (kind < 45) {
        // A sale at one or two VAT rates, paid to the bank or left as a receivable.
        const std::size_t rates = between(random, 0, 3) == 0 ? 2 : 1;
        // The starting rate is random and a second one is its neighbour, wrapping at the end, so
        // two rates on one voucher always differ: first = 2 gives 6 % and then 25 %.
        const std::int64_t first = between(random, 0, 2);
        Money total = Money::zero;
        std::vector<std::pair<std::int64_t, Money>> credits;
        for (std::size_t i = 0; i < rates; ++i) {
            const auto& rate =
                salesRates[static_cast<std::size_t>((first + static_cast<std::int64_t>(i)) % 3)];
            const Money net{between(random, 100, 2'000'000)};
            const Money vat = vatOf(net, rate.percent);
            // The credits wait in a list because the debit line comes first and needs the total of
            // all rates. A net of 10,000 at 25 % ends as +12,500, -10,000 and -2,500.
            credits.emplace_back(rate.salesAccount, -net);
            credits.emplace_back(rate.vatAccount, -vat);
            total += net + vat;
        }
        // One sale in five stays on 1510; the rest go to 1930.
        draft.add(between(random, 0, 4) == 0 ? 1510 : 1930, total);
        for (const auto& [account, amount] : credits) {
            draft.add(account, amount);
        }
        voucher.counterparty = pick(random, customers);
        voucher.text = "Försäljning " + voucher.counterparty;
    } else if (kind < 75) {
        // A purchase with 25 % input VAT, on credit or paid at once.
        const Money net{between(random, 100, 500'000)};
        const Money vat = vatOf(net, 25);
        draft.add(pick(random, purchaseAccounts), net);
        draft.add(2641, vat);
        // One purchase in three is paid from 1930, the others are left on 2440.
        draft.add(between(random, 0, 2) == 0 ? 1930 : 2440, -(net + vat));
        voucher.counterparty = pick(random, suppliers);
        voucher.text = "Inköp " + voucher.counterparty;
    } else if (kind < 90) {
        // The upper bound equals the largest purchase including VAT, 500,000 + 125,000. The amount
        // is drawn on its own and matches no particular purchase, so 2440 need not settle to zero.
        const Money amount{between(random, 1'000, 625'000)};
        draft.add(2440, amount);
        draft.add(1930, -amount);
        voucher.counterparty = pick(random, suppliers);
        voucher.text = "Betalning leverantör " + voucher.counterparty;
    } else if (kind < 95) {
        // Salary with preliminary tax and employer's contributions.
        const Money gross{between(random, 2'500'000, 6'000'000)};
        // Multiplying before dividing keeps the two decimals of the percentage. A gross of
        // 3,000,000 gives fees of 942,600 and tax of 900,000, leaving 2,100,000 for the bank; the
        // fees appear once as debit and once as credit, so the five lines sum to zero.
        const Money fees{gross.ore * 3142 / 10'000};
        const Money tax{gross.ore * 30 / 100};
        draft.add(7210, gross);
        draft.add(7510, fees);
        draft.add(2710, -tax);
        draft.add(2730, -fees);
        draft.add(1930, -(gross - tax));
        voucher.counterparty = "Personal";
        voucher.text = "Lön";
    } else {
        const Money fee{between(random, 1'000, 50'000)};
        draft.add(6570, fee);
        draft.add(1930, -fee);
        voucher.counterparty = "Banken";
        voucher.text = "Bankavgift";
    }
    // A member of a local is not moved implicitly on return, so without std::move the lines would
    // be copied.
    return std::move(draft.detail);
}

// Spreads `count` items evenly over the year in index order. `index` must be below `count`; an
// index equal to it would land on the day after the year's end.
Day dayOfYear(const FiscalYear& year, std::size_t index, std::size_t count)
{
    // Both end days count, hence the + 1: a 365-day year has 364 days between its ends.
    // Multiplying first matters, since index / count alone would be 0: index 2,500 of 5,000 gives
    // 912,500 / 5,000 = 182 days after the start.
    const auto days = year.start.daysUntil(year.end) + 1;
    return year.start.addingDays(static_cast<std::int64_t>(index) * days
                                 / static_cast<std::int64_t>(std::max<std::size_t>(count, 1)));
}

Customer customerNumbered(std::size_t i)
{
    Customer customer;
    customer.id = Uuid::random();
    // The names are reused in rounds with the round's number added, which keeps them distinct: i =
    // 7 becomes "Björk & Lind HB 2".
    customer.name =
        customers[i % customers.size()] + " " + std::to_string(i / customers.size() + 1);
    customer.organizationNumber = "556000-" + std::to_string(1000 + i);
    customer.streetAddress = "Kundvägen " + std::to_string(i + 1);
    customer.postalCode = "111 11";
    customer.city = "Stockholm";
    customer.email = "ekonomi" + std::to_string(i) + "@kund.se";
    return customer;
}

// A receipt-sized stand-in document; its bytes differ per voucher so each is stored once.
std::vector<std::uint8_t> receipt(std::size_t index)
{
    std::string text = "%PDF-1.4\n% kvitto " + std::to_string(index) + "\n";
    // The index stands near the front, so padding to a fixed size leaves it intact.
    text.resize(2048, ' ');
    return {text.begin(), text.end()};
}

} // namespace

VoucherDetail generatedVoucher(const FiscalYear& year, std::uint64_t seed, std::size_t index)
{
    // The date has a random source of its own. With the plain seed its first draw would repeat the
    // one that chooses the voucher's kind, tying kinds to parts of the year.
    auto random = randomFor(seed ^ 0x5eedULL, index);
    // No + 1 here, unlike dayOfYear, because between() includes its upper bound.
    const auto days = year.start.daysUntil(year.end);
    return voucherOn(year, year.start.addingDays(between(random, 0, days)), seed, index);
}

// `perWrite` must be at least 1, or the loop would never advance. Indexes start at 0 in each call,
// so a second call with the same seed and year repeats the same contents under new ids.
void postGeneratedVouchers(const AppDatabase& database,
                           const FiscalYear& year,
                           std::size_t count,
                           std::uint64_t seed,
                           std::size_t perWrite)
{
    for (std::size_t start = 0; start < count; start += perWrite) {
        // The last write takes what remains: 2,500 vouchers at 1,000 per write become 1,000, 1,000
        // and 500.
        const std::size_t end = std::min(count, start + perWrite);
        write(database, [&](sqlite::Connection& connection) {
            for (std::size_t i = start; i < end; ++i) {
                const auto stored = varnolt::saveDraft(
                    database, connection, voucherOn(year, dayOfYear(year, i, count), seed, i));
                varnolt::post(database, connection, stored.voucher.id);
            }
        });
    }
}

GeneratedCompany generateCompany(const std::filesystem::path& dataRoot,
                                 const GeneratorOptions& options,
                                 std::ostream* log)
{
    const CompanyLibrary library(dataRoot);
    GeneratedCompany generated;
    generated.id = library.create();
    generated.folder = library.folder(generated.id);
    const AppDatabase database = library.open(generated.id);

    auto& company = generated.company;
    company.id = Uuid::random();
    company.name = "Generator AB";
    company.organizationNumber = "556677-8899";
    company.legalForm = LegalForm::limitedCompany;
    company.registeredOffice = "Lund";
    company.accountingMethod = AccountingMethod::cash;
    company.streetAddress = "Storgatan 1";
    company.postalCode = "222 22";
    company.city = "Lund";
    company.email = "info@generator.se";
    company.vatNumber = "SE556677889901";
    company.vatPeriod = VatPeriod::quarter;
    company.hasFTax = true;
    company.bankgiro = "123-4567";
    company.paymentTermsDays = 30;
    company.firstInvoiceNumber = 1;
    generated.year = FiscalYear::calendarYear(options.year);
    database.setUp(company, generated.year);
    // The salary vouchers book on 7210 and 7510, so both accounts are saved before any voucher is
    // posted.
    database.save(Account{7210, "Löner till tjänstemän", true});
    database.save(Account{7510, "Arbetsgivaravgifter 31,42 %", true});
    // The database benchmarks find a kept company again through this active id.
    library.setActiveId(generated.id);
    library.setAllowsAIAccess(true);

    // Every 25th voucher pays a customer invoice (at most 2,000 invoices, each three writes).
    const std::size_t invoices = std::min<std::size_t>(options.vouchers / 25, 2'000);
    // Invoices count toward the requested number of vouchers: 5,000 gives 200 invoices and 4,800
    // plain vouchers, while 100,000 meets the cap and gives 2,000 and 98,000.
    const std::size_t plain = options.vouchers - invoices;
    std::vector<Customer> customerList;
    for (std::size_t i = 0; i < std::min<std::size_t>(50, std::max<std::size_t>(invoices, 1));
         ++i) {
        // The list keeps the very customers that are saved; their ids are random, so making them
        // again for the invoices would give ids unknown to the database.
        customerList.push_back(customerNumbered(i));
        database.save(customerList.back());
    }

    const FiscalYear& year = generated.year;
    // Every insert lands on a random page of the UUID-keyed indexes. With SQLite's small default
    // page cache each of them is read again from the file once the books outgrow it, so the rate
    // fell with the size of the file; a cache that holds the whole file keeps it steady.
    write(database, [](sqlite::Connection& connection) {
        // A negative cache_size is counted in KiB, so this allows about 4 GB. It is a ceiling
        // rather than an allocation, and it lasts only as long as this connection.
        connection.execute("PRAGMA cache_size = -4000000");
    });
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    // The invoices first: each payment sums every payment booked so far, at a cost that grows with
    // the books, so they are paid while the books are small. Their numbers follow their dates.
    for (std::size_t invoicesDone = 0; invoicesDone < invoices; ++invoicesDone) {
        // A changed seed keeps the invoice draws apart from those of the plain voucher with the
        // same index.
        auto random = randomFor(options.seed ^ 0x1a1bULL, invoicesDone);
        // The larger count ends the issue dates before the year does, leaving room for payments:
        // with 200 invoices the last falls 199 * 365 / 220 = 330 days after the start.
        const Day issued = dayOfYear(year, invoicesDone, invoices + invoices / 10);
        const auto& customer = customerList[invoicesDone % customerList.size()];
        InvoiceDetail detail;
        detail.invoice = Invoice::forCustomer(Uuid::random(),
                                              std::nullopt,
                                              InvoiceStatus::draft,
                                              std::nullopt,
                                              customer,
                                              company,
                                              issued,
                                              std::nullopt,
                                              std::nullopt,
                                              "",
                                              "",
                                              "",
                                              false,
                                              systemClock().now(),
                                              std::nullopt);
        const std::int64_t lineCount = between(random, 1, 3);
        for (std::int64_t l = 0; l < lineCount; ++l) {
            // Elements in braces are evaluated left to right, so the quantity is always drawn
            // before the price; the arguments of an ordinary function call would have no fixed
            // order.
            detail.lines.push_back(InvoiceLine{Uuid::random(),
                                               detail.invoice.id,
                                               l,
                                               l == 0 ? "Konsulttimme" : "Material",
                                               Quantity::units(between(random, 1, 20)),
                                               "st",
                                               Money{between(random, 10'000, 150'000)},
                                               "MP1"});
        }
        database.saveInvoiceDraft(detail);
        database.issueInvoice(detail.invoice.id);
        // Read back after issuing, so that the payment below covers the invoice's whole total.
        const auto summary = database.invoiceSummary(detail.invoice.id);
        // Paid 5 to 40 days after issue, but no later than the year's last day, so that the
        // payment stays within this year.
        const Day paid = std::min(issued.addingDays(between(random, 5, 40)), year.end);
        database.registerPayment(detail.invoice.id, summary->totals.total(), paid, 1930);
    }

    constexpr std::size_t perWrite = 1'000;
    const std::size_t invoicesDone = invoices;
    auto lapStart = Clock::now();
    auto lapCpu = std::clock();
    // Laps start after the invoices, so the first reported rate covers plain vouchers alone,
    // whereas the total time runs from before the invoices.
    std::size_t lapFrom = invoicesDone;
    for (std::size_t start = 0; start < plain; start += perWrite) {
        const std::size_t end = std::min(plain, start + perWrite);
        // Receipts are stored before the write that links them: an import is a write of its own.
        std::vector<std::optional<Attachment>> documents(end - start);
        if (options.attachments) {
            for (std::size_t i = start; i < end; ++i) {
                // Chosen by index alone, whatever kind of voucher it turns out to be: 3, 13, 23
                // and so on.
                if (i % 10 == 3) {
                    documents[i - start] =
                        database
                            .importAttachment(receipt(i),
                                              "kvitto-" + std::to_string(i) + ".pdf",
                                              UniformType::pdf())
                            .attachment;
                }
            }
        }
        write(database, [&](sqlite::Connection& connection) {
            for (std::size_t i = start; i < end; ++i) {
                auto detail = voucherOn(year, dayOfYear(year, i, plain), options.seed, i);
                if (documents[i - start]) {
                    detail.attachments.push_back(*documents[i - start]);
                }
                // `detail` is moved from here, so the id to post is taken from the stored voucher.
                const auto stored = varnolt::saveDraft(database, connection, std::move(detail));
                varnolt::post(database, connection, stored.voucher.id);
            }
        });
        if (log) {
            // The rate of the last stretch, so that a slowing generator shows as it happens.
            const std::size_t done = end + invoicesDone;
            const auto now = Clock::now();
            const double lap = std::chrono::duration<double>(now - lapStart).count();
            const double total = std::chrono::duration<double>(now - began).count();
            // Tested once per batch, so lines come at least five seconds apart, except for the
            // last batch, which always reports.
            if (lap >= 5 || end == plain) {
                // The processor time per voucher tells a slower generator from a busier machine.
                const auto cpu = std::clock();
                // Never zero, since each batch holds at least one voucher; the divisions below
                // rely on that.
                const double count = static_cast<double>(done - lapFrom);
                char line[160];
                std::snprintf(line,
                              sizeof line,
                              "%zu / %zu vouchers, %.0f per second now (%.2f ms of processor "
                              "time each), %.0f s so far\n",
                              done,
                              options.vouchers,
                              count / std::max(lap, 1e-9),
                              1000.0 * static_cast<double>(cpu - lapCpu) / CLOCKS_PER_SEC / count,
                              total);
                *log << line << std::flush;
                // All three marks move together, so that time, processor time and count describe
                // the same stretch.
                lapStart = now;
                lapCpu = cpu;
                lapFrom = done;
            }
        }
    }
    return generated;
}

// Call this after the year's other postings: the result is read from the ledger as it stands, and
// later vouchers would not be part of the transfer.
void postResultIntoEquity(const AppDatabase& database, const FiscalYear& year)
{
    const Money result =
        Ledger::resultToCarry(database.observeLedger(year.id).current().balances());
    Draft transfer;
    // Set before the add() calls below, which copy it into the lines.
    transfer.detail.voucher.id = Uuid::random();
    transfer.detail.voucher.fiscalYearId = year.id;
    transfer.detail.voucher.date = year.end;
    transfer.detail.voucher.text = "Årets resultat";
    transfer.detail.voucher.counterparty = "Bokslut";
    transfer.detail.voucher.createdAt = database.clock().now();
    transfer.add(8999, result);
    transfer.add(2099, -result);
    database.post(transfer.detail);
}

} // namespace varnolt::bench
