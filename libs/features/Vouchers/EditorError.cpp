#include "features/Vouchers/EditorError.h"

#include <string>

namespace varnolt {

EditorError::EditorError(EditorErrorCase errorCase)
    : CasedError(errorCase, messageFor(errorCase))
{}

std::string EditorError::messageFor(const EditorErrorCase& errorCase)
{
    if (const auto* missing = std::get_if<MissingAccount>(&errorCase))
        return "Raden med " + missing->amount.magnitude().formatted() + " saknar konto.";
    const auto& taken = std::get<AttachmentOfOtherVoucher>(errorCase);
    return taken.otherIsPosted ? "Underlag till en bokförd verifikation kan inte ändras."
                               : "Underlaget hör redan till ett annat utkast.";
}

} // namespace varnolt
