#include "database/UserMessage.h"

#include <cerrno>
#include <filesystem>
#include <new>

#include <sqlite3.h>

#include "database/DatabaseError.h"

namespace varnolt {

namespace {

// "Sentence (foreign text)." for a sentence that ends in a full stop.
std::string withForeignText(std::string sentence, std::string_view foreignText)
{
    if (foreignText.empty())
        return sentence;
    if (sentence.ends_with('.'))
        sentence.pop_back();
    sentence += " (";
    sentence += foreignText;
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

// The code's own text, not what(): a file system error's what() names the folders of this
// computer, which an AI client has no business with. The file's own name tells which one failed.
std::string systemText(const std::system_error& error)
{
    std::string text = error.code().message();
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const std::string name = file->path1().filename().string();
        if (!name.empty())
            text = name + ": " + text;
    }
    return text;
}

std::string databaseMessage(const DatabaseError& error)
{
    // A trigger's refusal is the books' own Swedish text; the troubles a user can meet (busy,
    // damaged, unreadable, full) have their own Swedish sentence.
    if (error.extendedCode() == SQLITE_CONSTRAINT_TRIGGER)
        return error.errorMessage();
    if (auto text = DatabaseError::userText(error.extendedCode()))
        return *text;
    // The engine's English words (detail()) are for the log alone.
    const std::string reason = DatabaseError::reason(error.extendedCode());
    if (error.code() == SQLITE_CONSTRAINT)
        return "Ändringen sparades inte: " + reason + ".";
    // Tables Varnolt reads gone or changed: only the books as they were before can mend that.
    if (error.code() == SQLITE_ERROR)
        return "Företagets databas kunde inte läsas eller skrivas: " + reason
               + ". Avsluta först Varnolt och alla AI-program som använder företaget. Lägg sedan "
                 "dit en säkerhetskopia från före ändringen.";
    return "Företagets databas kunde inte läsas eller skrivas: " + reason + ".";
}

} // namespace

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
        return constraintText(error.what());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return withForeignText(capitalised(systemFailureReason(system->code())) + ".",
                               systemText(*system));
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Datorns minne räckte inte till.";
    return withForeignText("Ett oväntat fel inträffade.", error.what());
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
