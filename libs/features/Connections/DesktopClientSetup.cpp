/*
 * Registers a helper program with desktop AI clients, either by merging an entry into Claude
 * Desktop's JSON configuration or by building texts to paste elsewhere. The functions keep no
 * state between calls. The merge runs in a fixed order: find the folder, read, parse, change,
 * serialise, and only then write, so a failure at an early step returns a message before the file
 * is touched. Failures come back as a Registration with written false, not as exceptions for bad
 * JSON or bad text.
 */
#include "features/Connections/DesktopClientSetup.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include "platform/SystemPaths.h"
#include "ui/UserMessage.h"

namespace varnolt::DesktopClientSetup {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view failurePrefix = "Kunde inte spara: ";

Registration failed(const std::string& description)
{
    return {false, std::string(failurePrefix) + description};
}

// A JSON string literal; text that is not UTF-8 is carried with replacement characters rather
// than refused, since the snippet is only shown.
std::string jsonString(std::string_view text)
{
    // Indent -1 keeps the literal on one line, and false leaves letters such as "ö" unescaped.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string entryName(std::string_view bundleIdentifier)
{
    return bundleIdentifier.ends_with(".dev") ? "varnolt-dev" : "varnolt";
}

fs::path helperPath()
{
    return SystemPaths::executableFolder() / "varnolt-mcp";
}

bool isRunnable(const fs::path& program)
{
    // QFileInfo follows links, so a link to a program counts. isFile() is needed because folders
    // usually carry the execute permission too.
    const QFileInfo info(QString::fromStdString(program.string()));
    return info.isFile() && info.isExecutable();
}

std::string claudeCodeCommand(std::string_view entryName, std::string_view helperPath)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: /a'b becomes '/a'\''b'. The name is inserted unquoted and must
    // therefore need no quoting.
    for (char c : helperPath) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return "claude mcp add " + std::string(entryName) + " -- " + quoted;
}

std::string configSnippet(std::string_view entryName, std::string_view helperPath)
{
    return "{\n"
           "  \"mcpServers\": {\n"
           "    "
           + jsonString(entryName)
           + ": {\n"
             "      \"command\": "
           + jsonString(helperPath)
           + "\n"
             "    }\n"
             "  }\n"
             "}";
}

Registration addToClaudeDesktop(const fs::path& configDirectory,
                                std::string_view entryName,
                                std::string_view helperPath)
{
    const fs::path folder = configDirectory / "Claude";
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return {false,
                "Hittade inte Claude Desktop. Installera det från " + std::string(downloadAddress)
                    + " och försök igen."};
    }
    const fs::path file = folder / "claude_desktop_config.json";

    json configuration = json::object();
    std::string bytes;
    // The link itself is examined, not its target: a link that points nowhere counts as present,
    // fails to open below and is reported, instead of being taken for a missing file.
    const bool present = fs::exists(fs::symlink_status(file, error));
    if (present) {
        // A file that is there but cannot be read is never replaced by one that lost its contents.
        QFile in(QString::fromStdString(file.string()));
        QByteArray contents;
        if (in.open(QIODevice::ReadOnly))
            contents = in.readAll();
        // readAll() returns whatever it got and reports no failure itself, so error() is checked
        // too; otherwise half a file could be parsed as the whole.
        if (!in.isOpen() || in.error() != QFileDevice::NoError)
            return failed(
                "Filen " + file.string() + " gick inte att läsa: "
                + readFailureReason(in.fileName(), in.error(), in.errorString()).toStdString()
                + ".");
        bytes = contents.toStdString();
    }
    // A missing file and an empty one both start from the empty object above.
    if (!bytes.empty()) {
        json parsed;
        try {
            parsed = json::parse(bytes);
        } catch (const json::parse_error& e) {
            return failed("Filen " + file.string() + " är inte giltig JSON (vid tecken "
                          + std::to_string(e.byte) + ").");
        }
        if (parsed.is_array()) {
            return {
                false,
                "Claude Desktops inställningsfil gick inte att läsa. Lägg till Varnolt för hand "
                "med texten under Andra AI-program."};
        }
        if (!parsed.is_object())
            return failed("Filen " + file.string() + " är inte giltig JSON (inget objekt).");
        configuration = std::move(parsed);
    }

    json servers = json::object();
    // Other servers are carried over. An entry with the same name is replaced as a whole, and an
    // "mcpServers" value that is not an object gives way to a new one.
    if (auto found = configuration.find("mcpServers");
        found != configuration.end() && found->is_object())
        servers = *found;
    servers[std::string(entryName)] = json{{"command", std::string(helperPath)}};
    configuration["mcpServers"] = std::move(servers);

    std::string text;
    // Parsing has already refused invalid UTF-8 in the file, so a throw here comes from the new
    // name or path.
    try {
        // nlohmann's objects keep their members sorted; "/" is never escaped.
        text = configuration.dump(2) + "\n";
    } catch (const json::exception&) {
        return failed("Inställningarna innehåller text som inte är UTF-8.");
    }

    QSaveFile out(QString::fromStdString(file.string()));
    const auto notWritten = [&] {
        return failed(
            "Filen " + file.string() + " gick inte att skriva: "
            + writeFailureReason(out.fileName(), out.error(), out.errorString()).toStdString()
            + ".");
    };
    if (!out.open(QIODevice::WriteOnly))
        return notWritten();
    // QSaveFile writes to a temporary file that replaces the real one in commit(). After a short
    // write commit() is skipped, and the old file stays.
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !out.commit())
        return notWritten();
    return {true, "Klart. Starta om Claude Desktop, så finns Varnolt bland dess verktyg."};
}

} // namespace varnolt::DesktopClientSetup
