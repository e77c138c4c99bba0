#include "mcp/VarnoltTools.h"
#include "mcp/tools/ToolSchema.h"

namespace varnolt {

MCPTool VarnoltTools::createDraftTool()
{
    return MCPTool{
        .name = "create_voucher_draft",
        .description =
            "Creates a voucher draft (utkast) for the user to check and post in Varnolt. "
            "Give either a template and amount, or lines. Validated like a posting: "
            "balanced, active accounts, a date in an open fiscal year.",
        .inputSchema = detail::toolSchema(
            {
                {"date",
                 detail::schemaProperty("string", "Date of the business event, YYYY-MM-DD.")},
                {"text",
                 detail::schemaProperty("string", "What it concerns, e.g. \"Kontorsmaterial\".")},
                {"counterparty",
                 detail::schemaProperty("string",
                                        "Who the business was with, e.g. \"Kontorsbutiken\".")},
                {"template",
                 detail::schemaProperty("string",
                                        "Template id or exact name from list_templates.")},
                {"amount",
                 detail::schemaProperty("string",
                                        "With a template: the amount including VAT (excluding VAT "
                                        "for reverse charge templates).")},
                {"paid_with",
                 detail::schemaEnum({"business_account", "cash", "private_money"},
                                    "With a template: where the money came from or went. Default "
                                    "business_account.")},
                {"lines",
                 JSONValue::Object{
                     {"type", "array"},
                     {"description",
                      "Without a template: the lines. Debit positive, credit negative; they must "
                      "sum to zero."},
                     {"items",
                      detail::objectSchema(
                          {
                              {"account", detail::schemaProperty("integer")},
                              {"amount",
                               detail::schemaProperty("string",
                                                      "Signed: debit positive, credit negative.")},
                              {"note", detail::schemaProperty("string")},
                          },
                          {"account", "amount"})},
                 }},
                {"attachment_ids",
                 JSONValue::Object{
                     {"type", "array"},
                     {"items", detail::schemaProperty("string")},
                     {"description", "Underlag from the inbox to attach."},
                 }},
            },
            {"date", "text", "counterparty"}),
        .readOnly = false,
        .localOnly = false,
        .run =
            [self = shared_from_this()](const JSONValue& arguments, const AccessContext& access) {
                return self->createDraft(arguments, access);
            },
    };
}

JSONValue::Array VarnoltTools::createDraft(const JSONValue& arguments, const AccessContext& access)
{
    context(arguments, access);
    detail::toolNotBuilt();
}

} // namespace varnolt
