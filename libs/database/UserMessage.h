#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The one translator of errors into what a person reads: the app's alerts, the answers of
// varnolt-mcp and of relayed calls. No Qt here; the app's layer adds the Qt file and network
// reasons on top (ui/UserMessage.h).
namespace varnolt {

// The Swedish sentence for any error, the one place an error becomes what a person reads. Ours
// carry their Swedish text (a trigger's text cut out of a wrapped description); the engine's and
// the system's get a Swedish sentence of their kind ("Disken är full" for every full disk), their
// own words to the log (standard error), never to the sentence. A file system error names its file
// but not its folders: an AI client has no business with this computer's folders. Empty for none.
std::string userMessage(const std::exception_ptr& error);
std::string userMessage(const std::exception& error);

// A text that may hold a database constraint failure ("SQLite error 19: <text> - while executing
// `<sql>`", possibly after a lead) cut down to the constraint's own text; other texts unchanged.
std::string constraintText(std::string_view description);

// `sentence`, with the engine's or the system's own words (when any) written to the log, standard
// error, beside it: they never reach what a person reads.
std::string loggingForeignText(std::string sentence, std::string_view foreignText);

// The error number whose system text (strerror) `text` is; absent for any other text.
std::optional<int> systemErrorOf(std::string_view text);

// Why the operating system refused, as a Swedish clause without the system's text:
// "filen eller mappen finns inte", "disken är full", "servern tog inte emot anslutningen".
std::string systemFailureReason(const std::error_code& code);

} // namespace varnolt
