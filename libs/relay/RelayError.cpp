/*
 * Gives each kind of relay failure the Swedish sentence shown to the user. The constructor builds
 * the text once, from the case, and hands both to the base class. A visitor picks the sentence by
 * case, and network failures branch once more on how the connection failed. Advice to try again is
 * given only where a later attempt may go differently.
 */
#include "relay/RelayError.h"

#include "core/foundation/SwedishFormat.h"
#include "mcp/protocol/OutsideText.h"

namespace varnolt {

namespace {

// The kinds with a sentence of their own leave `detail` out; only `other` goes on to the end,
// where the detail is quoted, clipped, if there is one.
std::string networkMessage(const RelayErrorCases::Network& network)
{
    switch (network.failure) {
    case NetworkFailure::unreachable:
        return "Kunde inte nå reläet. Kontrollera internetanslutningen.";
    case NetworkFailure::timedOut:
        return "Reläet svarade inte i tid. Försök igen om en stund.";
    case NetworkFailure::insecure:
        // Most often a wrong clock or a network that intercepts encrypted traffic.
        return "Den krypterade förbindelsen med reläet kunde inte upprättas. Kontrollera att "
               "datorns klocka går rätt och försök igen, eller försök från ett annat nätverk.";
    case NetworkFailure::connectionLost:
        return "Förbindelsen med reläet bröts. Försök igen om en stund.";
    case NetworkFailure::other:
        break;
    }
    // The network stack's text may quote what the relay sent.
    return (network.detail.empty()
                ? std::string("Nätverksfel mot reläet.")
                : "Nätverksfel mot reläet (" + OutsideText::clipped(network.detail, 200) + ").")
           + " Försök igen om en stund.";
}

std::string relayErrorMessage(const RelayErrorCase& errorCase)
{
    // One overload for each case and no catch-all, so a case added to the variant without a
    // message here does not compile.
    struct Message
    {
        std::string operator()(const RelayErrorCases::Server& server) const
        {
            // No status: no answer, one that is not HTTP, or one without what was asked for.
            // Its number 0 would tell the user nothing.
            if (server.status == 0)
                return "Reläet gav inget svar som går att använda. Försök igen om en stund.";
            // Status 503 gives "Reläet svarade med fel 503. Försök igen om en stund.", while 404
            // and 410 say that the thing is not there and give no advice to retry.
            const std::string text = "Reläet svarade med fel " + std::to_string(server.status);
            // Not there, or gone for good: asking again gives the same answer.
            if (server.status == 404 || server.status == 410)
                return text + ": det som efterfrågades finns inte där.";
            return text + ". Försök igen om en stund.";
        }

        std::string operator()(const RelayErrorCases::Network& network) const
        {
            return networkMessage(network);
        }

        std::string operator()(const RelayErrorCases::UnreadableAnswer&) const
        {
            // The case's `detail` stays out of the sentence and is only there for code that looks
            // at the error.
            return "Reläet skickade ett svar som inte går att läsa.";
        }

        std::string operator()(const RelayErrorCases::AnswerTooLarge& tooLarge) const
        {
            // Whole mebibytes: RelayClient::largestAnswer, 4194304 bytes, is shown as 4. The
            // division drops any remainder, so a limit under 1 MiB would read as 0.
            return "Reläet skickade ett för stort svar (mer än "
                   + std::to_string(tooLarge.limit / (1024L * 1024)) + " MiB).";
        }

        std::string operator()(const RelayErrorCases::InsecureAddress&) const
        {
            return "Reläets adress måste börja med https:// (http går bara till den här datorn).";
        }

        std::string operator()(const RelayErrorCases::TextTooLong& tooLong) const
        {
            // The key is the one the client asked for, not text from the relay, so it can be
            // quoted as it is.
            return "Reläet skickade för lång text i " + tooLong.key + " (högst "
                   + swedishWholeNumber(tooLong.limit) + " tecken).";
        }

        std::string operator()(const RelayErrorCases::InvalidId&) const
        {
            // The refused id is not repeated, as it may be of any length or hold control
            // characters.
            return "Reläet skickade ett ogiltigt id.";
        }

        std::string operator()(const RelayErrorCases::SwitchedOff&) const
        {
            return "Anslutningen till reläet är avstängd. Slå på ”Anslut till Varnolts server” "
                   "(Inställningar → Anslutningar).";
        }
    };

    return std::visit(Message{}, errorCase);
}

} // namespace

// `errorCase` is copied and not moved: the order in which the arguments are evaluated is not
// fixed, so a move could empty it before the message is built.
RelayError::RelayError(RelayErrorCase errorCase)
    : CasedError(errorCase, relayErrorMessage(errorCase))
{}

} // namespace varnolt
