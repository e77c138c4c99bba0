/*
 * Builds the JSON frames of a relay session, decides whether a relayed call may run, and shapes
 * the answers and events for calls that were refused or failed. Nothing here keeps state: results
 * are built from the arguments, and a message is copied before it is edited. Missing or wrongly
 * typed members are met by nullable lookups, which most functions share. refusalReason joins the
 * switches, the phone's short list of methods and the company check into one text or none.
 * refusedFrame handles frames known only as text by rebuilding a small call from them, so that
 * refusal and queuedFailed work on it as on a parsed one.
 */
#include "relay/RelayFrames.h"

#include <array>
#include <utility>

#include "core/foundation/Text.h"
#include "database/UserMessage.h"
#include "mcp/MCPServer.h"
#include "mcp/protocol/AccessContext.h"
#include "mcp/protocol/MessageBounds.h"
#include "mcp/protocol/OutsideText.h"
#include "mcp/tools/ToolArguments.h"
#include "relay/RelayError.h"

namespace varnolt::RelayFrames {

namespace {

// Null stands for three cases alike: no value, no such member, or a member that is not a string.
// Lookups can therefore be chained without checks between them. The result points into `value` and
// must not outlive it.
const std::string* stringMember(const JSONValue* value, std::string_view key)
{
    if (value == nullptr)
        return nullptr;
    const JSONValue* member = (*value)[key];
    return member != nullptr ? member->string() : nullptr;
}

// Null when "params" or its "arguments" is missing. The result may still be something other than
// an object, so callers go on through stringMember or check the kind themselves.
const JSONValue* arguments(const JSONValue& message)
{
    const JSONValue* params = message["params"];
    return params != nullptr ? (*params)["arguments"] : nullptr;
}

// A phone may open an MCP session, list the tools and add a file to the inbox; nothing else.
bool phoneMayRun(const JSONValue& message)
{
    const std::string* method = stringMember(&message, "method");
    if (method == nullptr)
        return false;
    // Only a missing "id" makes a notification; an "id" that is present with the value null goes
    // on to the checks below.
    if (message["id"] == nullptr)
        return method->starts_with("notifications/"); // never answered, never runs a tool
    static constexpr std::array<std::string_view, 3> sessionMethods = {
        "initialize", "ping", "tools/list"};
    for (std::string_view allowed : sessionMethods)
        if (*method == allowed)
            return true;
    if (*method != "tools/call")
        return false;
    const std::string* name = stringMember(message["params"], "name");
    if (name == nullptr || *name != "add_attachment")
        return false;
    // Linking to a draft is what a phone may not do. Without arguments, without "voucher_id" or
    // with it null the call passes; any other value, such as 7 or an empty string, refuses it.
    const JSONValue* draft =
        arguments(message) != nullptr ? (*arguments(message))["voucher_id"] : nullptr;
    return draft == nullptr || draft->isNull();
}

} // namespace

JSONValue hello(const JSONValue& tools,
                const std::string& instructions,
                const std::vector<CompanyLibrary::Entry>& entries,
                bool allowsAI,
                bool allowsPhone)
{
    JSONValue::Array companies;
    for (const CompanyLibrary::Entry& entry : entries)
        if (entry.name)
            companies.push_back(JSONValue::Object{{"id", entry.id}, {"name", *entry.name}});
    return JSONValue::Object{
        {"type", "hello"},
        {"tools", tools},
        {"instructions", instructions},
        {"companies", std::move(companies)},
        {"allows", JSONValue::Object{{"ai", allowsAI}, {"phone", allowsPhone}}},
    };
}

// The switches stand at the top level here, whereas hello nests them under "allows".
JSONValue settings(bool allowsAI, bool allowsPhone)
{
    return JSONValue::Object{{"type", "settings"}, {"ai", allowsAI}, {"phone", allowsPhone}};
}

std::vector<std::string> messages(const JSONValue& frame)
{
    // Serialised first because the limit is on the bytes of the whole frame's text, and the same
    // text is handed back when the frame is not split.
    std::string text = frame.jsonString();
    const std::string* type = stringMember(&frame, "type");
    const JSONValue* id = frame["id"];
    const JSONValue* message = frame["message"];
    // Splitting needs all of this: a size past the limit, type "result", an "id" to label the
    // parts and a "message" to cut. A large frame that lacks any of them goes out as one text.
    if (text.size() <= largestFrame || type == nullptr || *type != "result" || id == nullptr
        || message == nullptr)
        return {std::move(text)};

    std::string body = message->jsonString();
    // The views point into `body`, which must stay alive and unchanged until the last part is
    // built. Cutting between user-perceived characters also means no UTF-8 sequence is split, so
    // each part's "data" is valid text by itself.
    std::vector<std::string_view> characters = text::graphemes(body);
    // Rounds up. With 900,000 characters and pieces of 400,000 this is 1,299,999 / 400,000 = 3
    // parts: two full ones and one of 100,000.
    std::size_t count = (characters.size() + pieceLength - 1) / pieceLength;
    std::vector<std::string> parts;
    parts.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t first = index * pieceLength;
        // Index of the part's last character, inclusive. For the third part of 900,000 characters,
        // min(1,200,000, 900,000) - 1 = 899,999. Since index < count, `first` is always a valid
        // position and no part is empty.
        std::size_t last = std::min(first + pieceLength, characters.size()) - 1;
        // The characters lie side by side in `body`, so the bytes from the start of the first to
        // the end of the last are the whole piece, with no need to join them one by one.
        const char* begin = characters[first].data();
        const char* end = characters[last].data() + characters[last].size();
        parts.push_back(JSONValue(JSONValue::Object{
                                      {"type", "part"},
                                      {"id", *id},
                                      {"index", static_cast<std::int64_t>(index)},
                                      {"count", static_cast<std::int64_t>(count)},
                                      {"data", std::string(begin, end)},
                                  })
                            .jsonString());
    }
    return parts;
}

// Works on copies, layer by layer: arguments, then params, then the message, so members other than
// the arguments are carried over as they were. `edit` runs once, before the return, and not at all
// when the message or its "params" is not an object.
JSONValue replacing(const JSONValue& message,
                    const std::function<void(JSONValue::Object& arguments)>& edit)
{
    const JSONValue::Object* object = message.object();
    const JSONValue* params = message["params"];
    if (object == nullptr || params == nullptr || params->object() == nullptr)
        return message;
    JSONValue::Object newParams = *params->object();
    const JSONValue* given = (*params)["arguments"];
    JSONValue::Object newArguments =
        given != nullptr && given->object() != nullptr ? *given->object() : JSONValue::Object{};
    edit(newArguments);
    newParams.insert_or_assign("arguments", JSONValue(std::move(newArguments)));
    JSONValue::Object newMessage = *object;
    newMessage.insert_or_assign("params", JSONValue(std::move(newParams)));
    return JSONValue(std::move(newMessage));
}

std::optional<std::string> unknownCompany(const JSONValue& message,
                                          const std::set<std::string, std::less<>>& companies)
{
    // A batch is searched depth first and the first unknown id ends the search, so one bad element
    // is enough for refusalReason to refuse the whole batch.
    if (const JSONValue::Array* batch = message.array()) {
        for (const JSONValue& element : *batch)
            if (auto unknown = unknownCompany(element, companies))
                return unknown;
        return std::nullopt;
    }
    const std::string* id = stringMember(arguments(message), "company_id");
    // A call with no "company_id", or one that is not a string, is not reported here.
    if (id != nullptr && !companies.contains(*id))
        return *id;
    return std::nullopt;
}

// A protocol error, under "error", whereas refusal gives a tool result under "result" with
// "isError" true.
JSONValue busy(const JSONValue& message)
{
    const JSONValue* id = message["id"];
    return JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", id != nullptr ? *id : JSONValue()},
        {"error",
         JSONValue::Object{{"code", busyCode},
                           {"message", "Varnolt är upptaget. Försök igen om en stund."}}},
    };
}

JSONValue refusal(const JSONValue& message, std::string text)
{
    const JSONValue* id = message["id"];
    return JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", id != nullptr ? *id : JSONValue()},
        {"result",
         JSONValue::Object{
             {"content",
              JSONValue::Array{JSONValue::Object{{"type", "text"}, {"text", std::move(text)}}}},
             {"isError", true},
         }},
    };
}

// Chosen by the entry's condition, not by whether it has a name as in hello, so the two selections
// can differ.
std::set<std::string, std::less<>> companyIds(const std::vector<CompanyLibrary::Entry>& entries)
{
    std::set<std::string, std::less<>> ids;
    // Books that cannot be opened now are a company all the same: the tools tell why.
    for (const CompanyLibrary::Entry& entry : entries)
        if (entry.isSetUp() || entry.isUnusable()
            || entry.condition == CompanyLibrary::Entry::Condition::beingChecked)
            ids.insert(entry.id);
    return ids;
}

// The checks run in order and the first that fails gives the text: the switch for the source, then
// what a phone may run, then the company. A caller whose switch is off thus learns nothing about
// which company ids exist.
std::optional<std::string> refusalReason(const JSONValue& message,
                                         const JSONValue& grant,
                                         bool allowsAI,
                                         bool allowsPhone,
                                         const std::set<std::string, std::less<>>& companies)
{
    const std::string* source = stringMember(&grant, "source");
    // A grant with no "source", or one that is not a string, counts as an AI service and falls
    // under that switch.
    bool fromPhone = source != nullptr && *source == "phone";
    if (fromPhone && !allowsPhone)
        return "Kvitton från telefonen är avstängda i Varnolt (Inställningar → Anslutningar).";
    if (!fromPhone && !allowsAI)
        return "AI-tjänster är avstängda i Varnolt (Inställningar → Anslutningar).";
    if (fromPhone && !phoneMayRun(message))
        return "Telefonen kan bara lägga till underlag i inkorgen.";
    // The id comes from the caller, so it is clipped before it goes into the text.
    if (auto unknown = unknownCompany(message, companies))
        return "Hittade inget företag med id " + OutsideText::clipped(*unknown)
               + ". Se list_companies.";
    return std::nullopt;
}

// Reads six members out of the text with a scan instead of parsing it, since the text may be cut
// short or not be JSON. What was found is put together as a small call, from which the answer is
// made.
std::optional<RefusedFrame>
refusedFrame(std::string_view text,
             std::int64_t code,
             std::string_view reason,
             const std::function<std::set<std::string, std::less<>>()>& companies)
{
    // Each name is the position of its path in the list given to `scan` below. The two must keep
    // the same order, or a value is read from the wrong member.
    enum Member : std::size_t { type, id, messageId, tool, company, client };

    MemberScan scan({{"type"},
                     {"id"},
                     {"message", "id"},
                     {"message", "params", "name"},
                     {"message", "params", "arguments", "company_id"},
                     {"grant", "client"}});
    scan.takes(text);
    std::optional<JSONValue> frameId = scan.value(id);
    std::optional<JSONValue> kind = scan.value(type);
    // Without the frame's own id there is nothing to address an answer to.
    if (!frameId)
        return std::nullopt;
    // A frame whose type cannot be read is taken for a call: a call left unanswered costs more
    // than an answer nobody waits for.
    const bool queued = kind && kind->string() && *kind->string() == "queued";
    // Only a readable type other than "rpc" and "queued" stops here. A type that is missing or not
    // a string goes on as an ordinary call.
    if (kind && kind->string() && !queued && *kind->string() != "rpc")
        return std::nullopt;

    // Holds just what refusal and queuedFailed look up: the message's id, the tool's name and the
    // company. A member that could not be read is left out, which they take as they would in a
    // whole message.
    JSONValue::Object message{{"jsonrpc", "2.0"}};
    if (std::optional<JSONValue> inner = scan.value(messageId))
        message.insert_or_assign("id", std::move(*inner));
    JSONValue::Object params;
    if (std::optional<JSONValue> name = scan.value(tool))
        params.insert_or_assign("name", std::move(*name));
    if (std::optional<JSONValue> companyId = scan.value(company))
        params.insert_or_assign("arguments", JSONValue::Object{{"company_id", *companyId}});
    message.insert_or_assign("params", std::move(params));
    const JSONValue call(std::move(message));

    if (!queued) {
        const JSONValue* inner = call["id"];
        return RefusedFrame{
            JSONValue::Object{
                {"type", "result"},
                {"id", std::move(*frameId)},
                {"message",
                 MCPServer::error(inner != nullptr ? *inner : JSONValue(), code, reason)}},
            std::nullopt};
    }
    JSONValue::Object grant;
    if (std::optional<JSONValue> name = scan.value(client))
        grant.insert_or_assign("client", std::move(*name));
    // queuedFailed takes its reason from the first content text of an answer, so `reason` is
    // wrapped by refusal to get there. `companies` is called on this path alone, so an ordinary
    // call does not pay for the lookup.
    return RefusedFrame{
        JSONValue::Object{{"type", "queuedResult"}, {"id", std::move(*frameId)}, {"ok", false}},
        queuedFailed(
            call, JSONValue(std::move(grant)), refusal(call, std::string(reason)), companies())};
}

namespace {

// The Swedish text for one of the server's own protocol errors, absent for any other message.
std::optional<std::string> swedishProtocolError(std::string_view english)
{
    if (english == MCPServer::invalidRequestText)
        return std::string(notARequestText);
    if (english.starts_with(MCPServer::methodNotFoundText)) {
        english.remove_prefix(MCPServer::methodNotFoundText.size());
        return "Varnolt har ingen metod som heter \"" + std::string(english)
               + "\". Varnolt svarar på initialize, ping, tools/list och tools/call.";
    }
    if (english.starts_with(MCPServer::unknownToolText)) {
        english.remove_prefix(MCPServer::unknownToolText.size());
        // Nothing after the prefix means the call gave no tool name, so the text asks for one
        // instead of quoting an empty name.
        if (english.empty())
            return std::string("Ange verktygets namn i name. Se tools/list.");
        return "Varnolt har inget verktyg som heter \"" + std::string(english)
               + "\". Se tools/list.";
    }
    return std::nullopt;
}

// Goes through batches element by element, keeping their order and number. Anything that is not a
// known protocol error is returned as it came.
JSONValue answeredInSwedish(JSONValue answer, std::size_t depth)
{
    // What the server answers a message that is neither request nor notification.
    if (answer.isNull())
        return MCPServer::error(JSONValue(), MCPServer::invalidRequest, notARequestText);
    if (const JSONValue::Array* answers = answer.array()) {
        // Bounds the recursion: arrays nested deeper than this are returned untranslated.
        if (depth >= JSONValue::maximumDepth)
            return answer;
        JSONValue::Array translated;
        translated.reserve(answers->size());
        for (const JSONValue& element : *answers)
            translated.push_back(answeredInSwedish(element, depth + 1));
        return JSONValue(std::move(translated));
    }
    const JSONValue* error = answer["error"];
    const std::string* english = stringMember(error, "message");
    if (english == nullptr)
        return answer;
    std::optional<std::string> swedish = swedishProtocolError(*english);
    if (!swedish)
        return answer;
    // Both dereferences rest on the check above: a "message" string was found, so the error and
    // the answer are objects. Only the text is replaced; the error's code and the answer's id
    // stay.
    JSONValue::Object translatedError = *error->object();
    translatedError.insert_or_assign("message", std::move(*swedish));
    JSONValue::Object object = *answer.object();
    object.insert_or_assign("error", JSONValue(std::move(translatedError)));
    return JSONValue(std::move(object));
}

} // namespace

std::optional<JSONValue> inSwedish(std::optional<JSONValue> answer)
{
    if (answer)
        answer = answeredInSwedish(std::move(*answer), 0);
    return answer;
}

// Absent also for a call to another tool, even when its arguments hold a "blob_id".
std::optional<std::string> blobId(const JSONValue& message)
{
    const std::string* name = stringMember(message["params"], "name");
    const std::string* blob = stringMember(arguments(message), "blob_id");
    if (name == nullptr || *name != "add_attachment" || blob == nullptr)
        return std::nullopt;
    return *blob;
}

JSONValue withCleanedFilename(const JSONValue& message)
{
    const std::string* name = stringMember(message["params"], "name");
    const std::string* filename = stringMember(arguments(message), "filename");
    if (name == nullptr || *name != "add_attachment" || filename == nullptr)
        return message;
    std::string cleaned = cleanedFilename(*filename);
    // `cleaned` can be captured by reference and moved from because replacing runs the edit at
    // most once, before it returns.
    return replacing(message, [&](JSONValue::Object& given) {
        given.insert_or_assign("filename", std::move(cleaned));
    });
}

// A boolean "isError" in the result decides alone. Otherwise success means no "error" member:
// {"result": {}} is a success, {"error": ...} is not. No answer at all, as for a notification, is
// a success too.
bool queuedOk(const std::optional<JSONValue>& answer)
{
    if (!answer)
        return true;
    if (const JSONValue* result = (*answer)["result"]) {
        const JSONValue* isError = (*result)["isError"];
        if (isError != nullptr && isError->boolean())
            return !*isError->boolean();
    }
    return (*answer)["error"] == nullptr;
}

// Every field has a value even when little can be read: with no tool name the call is spoken of as
// a draft, and the reason stays "okänt fel" unless a text is found. The company id is kept only if
// known, so the event does not carry an arbitrary string from the caller.
RelayClient::QueuedFailed queuedFailed(const JSONValue& message,
                                       const JSONValue& grant,
                                       const std::optional<JSONValue>& answer,
                                       const std::set<std::string, std::less<>>& companies)
{
    RelayClient::QueuedFailed event;
    event.client = AccessContext::remote(grant).client;
    const std::string* company = stringMember(arguments(message), "company_id");
    if (company != nullptr && companies.contains(*company))
        event.companyId = *company;
    const std::string* name = stringMember(message["params"], "name");
    event.what = name != nullptr && *name == "add_attachment" ? "Ett underlag" : "Ett utkast";
    event.reason = "okänt fel";
    // Only the first content element's text is used. A protocol error has no "result", so its
    // message is not shown and the default reason remains.
    const JSONValue* result = answer ? (*answer)["result"] : nullptr;
    const JSONValue* content = result != nullptr ? (*result)["content"] : nullptr;
    if (content != nullptr && content->array() != nullptr && !content->array()->empty())
        if (const std::string* text = stringMember(&content->array()->front(), "text"))
            event.reason = *text;
    return event;
}

RelayClient::Paired paired(const JSONValue& frame,
                           const std::set<std::string, std::less<>>& companies)
{
    RelayClient::Paired event;
    const std::string* client = stringMember(&frame, "client");
    // Written into the history: cleaned of what could turn the line around.
    event.client =
        client != nullptr
            ? OutsideText::shownName(*client, AccessContext::longestClientLabel, "AI-tjänst")
            : "AI-tjänst";
    // Elements that are not strings or not known ids are skipped without failing the frame; the
    // rest keep the frame's order.
    if (const JSONValue* list = frame["companies"]; list != nullptr && list->array() != nullptr)
        for (const JSONValue& element : *list->array())
            if (const std::string* id = element.string(); id != nullptr && companies.contains(*id))
                event.companies.push_back(*id);
    const std::string* permission = stringMember(&frame, "permission");
    event.permission = permission != nullptr ? OutsideText::clipped(*permission, 100) : "drafts";
    return event;
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. It is rethrown
// only to learn its kind: 404 and 410 return at once with their own text, while other failures
// keep the text made by userMessage.
std::string downloadFailedText(const std::exception_ptr& error)
{
    const std::string lead = "Kunde inte hämta filen från reläet: ";
    std::string text = lead + userMessage(error);
    bool mayBeThere = true;
    try {
        std::rethrow_exception(error);
    } catch (const RelayError& relayError) {
        if (const auto* server = std::get_if<RelayError::Server>(&relayError.errorCase())) {
            // Gone for good: no use trying again.
            if (server->status == 404 || server->status == 410)
                return lead + "den finns inte längre där (fel " + std::to_string(server->status)
                       + ").";
        } else if (std::holds_alternative<RelayError::InvalidId>(relayError.errorCase())) {
            // An id that is not valid never reached the relay, so nothing can be said of a file
            // there.
            mayBeThere = false;
        }
    } catch (...) {
        // Any other failure leaves the file where it was.
    }
    if (mayBeThere)
        text += " " + std::string(fileKeptText);
    return text;
}

// Control and direction characters go first and blanks after, so a blank that stood behind a
// removed character is trimmed too: a direction override followed by " kvitto.pdf" gives
// "kvitto.pdf". The result is never empty.
std::string cleanedFilename(std::string_view name)
{
    std::string cleaned =
        text::trimmedWhiteSpace(text::removingControlAndDirectionCharacters(name));
    return cleaned.empty() ? "underlag" : cleaned;
}

std::string headerFilename(std::string_view name)
{
    std::string cleaned = cleanedFilename(name);
    const std::size_t most = detail::longestFilename;
    if (OutsideText::fits(cleaned, most))
        return cleaned;
    // Only an extension as short as one: a dot far into a long name starts none.
    constexpr std::size_t longestExtension = 16;
    // The last dot counts, so "arkiv.tar.gz" has the extension ".gz". A dot in first place starts
    // a name, not an extension. The bound of 16 includes the dot.
    const std::size_t dot = cleaned.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0
        && OutsideText::fits(std::string_view(cleaned).substr(dot), longestExtension))
        extension = cleaned.substr(dot);
    // The stem gets what the extension and the "…" leave over. Were `most` 100 and the extension
    // ".pdf", that is 100 - 4 - 1 = 95 characters of the stem. Without an extension the stem is
    // the whole name.
    const std::string_view stem =
        std::string_view(cleaned).substr(0, cleaned.size() - extension.size());
    // The stem's first characters and "…", the extension after them: `most` characters in all.
    return OutsideText::clipped(stem, most - OutsideText::length(extension) - 1) + extension;
}

} // namespace varnolt::RelayFrames
