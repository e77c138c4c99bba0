/*
 * Offers the tool that deletes a voucher draft and carries out its calls: the draft is read, a
 * posted voucher is refused, and the deletion is logged and announced.
 */
#include <optional>
#include <string>

#include "core/books/BookkeepingError.h"
#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolArguments.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::deleteDraftTool()
{
    // The run function shares ownership of this object, so the tool can outlive other holders of
    // it.
    return MCPTool{
        .name = "delete_voucher_draft",
        .description = "Deletes a voucher draft (never a posted voucher). Its underlag go back to "
                       "the inbox.",
        .inputSchema =
            detail::toolSchema({{"voucher_id", detail::schemaProperty("string")}}, {"voucher_id"}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->deleteDraft(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::deleteDraft(const JSONValue& arguments, const AccessContext& access)
{
    CallContext call = context(arguments, access);
    const std::string notFound = "Hittade ingen verifikation med det id:t.";
    const std::string* given = detail::stringArgument(arguments, "voucher_id");
    // A malformed id gets the same answer as an unknown one.
    std::optional<Uuid> id = given != nullptr ? Uuid::parse(*given) : std::nullopt;
    if (!id)
        throw ToolError(notFound);
    std::optional<VoucherDetail> found = call.database.observeVoucher(*id).current();
    if (!found)
        throw ToolError(notFound);
    // Keeps posted vouchers out of the deletion below.
    if (found->voucher.isPosted())
        throw BookkeepingError(BookkeepingError::AlreadyPosted{});

    // Put together from the record read above, as the text and counterparty can no longer be
    // looked up once the draft is gone.
    std::string summary = access.client + ": tog bort utkastet " + found->voucher.text + ", "
                          + found->voucher.counterparty;
    // Gone since the read (the app deleted it): nothing was written.
    if (!call.database.deleteDraftLoggingAIAccess(*id, summary))
        throw ToolError(notFound);
    // Reached only after a deletion that took place, so a failed call announces nothing.
    AppDatabase::announceExternalChange();
    return MCPTool::text(JSONValue::Object{{"deleted", id->text()}});
}

} // namespace varnolt
