/*
 * Gives each refusal its Swedish text: std::visit picks the Message overload for the case held, so
 * a case added to the variant will not compile without one, and the base class receives both case
 * and text.
 */
#include "platform/PlatformError.h"

#include <utility>

namespace varnolt {
namespace {

struct Message
{
    std::string operator()(const PlatformErrorCases::NoHomeFolder&) const
    {
        return "Hemmappen är okänd: HOME anger ingen absolut sökväg.";
    }

    std::string operator()(const PlatformErrorCases::InvalidSignalName& e) const
    {
        return "Ogiltigt signalnamn: \"" + e.name + "\".";
    }

    std::string operator()(const PlatformErrorCases::UnsafeFolder& e) const
    {
        return "Mappen " + e.path + " är inte en privat mapp som tillhör användaren.";
    }
};

} // namespace

PlatformError::PlatformError(PlatformErrorCase errorCase)
    : CasedError(errorCase, std::visit(Message{}, errorCase))
{}

} // namespace varnolt
