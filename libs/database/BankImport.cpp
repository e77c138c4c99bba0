#include "database/BankImport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
                m_notices.push_back(takenEarlier(taken) + " kan vara vilken som helst av "
                                    + std::to_string(rows.size()) + " rader (" + amounts
                                    + "). Filens rader lästes in. " + adviceForOneOf(taken));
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
    // It is the one whole row of this file it reads as cut from (mayBeReadCutFrom) only where
    // this file shows the row stored before it by that import, unlike any other row stored or
    // here, beside that row on the side the two files' order puts it, so a look-alike from
    // another stretch of the statement never passes for it. A row of this file that may itself
    // be cut, or one stored already, never completes one, and a row completed once is the bank's.
    void completeUnmarkedRows()
    {
        std::vector<const BankTransaction*> file;
        for (const auto& transaction : m_transactions)
            file.push_back(&transaction);
        m_fileOrder = newestFirst(file);
        std::map<Uuid, std::size_t> lines; // the file's row each stored row answers for
        for (std::size_t i = 0; i < m_transactions.size(); ++i)
            if (m_answeredBy[i])
                lines.emplace(*m_answeredBy[i], i);
        std::map<Instant, std::vector<BankTransaction*>> imports;
        for (auto& row : m_accountRows)
            imports[row.importedAt].push_back(&row);
        for (auto& [at, rows] : imports) {
            BankTransaction& last = *rows.back();
            if (rows.size() < 2 || BankStatementParser::takenCell(last)
                || m_answered.contains(last.id))
                continue;
            const auto before = lines.find(rows[rows.size() - 2]->id);
            if (before == lines.end() || !alone(before->second))
                continue;
            // Every neighbour it may be counts, stored or cut, so that it takes none where it
            // may be two. Where either side may hold it, a row past the file's newer end, or past
            // either end of a file on one day, may too: a file made during a day lacks that day's
            // later rows. Past its older end a file holds no more of its first day.
            const auto either = sides(rows, lines);
            std::vector<std::size_t> fits;
            bool outside = false;
            for (const int side : either) {
                const std::size_t i = before->second + static_cast<std::size_t>(side);
                if (i < m_transactions.size()) {
                    if (BankStatementParser::mayBeReadCutFrom(last, m_transactions[i]))
                        fits.push_back(i);
                } else if (either.size() > 1 && !(m_fileOrder && (side < 0) != *m_fileOrder)) {
                    outside = true;
                }
            }
            if (outside || fits.size() != 1 || m_stored[fits.front()]
                || BankStatementParser::takenCell(m_transactions[fits.front()]) || completed(last))
                continue;
            answeredBy(fits.front(), last.id);
            complete(last, m_transactions[fits.front()]);
        }
    }

    // Whether the stored row is a taken one that a row of a later file completed: its history says
    // so, as its mark is gone.
    bool completed(const BankTransaction& row) const
    {
        return m_connection
            .fetchOne<std::int64_t>(
                "SELECT 1 FROM auditEvent WHERE entityId = ? AND kind = 'imported' AND (summary "
                "LIKE 'Kompletterade banktransaktionen %' OR summary LIKE 'Bekräftade "
                "banktransaktionen %') LIMIT 1",
                entityId(row.id))
            .has_value();
    }

    // Whether no other row of this file, and no other stored row, has the values of its row
    // `line`: which of two equal rows a stored one answers for tells nothing of where it stood in
    // another file.
    bool alone(std::size_t line) const
    {
        const std::string key = BankStatementParser::sameRowKey(m_transactions[line]);
        const auto same = [&](const BankTransaction& row) {
            return BankStatementParser::sameRowKey(row) == key;
        };
        return std::ranges::count_if(m_transactions, same) == 1
               && std::ranges::count_if(m_accountRows, same) == 1;
    }

    // Where in this file, from the row stored before it, an import's last row stands: after it
    // (+1) where the file runs as that import did, before it (-1) where it runs the other way,
    // either where nothing tells. The rows of that import this file holds tell, in the order
    // they have here; else the days of each, when they do not all lie on one.
    std::vector<int> sides(const std::vector<BankTransaction*>& rows,
                           const std::map<Uuid, std::size_t>& lines) const
    {
        std::vector<std::size_t> seen;
        for (std::size_t r = 0; r + 1 < rows.size(); ++r)
            if (const auto line = lines.find(rows[r]->id); line != lines.end())
                seen.push_back(line->second);
        if (seen.size() >= 2) {
            if (std::ranges::is_sorted(seen, std::less<>{}))
                return {1};
            if (std::ranges::is_sorted(seen, std::greater<>{}))
                return {-1};
            return {};
        }
        const auto importOrder =
            newestFirst(std::vector<const BankTransaction*>(rows.begin(), rows.end()));
        if (m_fileOrder && importOrder)
            return {*m_fileOrder == *importOrder ? 1 : -1};
        return {1, -1};
    }

    // What the books hold for a stored row: nothing, an ignore, or a voucher or draft.
    struct Handling
    {
        enum class Kind {
            open,
            ignored,
            draft,
            booked,
        };
        Kind kind = Kind::open;
        // The voucher's reference when it is posted ("A5").
        std::string reference;

        bool linked() const { return kind == Kind::draft || kind == Kind::booked; }

        // "bokförd (A5)", "kopplad till ett utkast".
        std::string state() const
        {
            if (kind == Kind::draft)
                return "kopplad till ett utkast";
            return "bokförd" + (reference.empty() ? std::string() : " (" + reference + ")");
        }

        // What the user puts right: a posted voucher is corrected, a draft changed.
        std::string correction(bool sentenceStart = false) const
        {
            if (kind == Kind::draft)
                return sentenceStart ? "Ändra utkastet" : "ändra utkastet";
            return sentenceStart ? "Rätta verifikationen" : "rätta verifikationen";
        }
    };

    Handling handlingOf(const BankTransaction& row) const
    {
        if (!row.voucherId)
            return {row.isIgnored ? Handling::Kind::ignored : Handling::Kind::open, {}};
        const auto voucher = fetchByKey<Voucher>(m_connection, *row.voucherId);
        if (voucher && !voucher->isPosted())
            return {Handling::Kind::draft, {}};
        return {Handling::Kind::booked,
                voucher ? voucher->reference().value_or(std::string()) : std::string()};
    }

    // "Den avklippta raden 2025-06-18 Ränta 37,00 kr som togs med tidigare".
    static std::string takenEarlier(const BankTransaction& taken)
    {
        return "Den avklippta raden " + shown(taken) + " som togs med tidigare";
    }

    // What to do with a taken row that may be any of several rows of the file, now stored: the
    // row must end up once in the books, with the bank's day and amount. Its voucher is put right
    // and moved to the right row, never booked again beside it.
    std::string adviceForOneOf(const BankTransaction& taken) const
    {
        const Handling handling = handlingOf(taken);
        switch (handling.kind) {
        case Handling::Kind::open:
            return "Den tagna raden är inte bokförd: jämför med kontoutdraget i banken och "
                   "ignorera den om den finns bland dem.";
        case Handling::Kind::ignored:
            return "Den tagna raden är redan ignorerad, så inget behöver göras med den.";
        case Handling::Kind::draft:
        case Handling::Kind::booked: {
            const bool draft = handling.kind == Handling::Kind::draft;
            return "Den tagna raden är " + handling.state()
                   + ". Jämför med kontoutdraget i banken: stämmer inte "
                   + (draft ? "utkastets" : "verifikationens")
                   + " datum och belopp med bankens rad, " + handling.correction()
                   + "; finns raden bland filens rader, koppla bort den tagna raden, ignorera den "
                     "och "
                   + (draft ? "koppla utkastet till" : "koppla verifikationen till") + " rätt rad.";
        }
        }
        return {};
    }

    // Gives a taken row the values of the row of this file it stands for, or, where a voucher or
    // draft holds its cut day or amount, tells the user what to put right first.
    void complete(BankTransaction& taken, const BankTransaction& whole)
    {
        // The file's own last row may be cut too, only less than the one taken.
        const bool stillCut = BankStatementParser::takenCell(whole).has_value();
        const Handling handling = handlingOf(taken);
        if (handling.linked() && (taken.date != whole.date || taken.amount != whole.amount)) {
            // The voucher booked the cut day or amount: the row keeps them, and its mark, until
            // the user has put the booking right and unlinked it.
            const std::string put = handling.correction(true);
            if (stillCut)
                m_notices.push_back(
                    takenEarlier(taken) + " är redan " + handling.state()
                    + ", men den här filen, som också slutar mitt i raden, visar att banken har "
                    + (taken.date != whole.date ? "ett annat datum" : "ett annat belopp") + ". "
                    + put
                    + " efter kontoutdraget i banken och koppla bort raden; nästa import av hela "
                      "filen ger den då bankens värden.");
            else
                m_notices.push_back(takenEarlier(taken) + " är redan " + handling.state()
                                    + ", men banken har " + shown(whole) + ". " + put
                                    + " och koppla bort raden; nästa import av filen ger den då "
                                      "bankens värden.");
            return;
        }
        const BankTransaction before = taken;
        taken.date = whole.date;
        taken.text = whole.text;
        taken.amount = whole.amount;
        taken.balance = whole.balance;
        taken.fingerprint = whole.fingerprint;
        update(m_connection, taken);
        // The bank's row has the values read: the history says the mark is gone.
        if (logged(before) == logged(taken)) {
            if (!stillCut)
                appendAudit(m_database,
                            m_connection,
                            AuditKind::imported,
                            "Bekräftade banktransaktionen " + logged(taken)
                                + " med bankens hela rad",
                            entityId(taken.id));
            return;
        }
        appendAudit(
            m_database,
            m_connection,
            AuditKind::imported,
            "Kompletterade banktransaktionen " + logged(before)
                + (stillCut ? " efter en längre avklippt rad: " : " efter bankens hela rad: ")
                + logged(taken),
            entityId(taken.id));
        if (stillCut)
            return;
        std::string advice;
        switch (handling.kind) {
        case Handling::Kind::open:
            advice = "Den är inte bokförd än; bokför den som de andra raderna.";
            break;
        case Handling::Kind::ignored:
            advice = "Den är ignorerad; ångra ignoreringen om den ska bokföras.";
            break;
        case Handling::Kind::draft:
        case Handling::Kind::booked:
            advice = "Den är " + handling.state()
                     + ", och dess datum och belopp var inte avklippta, så "
                     + (handling.kind == Handling::Kind::draft ? "utkastet" : "verifikationen")
                     + " behöver inte ändras.";
            break;
        }
        m_notices.push_back(takenEarlier(before) + " har nu bankens värden: " + shown(taken) + ". "
                            + advice);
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
    // Whether this file runs newest first, when its days tell.
    std::optional<bool> m_fileOrder;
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
