/*
 * Turns what was found in a company folder into words or exceptions for the user. describeFailure
 * sorts a caught exception into damage or a Swedish reason, the two notice functions put together
 * the text about a log moved aside, and refuseUnusable maps an inspected state to the StoreError
 * that stops the opening. The notices share heldInLog for their account of the log's contents, and
 * refuseUnusable asks holdsBackups so that a refusal can tell whether there is a backup to turn
 * to.
 */
#include "database/internal/CompanyFileRefusals.h"

#include <new>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "core/foundation/Error.h"
#include "core/foundation/SwedishFormat.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/BooksTrust.h"
#include "database/internal/CompanyFile.h"
#include "database/internal/KeptVerdicts.h"

// How a company folder that cannot be used, or a failure to read it, is told.
namespace varnolt::companyfile {

namespace fs = std::filesystem;

// A missing or unlistable "Backups" sets the error code and ends the loop, so it counts as holding
// none. Only files directly in the folder count: one that holds nothing but subfolders gives
// false.
bool holdsBackups(const fs::path& folder) noexcept
{
    std::error_code error;
    for (fs::directory_iterator item(folder / "Backups", error), end; !error && item != end;
         item.increment(error)) {
        if (item->is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

// `failure` must hold an exception, as std::rethrow_exception requires. The inner try sorts it by
// type; the outer one catches what the handlers themselves throw while they build a reason, since
// nothing may leave a noexcept function.
ReadFailure describeFailure(const std::exception_ptr& failure) noexcept
{
    try {
        try {
            // The first handler that matches wins, so a type derived from another must be caught
            // above it.
            std::rethrow_exception(failure);
        } catch (const NotReadableNow& error) {
            return {false, error.what()};
        } catch (const DatabaseError& error) {
            const int code = error.code();
            // Only these two codes are told as damage, and then without a reason. SQLITE_BUSY, for
            // one, goes on to the line below and becomes a reason why the books can't be read just
            // now.
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
                return {true, {}};
            }
            return {false, DatabaseError::reason(error.extendedCode())};
        } catch (const std::bad_alloc&) {
            return {false, "minnet räcker inte"};
        } catch (const std::system_error& error) {
            return {false, systemReason(error.code().value())};
        } catch (const VarnoltError& error) {
            return {false, error.message()};
        } catch (...) {
            // An engine's or library's own text is English and means nothing to a user.
            return {false, "ett oväntat fel"};
        }
    } catch (...) {
        // Making the reason text can itself run out of memory. The answer is then "not damage"
        // with an empty reason, so a shortage of memory is not taken for a broken file.
        return {false, {}};
    }
}

namespace {

// The organization number follows in parentheses only when there is one; a company without it is
// given as ”Exempel AB” alone.
std::string namedCompany(const Inspection::Company& company)
{
    std::string text = "”" + company.name + "”";
    if (!company.organizationNumber.empty()) {
        text += " (" + swedishOrganizationNumber(company.organizationNumber) + ")";
    }
    return text;
}

// Begins with a space and ends with a full stop, so callers append it straight after a finished
// sentence. Three frames and "2026-03-05 14:15" give " Loggen innehöll 3 sparade databassidor,
// senast skrivna 2026-03-05 14:15."; one frame takes the singular, and an empty `written` drops
// the last clause.
std::string heldInLog(std::uint32_t frames, const std::string& written)
{
    return " Loggen innehöll "
           + (frames == 1 ? std::string("en sparad databassida")
                          : std::to_string(frames) + " sparade databassidor")
           + (written.empty() ? std::string() : ", senast skrivna " + written) + ".";
}

} // namespace

std::string logSetAsideNotice(LogFate fate,
                              const std::string& name,
                              std::uint32_t frames,
                              const std::string& written,
                              const std::optional<Inspection::Company>& logCompany)
{
    // Left as an open clause that each case below must complete and close with a full stop, since
    // the text after the switch starts a new sentence.
    std::string why = "Loggfilen varnolt.sqlite-wal som låg bredvid företagets databas ";
    switch (fate) {
    case LogFate::anotherDatabase:
        why += "hörde till en annan databas än Varnolts bokföring.";
        break;
    case LogFate::anotherCompany:
        // Without a known company the sentence ends after "företag"; the parentheses keep the full
        // stop outside the choice, so both forms get it.
        why += "hörde till bokföringen för ett annat företag"
               + (logCompany ? ", " + namedCompany(*logCompany) : std::string()) + ".";
        break;
    // Both fates are told as the failed check of a copy with the log applied.
    case LogFate::own:
    case LogFate::damagesTheFile:
        why += "hörde inte ihop med den: SQLite:s kontroll av en kopia av databasen med loggen "
               "inlagd hittade fel.";
        break;
    }
    return why + " Den har flyttats undan till ”" + name
           + "” i företagets mapp, så att inget program för in den i databasen, och databasen har "
             "öppnats utan den."
           + heldInLog(frames, written) + " Databasen själv har inte ändrats.";
}

std::string
replacedLogNotice(const std::string& name, std::uint32_t frames, const std::string& written)
{
    // Takes no LogFate, as the cause is fixed here: the database file was replaced while open.
    // Unlike logSetAsideNotice it closes by saying that what the log held is missing from the
    // present file.
    return "Databasfilen varnolt.sqlite ersattes eller skrevs över av ett annat program medan "
           "Varnolt hade företaget öppet. Loggfilen som hörde till filen som låg där förut har "
           "flyttats undan till ”"
           + name + "” i företagets mapp, så att den inte förs in i den nya filen."
           + heldInLog(frames, written)
           + " Det som sparades i den finns inte i filen som ligger där nu.";
}

void refuseUnusable(const Inspection& inspection, const fs::path& folder)
{
    // Looked up before the switch, so the folder is listed for usable states too, and every
    // refusal that carries the flag gets the same answer.
    const bool backups = holdsBackups(folder);
    // Every State needs its own case: one that matched none would leave the switch and return to
    // the caller just as a usable folder does.
    switch (inspection.state) {
    case State::absent:
    case State::blank:
    case State::ours:
    case State::beingChecked:
        return;
    case State::foreign:
        throw StoreError(StoreError::NotACompanyDatabase{});
    case State::damaged:
        // "Left untouched" only where this process wrote nothing into it.
        throw StoreError(
            StoreError::DamagedDatabase{backups, bookstrust::wroteInto(databaseFile(folder))});
    case State::logDoesNotFit:
        throw StoreError(StoreError::LogDoesNotFitDatabase{backups});
    case State::logWithoutDatabase:
        throw StoreError(StoreError::LogWithoutDatabase{backups});
    case State::emptyBesideDocuments:
        throw StoreError(StoreError::EmptyDatabaseBesideDocuments{backups});
    case State::notAFile:
        throw StoreError(StoreError::DatabaseIsNotAFile{});
    case State::severalNames:
        throw StoreError(StoreError::DatabaseHasSeveralNames{});
    case State::otherCompany: {
        // A company that is not known becomes an empty string, so the error always gets text in
        // both places.
        const auto named = [](const std::optional<Inspection::Company>& company) {
            return company ? namedCompany(*company) : std::string();
        };
        // Filled by position: first the company found in the file, then the one the folder is kept
        // for. Swapping them would still compile and name the wrong company in each place.
        throw StoreError(StoreError::BooksOfAnotherCompany{named(inspection.companyInCopy),
                                                           named(inspection.folderCompany),
                                                           backups,
                                                           folder.string(),
                                                           inspection.companyFolder.string(),
                                                           inspection.ownFolderUnknown,
                                                           inspection.throughLink});
    }
    case State::unreadable:
        throw StoreError(StoreError::CompanyFolderUnreadable{});
    case State::notReadableNow:
        // Carries the reason found at inspection, which the unreadable state above does without.
        throw StoreError(StoreError::BooksNotReadableNow{inspection.reason});
    }
}

} // namespace varnolt::companyfile
