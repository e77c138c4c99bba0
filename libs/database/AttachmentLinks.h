#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/foundation/Error.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"

// A document belongs to one voucher at a time, and the write that links it decides which: what a
// caller read before may be stale, as another program on the company file may have linked it
// since. saveDraft(), post(detail), postSupplierBillPayment(), saveDraftLoggingAIAccess() and
// addAttachment() take a document from the inbox or from the voucher it already belongs to, never
// from another draft; a document of a posted voucher is refused by the schema.
namespace varnolt {

// A document named for a voucher while another draft holds it: taking it would move it away from
// that draft without a word. The write changes nothing; what() names the file in Swedish.
class AttachmentTakenError : public VarnoltError
{
public:
    explicit AttachmentTakenError(std::string filename)
        : VarnoltError(filename + " hör redan till en verifikation.")
        , m_filename(std::move(filename))
    {}

    [[nodiscard]] const std::string& filename() const noexcept { return m_filename; }

private:
    std::string m_filename;
};

// Links the attachment to the draft `draftId`, when one is given, plus the AI tools' aiAccess
// audit row (with this summary), entity the attachment's id, in one write. Refuses a missing
// attachment or voucher (notFound) and a posted voucher (alreadyPosted). The caller saw the
// document on the voucher `seenOn` (none: in the inbox): from there it moves to the draft, from any
// other draft it is refused with AttachmentTakenError and neither link nor row is written.
void linkAttachmentLoggingAIAccess(const AppDatabase& database,
                                   const Uuid& id,
                                   const std::optional<Uuid>& draftId,
                                   const std::optional<Uuid>& seenOn,
                                   std::string_view summary);

} // namespace varnolt
