#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "relay/RelayClient.h"

// The frames of the relay session and the rules for relayed calls, without any network.
namespace varnolt::RelayFrames {

// The keep-alive, always these fifteen characters.
inline constexpr std::string_view ping = R"({"type":"ping"})";

// A frame above this many bytes of JSON text is not sent whole; a result goes out in parts of
// pieceLength user-perceived characters each.
inline constexpr std::size_t largestFrame = 800'000;
inline constexpr std::size_t pieceLength = 400'000;

// The first frame of a session: the tools a remote caller sees, the instructions, the companies
// that have a name (in the library's order) and the two switches.
JSONValue hello(const JSONValue& tools,
                const std::string& instructions,
                const std::vector<CompanyLibrary::Entry>& entries,
                bool allowsAI,
                bool allowsPhone);

JSONValue settings(bool allowsAI, bool allowsPhone);

// The text messages that carry a frame: its JSON text, or for a large "result" frame the "part"
// frames whose "data" joined give the JSON text of its "message".
std::vector<std::string> messages(const JSONValue& frame);

// The message with its call arguments ("params"."arguments", an empty object when it is not one)
// edited; any other message unchanged.
JSONValue replacing(const JSONValue& message,
                    const std::function<void(JSONValue::Object& arguments)>& edit);

// A tool result marked as an error with `text`, answering the message's "id" (null without one).
JSONValue refusal(const JSONValue& message, std::string text);

// The JSON-RPC error code of busy(), one of those the protocol leaves to the server.
inline constexpr std::int64_t busyCode = -32000;

// The JSON-RPC error for a call that finds too many calls waiting already, answering the
// message's "id" (null without one).
JSONValue busy(const JSONValue& message);

// The ids of the companies of the library: those set up, and those whose books are there but
// cannot be opened now (damaged, unreadable, being checked ...), of which the tools tell why.
std::set<std::string, std::less<>> companyIds(const std::vector<CompanyLibrary::Entry>& entries);

// The first "company_id" the message names (anywhere in a batch) that is not one of `companies`.
std::optional<std::string> unknownCompany(const JSONValue& message,
                                          const std::set<std::string, std::less<>>& companies);

// Why a relayed call may not run at all, absent when it may:
// - the switch for its source is off (a grant with "source" "phone" is a phone, anything else an
//   AI service);
// - a phone's call is anything but initialize, ping, tools/list, a notification, or add_attachment
//   without a draft to link to;
// - it names (anywhere in a batch) a "company_id" that is not a company of the library.
std::optional<std::string> refusalReason(const JSONValue& message,
                                         const JSONValue& grant,
                                         bool allowsAI,
                                         bool allowsPhone,
                                         const std::set<std::string, std::less<>>& companies);

// The answer to a frame refused before it was read whole (past a bound, or not JSON), and for a
// queued call its event.
struct RefusedFrame
{
    JSONValue frame;
    std::optional<RelayClient::QueuedFailed> event;
};

// From what can still be read of the frame's text: for a call whose "id" can be read, a "result"
// frame with the JSON-RPC error `code` and `reason` answering its message's "id" (null when that
// cannot be read), or for a "queued" one a "queuedResult" with "ok" false and its event (with its
// company only when `companies`, asked only then, has it). Absent
// for a frame whose id cannot be read or whose "type" is no call.
std::optional<RefusedFrame>
refusedFrame(std::string_view text,
             std::int64_t code,
             std::string_view reason,
             const std::function<std::set<std::string, std::less<>>()>& companies);

// The answer to a frame's message that is no JSON-RPC request (missing, a text, a number, an
// object without a method), in Swedish.
inline constexpr std::string_view notARequestText =
    "Meddelandet är ingen JSON-RPC-förfrågan: det saknar en metod (method).";

// The server's answer with its protocol errors in Swedish, as every relayed caller reads them: an
// unknown method or tool, a message that is no request (which the server answers with null, also
// inside a batch). A tool's own answers are Swedish already; absent stays absent (a
// notification).
std::optional<JSONValue> inSwedish(std::optional<JSONValue> answer);

// Said after a failed download of an uploaded file, which the relay keeps and offers again.
inline constexpr std::string_view fileKeptText = "Filen ligger kvar på reläet.";

// The refusal's text after a failed download of an uploaded file: "Kunde inte hämta filen från
// reläet: " and the failure's message, then fileKeptText only where the file may still be there
// (not for an id that was never asked for); a 404 or 410 says the file is gone, never to try
// again.
std::string downloadFailedText(const std::exception_ptr& error);

// The refusal of an uploaded file the relay hands over empty.
inline constexpr std::string_view emptyUploadText = "Filen som skickades är tom. Inget sparades.";

// An uploaded file's name as it is handed on: without control and direction characters and blanks
// at its ends; "underlag" when nothing is left.
std::string cleanedFilename(std::string_view name);

// The name the relay's header gives an uploaded file the phone named nothing itself: cleaned, and
// when longer than add_attachment takes, its start and its extension kept with "…" between, so
// the file is stored and the tool refuses no argument the phone never sent.
std::string headerFilename(std::string_view name);

// The "blob_id" of an add_attachment call, when it is a string.
std::optional<std::string> blobId(const JSONValue& message);

// An add_attachment call with its "filename" string cleaned (cleanedFilename); any other message
// unchanged.
JSONValue withCleanedFilename(const JSONValue& message);

// Whether a queued call's answer counts as a success.
bool queuedOk(const std::optional<JSONValue>& answer);

// The event for a failed queued call; its company only when it is a company of the library.
RelayClient::QueuedFailed queuedFailed(const JSONValue& message,
                                       const JSONValue& grant,
                                       const std::optional<JSONValue>& answer,
                                       const std::set<std::string, std::less<>>& companies);

// The event of a "paired" frame; only companies of the library are kept.
RelayClient::Paired paired(const JSONValue& frame,
                           const std::set<std::string, std::less<>>& companies);

} // namespace varnolt::RelayFrames
