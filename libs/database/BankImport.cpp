#include "database/BankImport.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/BankStatementFingerprints.h"
#include "core/formats/BankStatementParser.h"
#include "database/AppDatabase.h"
#include "database/internal/Access.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// "2025-06-18 Ränta 37,00 kr, saldo 1 644,00 kr", as the user reads a row.
std::string shown(const BankTransaction& transaction)
{
    std::string text = transaction.date.description() + " " + transaction.text + " "
                       + transaction.amount.formattedAmount() + " kr";
    if (transaction.balance)
        text += ", saldo " + transaction.balance->formattedAmount() + " kr";
    return text;
}

// "2025-06-18 Ränta 37.00 saldo 1644.00", as the history writes a row.
std::string logged(const BankTransaction& transaction)
{
    std::string text = transaction.date.description() + " " + transaction.text + " "
                       + transaction.amount.decimalString();
    if (transaction.balance)
        text += " saldo " + transaction.balance->decimalString();
    return text;
}

// Whether the rows run newest first (true) or oldest first (false), when their days tell.
std::optional<bool> newestFirst(const std::vector<const BankTransaction*>& rows)
{
    bool up = false;
    bool down = false;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        up = up || rows[i]->date < rows[i - 1]->date;
        down = down || rows[i - 1]->date < rows[i]->date;
    }
    if (up == down)
        return std::nullopt;
    return up;
}

struct ImportCount
{
    std::int64_t added = 0;
    std::int64_t duplicates = 0;
    // What the user should know about rows taken earlier from a cut file.
    std::vector<std::string> notices;
};

class Import
{
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

public:
    Import(const AppDatabase& database,
           sqlite::Connection& connection,
           const std::vector<BankTransaction>& transactions)
        : m_database(database)
        , m_connection(connection)
        , m_transactions(transactions)
        , m_stored(transactions.size(), false)
        , m_answeredBy(transactions.size())
    {}

    ImportCount run()
    {
        if (m_transactions.empty())
            return {};
        m_accountRows = fetchAll<BankTransaction>(m_connection,
                                                  "SELECT * FROM bankTransaction WHERE account = ? "
                                                  "ORDER BY rowid",
                                                  m_transactions.front().account);
        for (const auto& row : m_accountRows)
            m_isTaken.push_back(BankStatementParser::takenCell(row).has_value());
        answerByFingerprint();
        answerBySameRow();
        completeTakenRows();
        completeUnmarkedRows();
        ImportCount count;
        count.notices = std::move(m_notices);
        for (std::size_t i = 0; i < m_transactions.size(); ++i) {
            const auto& transaction = m_transactions[i];
            if (!m_stored[i] && BankStatementParser::takenCell(transaction))
                m_stored[i] = answer([&](const BankTransaction& candidate) {
                    return BankStatementParser::mayBeCutFrom(transaction, candidate);
                });
            if (m_stored[i]) {
                ++count.duplicates;
            } else {
                insert(m_connection, transaction);
                ++count.added;
            }
        }
        if (count.added > 0) {
            appendAudit(m_database,
                        m_connection,
                        AuditKind::imported,
                        "Importerade " + std::to_string(count.added) + " banktransaktioner",
                        std::nullopt);
        }
        return count;
    }

private:
    // The first stored row, not answering for another row of this file yet, that matches.
    template <typename Matches>
    bool answer(const Matches& matches, std::size_t row = npos)
    {
        for (const auto& candidate : m_accountRows) {
            if (!m_answered.contains(candidate.id) && matches(candidate)) {
                answeredBy(row, candidate.id);
                return true;
            }
        }
        return false;
    }

    void answeredBy(std::size_t row, const Uuid& id)
    {
        m_answered.insert(id);
        if (row != npos) {
            m_stored[row] = true;
            m_answeredBy[row] = id;
        }
    }

    void answerByFingerprint()
    {
        std::set<std::string> fingerprints;
        for (std::size_t i = 0; i < m_transactions.size(); ++i) {
            const auto& transaction = m_transactions[i];
            const auto id = m_connection.fetchOne<Uuid>(
                "SELECT id FROM bankTransaction WHERE fingerprint = ?", transaction.fingerprint);
            if (id)
                answeredBy(i, *id);
            m_stored[i] = id.has_value() || !fingerprints.insert(transaction.fingerprint).second;
        }
    }

    // A row of the same account, day, amount, balance and text (BankStatementParser::textKey)
    // that was read whole: a taken row's cut value passes for no whole one here.
    void answerBySameRow()
    {
        // Made when the first row not answered yet needs it, once.
        std::map<std::string, std::vector<const BankTransaction*>> byValue;
        bool made = false;
        for (std::size_t i = 0; i < m_transactions.size(); ++i) {
            if (m_stored[i])
                continue;
            if (!made) {
                for (std::size_t r = 0; r < m_accountRows.size(); ++r)
                    if (!m_isTaken[r])
                        byValue[BankStatementParser::sameRowKey(m_accountRows[r])].push_back(
                            &m_accountRows[r]);
                made = true;
            }
            const auto same = byValue.find(BankStatementParser::sameRowKey(m_transactions[i]));
            if (same == byValue.end())
                continue;
            for (const auto* candidate : same->second) {
                if (!m_answered.contains(candidate->id)) {
                    answeredBy(i, candidate->id);
                    break;
                }
            }
        }
    }

    // A row the user took though its file may have cut its last cell is the row of this file,
    // not stored yet, that every whole cell of it fits, when all it may be is one statement row:
    // rows that fit it have the same values. That row answers for it and gives it the bank's
    // values; where it may be two, the file's rows are stored and the user is told. Whichever
    // row it becomes, each row of the bank is then stored once; a row it may have been that is
    // stored already would otherwise stay beside it.
    void completeTakenRows()
    {
        for (std::size_t r = 0; r < m_accountRows.size(); ++r) {
            auto& taken = m_accountRows[r];
            if (!m_isTaken[r] || m_answered.contains(taken.id))
                continue;
            // Whole rows first; the file's own cut last row only when none fits, as a longer cut,
            // unless a row stored whole may be it.
            std::vector<std::size_t> fits;
            std::vector<const BankTransaction*> rows; // one of each value, in the file's order
            std::set<std::string> values;
            for (const bool wholeRows : {true, false}) {
                if (!fits.empty())
                    break;
                for (std::size_t i = 0; i < m_transactions.size(); ++i) {
                    const auto& row = m_transactions[i];
                    if (!m_stored[i] && BankStatementParser::takenCell(row).has_value() != wholeRows
                        && BankStatementParser::mayBeCutFrom(taken, row)
                        && (wholeRows || !storedWholeFits(row))) {
                        fits.push_back(i);
                        if (values.insert(BankStatementParser::sameRowKey(row)).second)
                            rows.push_back(&row);
                    }
                }
            }
            if (fits.empty())
                continue;
            if (rows.size() > 1) {
                std::string amounts;
                std::size_t n = 0;
                for (const auto* row : rows) {
                    if (n > 0)
                        amounts += n + 1 == rows.size() ? " och " : ", ";
                    amounts += shown(*row);
                    ++n;
                }
                m_notices.push_back("Den avklippta raden " + shown(taken)
                                    + " som togs med tidigare kan vara vilken som helst av "
                                    + std::to_string(rows.size()) + " rader (" + amounts
                                    + "). Filens rader lästes in; jämför med kontoutdraget i "
                                      "banken och ignorera den tagna raden om den finns bland "
                                      "dem.");
                continue;
            }
            const std::size_t whole = fits.front();
            answeredBy(whole, taken.id);
            complete(taken, m_transactions[whole]);
            m_isTaken[r] = BankStatementParser::takenCell(taken).has_value();
        }
    }

    // Whether a row stored whole, not answering for another row of this file, may be the file's
    // cut last row: that row will answer for it.
    bool storedWholeFits(const BankTransaction& cut) const
    {
        for (std::size_t r = 0; r < m_accountRows.size(); ++r)
            if (!m_isTaken[r] && !m_answered.contains(m_accountRows[r].id)
                && BankStatementParser::mayBeCutFrom(cut, m_accountRows[r]))
                return true;
        return false;
    }

    // A row taken before the cut mark was kept has none; it was the last row its import stored.
    // It is the row of this file it reads as cut from (mayBeReadCutFrom) only where this file
    // shows the row stored before it by that import beside that row, on the side the two files'
    // order of days puts it, so a look-alike from another stretch of the statement never passes
    // for it.
    void completeUnmarkedRows()
    {
        std::vector<const BankTransaction*> file;
        for (const auto& transaction : m_transactions)
            file.push_back(&transaction);
        const auto fileOrder = newestFirst(file);
        if (!fileOrder)
            return;
        std::map<Instant, std::vector<BankTransaction*>> imports;
        for (auto& row : m_accountRows)
            imports[row.importedAt].push_back(&row);
        for (auto& [at, rows] : imports) {
            BankTransaction& last = *rows.back();
            if (rows.size() < 2 || BankStatementParser::takenCell(last)
                || m_answered.contains(last.id))
                continue;
            const auto importOrder =
                newestFirst(std::vector<const BankTransaction*>(rows.begin(), rows.end()));
            if (!importOrder)
                continue;
            const Uuid before = rows[rows.size() - 2]->id;
            std::vector<std::size_t> fits;
            for (std::size_t i = 0; i < m_transactions.size(); ++i) {
                const std::size_t beside = *importOrder == *fileOrder ? i - 1 : i + 1;
                if (!m_stored[i] && beside < m_transactions.size() && m_answeredBy[beside] == before
                    && BankStatementParser::mayBeReadCutFrom(last, m_transactions[i]))
                    fits.push_back(i);
            }
            if (fits.size() != 1)
                continue;
            answeredBy(fits.front(), last.id);
            complete(last, m_transactions[fits.front()]);
        }
    }

    void complete(BankTransaction& taken, const BankTransaction& whole)
    {
        // The voucher booked the row's day and amount.
        const bool booked = taken.voucherId.has_value();
        if (booked && (taken.date != whole.date || taken.amount != whole.amount)) {
            // The voucher booked the cut day or amount: the row keeps them, and its mark, until
            // the user has put the booking right and unlinked it.
            const auto voucher = fetchByKey<Voucher>(m_connection, *taken.voucherId);
            const std::string reference =
                voucher ? voucher->reference().value_or(std::string()) : std::string();
            m_notices.push_back("Den avklippta raden " + shown(taken)
                                + " som togs med tidigare är redan bokförd"
                                + (reference.empty() ? std::string() : " (" + reference + ")")
                                + ", men banken har " + shown(whole)
                                + ". Rätta verifikationen och koppla bort raden; nästa import av "
                                  "filen ger den då bankens värden.");
            return;
        }
        const BankTransaction before = taken;
        taken.date = whole.date;
        taken.text = whole.text;
        taken.amount = whole.amount;
        taken.balance = whole.balance;
        taken.fingerprint = whole.fingerprint;
        update(m_connection, taken);
        if (logged(before) == logged(taken))
            return;
        // The file's own last row may be cut too, only shorter than the bank's.
        const bool stillCut = BankStatementParser::takenCell(whole).has_value();
        appendAudit(
            m_database,
            m_connection,
            AuditKind::imported,
            "Kompletterade banktransaktionen " + logged(before)
                + (stillCut ? " efter en längre avklippt rad: " : " efter bankens hela rad: ")
                + logged(taken),
            entityId(taken.id));
        if (!stillCut)
            m_notices.push_back("Den avklippta raden " + shown(before)
                                + " som togs med tidigare har nu bankens värden: " + shown(taken)
                                + ".");
    }

    const AppDatabase& m_database;
    sqlite::Connection& m_connection;
    const std::vector<BankTransaction>& m_transactions;
    // The account's rows stored before this import, in the order they were stored, and which of
    // them carry the cut mark.
    std::vector<BankTransaction> m_accountRows;
    std::vector<bool> m_isTaken;
    // Per row of the file: a stored row answers for it, and which one.
    std::vector<bool> m_stored;
    std::vector<std::optional<Uuid>> m_answeredBy;
    // Stored rows that answer for a row of this file; each answers for one at most.
    std::set<Uuid> m_answered;
    std::vector<std::string> m_notices;
};

} // namespace

BankImportError::BankImportError(BankImportErrorCase errorCase)
    : CasedError(errorCase,
                 "Hittade ingen rubrikrad med datum och belopp. Exportera kontoutdraget som CSV "
                 "från internetbanken.")
{}

BankStatementImport
AppDatabase::importBankTransactions(std::span<const std::uint8_t> file,
                                    int account,
                                    const std::optional<BankStatementLayout>& layout,
                                    bool takesUnconfirmedRow) const
{
    const std::string text = BankStatementParser::decode(
        std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const auto used = layout ? layout : BankStatementParser::detectLayout(text);
    if (!used) {
        throw BankImportError(BankImportError::UnknownFormat{});
    }
    auto parsed = BankStatementParser::parse(text, *used);
    if (takesUnconfirmedRow) {
        parsed.takeUnconfirmedRow();
    }
    const auto transactions =
        BankStatementParser::transactions(parsed, account, AppDatabaseAccess::clock(*this).now());
    const ImportCount count = write(*this, [&](sqlite::Connection& connection) {
        return Import(*this, connection, transactions).run();
    });
    std::string notice = parsed.skippedNotice();
    for (const auto& line : count.notices)
        notice += (notice.empty() ? "" : " ") + line;
    return BankStatementImport{count.added, count.duplicates, notice};
}

} // namespace varnolt
