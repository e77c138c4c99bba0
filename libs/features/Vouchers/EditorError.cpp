/*
 * Turns each refusal of the voucher editor into its Swedish message, built once in the constructor
 * and handed to the base class.
 */
#include "features/Vouchers/EditorError.h"

#include <string>

#include "ui/TextBound.h"

namespace varnolt {

EditorError::EditorError(EditorErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string EditorError::messageFor(const EditorErrorCase& errorCase)
{
    if (const auto* missing = std::get_if<MissingAccount>(&errorCase))
        return "Raden med " + missing->amount.magnitude().formatted() + " saknar konto.";
    if (const auto* tooLong = std::get_if<TooLongText>(&errorCase))
        return tooLongText(tooLong->what);
    // The one alternative left after the two checks above; a new case in the variant needs its own
    // check before this line, or std::get throws.
    const auto& taken = std::get<AttachmentOfOtherVoucher>(errorCase);
    if (!taken.otherIsPosted)
        return "Underlaget hör redan till ett annat utkast.";
    if (taken.reference.empty())
        return "Underlag till en bokförd verifikation kan inte ändras.";
    return "Filen " + taken.filename + " finns redan som underlag till " + taken.reference + ".";
}

} // namespace varnolt
