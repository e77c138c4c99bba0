#include "database/UserMessage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/DatabaseError.h"

namespace varnolt {

namespace {

// "Sentence (name)." for a sentence that ends in a full stop: the file the sentence is about.
std::string naming(std::string sentence, std::string_view name)
{
    if (name.empty())
        return sentence;
    if (sentence.ends_with('.'))
        sentence.pop_back();
    sentence += " (";
    sentence += name;
    sentence += ").";
    return sentence;
}

std::string capitalised(std::string clause)
{
    // Every clause starts with an ASCII letter.
    if (!clause.empty() && clause.front() >= 'a' && clause.front() <= 'z')
        clause.front() = static_cast<char>(clause.front() - 'a' + 'A');
    return clause;
}

// The name of the file a file system error is about, not its path: the folders of this computer
// are no business of an AI client's. Empty for other errors.
std::string fileName(const std::system_error& error)
{
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return file->path1().filename().string();
    return {};
}

std::string databaseMessage(const DatabaseError& error)
{
    // A trigger's refusal is the books' own Swedish text; the troubles a user can meet (busy,
    // damaged, unreadable, full) have their own Swedish sentence.
    if (error.extendedCode() == SQLITE_CONSTRAINT_TRIGGER)
        return error.errorMessage();
    // The engine's English words (detail()) are for the log alone.
    if (auto text = DatabaseError::userText(error.extendedCode()))
        return loggingForeignText(*text, error.detail());
    const std::string reason = DatabaseError::reason(error.extendedCode());
    if (error.code() == SQLITE_CONSTRAINT)
        return loggingForeignText("Ändringen sparades inte: " + reason + ".", error.detail());
    // Tables Varnolt reads gone or changed: only the books as they were before can mend that.
    if (error.code() == SQLITE_ERROR)
        return loggingForeignText(
            "Företagets databas kunde inte läsas eller skrivas: " + reason
                + ". Avsluta först Varnolt och alla AI-program som använder företaget. Lägg sedan "
                  "dit en säkerhetskopia från före ändringen.",
            error.detail());
    return loggingForeignText("Företagets databas kunde inte läsas eller skrivas: " + reason + ".",
                              error.detail());
}

// A disk that has no room left, however the system says so (no blocks, no inodes, a quota, a file
// that may grow no more), is told as the full disk it is.
std::string systemMessage(const std::system_error& error)
{
    const std::error_condition condition = error.code().default_error_condition();
    if (condition.category() == std::generic_category()
        && DiskError::kindOf(condition.value()) == DiskError::Kind::full)
        return loggingForeignText(DiskError::text(DiskError::Kind::full), error.what());
    return loggingForeignText(
        naming(capitalised(systemFailureReason(error.code())) + ".", fileName(error)),
        error.code().message());
}

// The system's texts of its errors (strerror, which Qt's file errors repeat), longest first, so
// that one holding another is found whole.
const std::vector<std::pair<std::string, int>>& systemTexts()
{
    static const auto texts = [] {
        std::vector<std::pair<std::string, int>> found;
        for (int code = 1; code < 200; ++code) {
            std::string text = std::generic_category().message(code);
            if (!text.starts_with("Unknown error"))
                found.emplace_back(std::move(text), code);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
        return found;
    }();
    return texts;
}

// The system's words an error of ours took in ("… kunde inte läsas: No such file or directory")
// become their Swedish clause ("filen eller mappen finns inte").
std::string withSwedishSystemTexts(std::string text)
{
    for (const auto& [foreign, code] : systemTexts()) {
        for (auto at = text.find(foreign); at != std::string::npos; at = text.find(foreign, at)) {
            const std::string clause =
                systemFailureReason(std::error_code(code, std::generic_category()));
            text.replace(at, foreign.size(), clause);
            at += clause.size();
        }
    }
    return text;
}

// Our own error's Swedish text. One that carries a database failure in the engine's form keeps only
// a trigger's own text (the books' Swedish refusal); the engine's and the system's words never
// pass.
std::string ownMessage(std::string_view description)
{
    std::string text = constraintText(description);
    // SQLite's own constraint texts: "FOREIGN KEY constraint failed", "UNIQUE constraint failed:
    // account.number" and the like.
    if (text.find(" constraint failed") != std::string::npos)
        return loggingForeignText(
            "Ändringen sparades inte: " + DatabaseError::reason(SQLITE_CONSTRAINT) + ".",
            description);
    if (text.find("SQLite error ") != std::string::npos)
        return loggingForeignText("Företagets databas kunde inte läsas eller skrivas.",
                                  description);
    std::string swedish = withSwedishSystemTexts(text);
    return swedish == text ? text : loggingForeignText(std::move(swedish), description);
}

} // namespace

std::string loggingForeignText(std::string sentence, std::string_view foreignText)
{
    if (!foreignText.empty())
        std::fprintf(stderr,
                     "%s: %s [%.*s]\n",
                     program_invocation_short_name,
                     sentence.c_str(),
                     static_cast<int>(foreignText.size()),
                     foreignText.data());
    return sentence;
}

std::optional<int> systemErrorOf(std::string_view text)
{
    for (const auto& [foreign, code] : systemTexts())
        if (foreign == text)
            return code;
    return std::nullopt;
}

std::string constraintText(std::string_view description)
{
    static constexpr std::string_view constraint = "SQLite error 19: ";
    static constexpr std::string_view statement = " - while executing";
    const auto at = description.find(constraint);
    if (at == std::string_view::npos)
        return std::string(description);
    const std::string_view rest = description.substr(at + constraint.size());
    return std::string(rest.substr(0, rest.find(statement)));
}

std::string userMessage(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error))
        return databaseMessage(*database);
    if (dynamic_cast<const VarnoltError*>(&error))
        return ownMessage(error.what());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return systemMessage(*system);
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Datorns minne räckte inte till.";
    return loggingForeignText("Ett oväntat fel inträffade.", error.what());
}

std::string userMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userMessage(e);
    } catch (...) {
        // Thrown by no code of ours: there is no text to show, only that it happened.
        return "Ett okänt fel inträffade.";
    }
}

std::string systemFailureReason(const std::error_code& code)
{
    const std::error_condition condition = code.default_error_condition();
    if (condition.category() != std::generic_category())
        return "systemet rapporterade ett fel";
    // Not among std::errc.
    if (condition.value() == EDQUOT)
        return "disken är full";
    switch (static_cast<std::errc>(condition.value())) {
    case std::errc::no_such_file_or_directory:
        return "filen eller mappen finns inte";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
        return "behörighet saknas till filen eller mappen";
    case std::errc::read_only_file_system:
        return "disken är skrivskyddad";
    case std::errc::no_space_on_device:
    case std::errc::file_too_large:
        return "disken är full";
    case std::errc::file_exists:
        return "det finns redan en fil med det namnet";
    case std::errc::is_a_directory:
        return "det är en mapp, inte en fil";
    case std::errc::not_a_directory:
        return "en del av sökvägen är inte en mapp";
    case std::errc::directory_not_empty:
        return "mappen är inte tom";
    case std::errc::filename_too_long:
        return "sökvägen är för lång";
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
        return "för många filer är öppna";
    case std::errc::io_error:
        return "disken kunde inte läsas eller skrivas";
    case std::errc::device_or_resource_busy:
    case std::errc::text_file_busy:
        return "filen används just nu av ett annat program";
    case std::errc::not_enough_memory:
        return "datorns minne räckte inte till";
    case std::errc::connection_refused:
        return "servern tog inte emot anslutningen";
    case std::errc::network_down:
    case std::errc::network_unreachable:
    case std::errc::host_unreachable:
        return "nätverket gick inte att nå, kontrollera internetanslutningen";
    case std::errc::timed_out:
        return "servern svarade inte i tid";
    case std::errc::connection_reset:
    case std::errc::connection_aborted:
    case std::errc::broken_pipe:
        return "anslutningen bröts";
    default:
        return "systemet rapporterade ett fel";
    }
}

} // namespace varnolt
