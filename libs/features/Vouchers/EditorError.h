#pragma once

#include <string>
#include <variant>

#include "core/foundation/Error.h"
#include "core/foundation/Money.h"

namespace varnolt {

struct EditorErrorCases
{
    // A kept line without an account; its debit minus its credit.
    struct MissingAccount
    {
        Money amount;
        bool operator==(const MissingAccount&) const = default;
    };

    // A picked, dropped or offered document is linked to another voucher: taking it over would
    // move it away from that voucher without a word.
    struct AttachmentOfOtherVoucher
    {
        bool otherIsPosted = false;
        // The posted voucher that holds the document ("A1") and the document's name, so the
        // refusal says where the file already is; empty for a draft.
        std::string reference = {};
        std::string filename = {};
        bool operator==(const AttachmentOfOtherVoucher&) const = default;
    };

    // A free text past what is stored ("Texten", "Motparten", "Noteringen"): refused, never cut.
    struct TooLongText
    {
        std::string what;
        bool operator==(const TooLongText&) const = default;
    };
};

using EditorErrorCase = std::variant<EditorErrorCases::MissingAccount,
                                     EditorErrorCases::AttachmentOfOtherVoucher,
                                     EditorErrorCases::TooLongText>;

// The refusals of the voucher editor and the voucher pane themselves; what() is the Swedish text.
class EditorError : public CasedError<EditorErrorCase>, public EditorErrorCases
{
public:
    EditorError(EditorErrorCase errorCase);

    static std::string messageFor(const EditorErrorCase& errorCase);
};

} // namespace varnolt
