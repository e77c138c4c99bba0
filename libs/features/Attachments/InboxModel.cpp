/*
 * Answers the inbox's questions about its documents by scanning the observed items on each call,
 * so nothing derived is stored and nothing can go stale. The filter and selection are read but not
 * changed here. The free functions below turn one item's voucher and owner into the texts and the
 * delete rule that the screen shows.
 */
#include "features/Attachments/InboxModel.h"

#include <algorithm>

#include "core/foundation/Day.h"

namespace varnolt {

std::vector<AttachmentListItem> InboxModel::filtered() const
{
    if (filter == AttachmentFilter::all)
        return items;
    std::vector<AttachmentListItem> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), [](const auto& item) {
        return item.isUnbooked();
    });
    return result;
}

std::optional<AttachmentListItem> InboxModel::selected() const
{
    if (!selection)
        return std::nullopt;
    for (const auto& item : items) {
        // With the unbooked filter, a selected document that has since been booked gives nothing,
        // although its id stays in the selection.
        if (item.id() == *selection && (filter == AttachmentFilter::all || item.isUnbooked()))
            return item;
    }
    return std::nullopt;
}

std::size_t InboxModel::unbookedCount() const
{
    return static_cast<std::size_t>(std::count_if(
        items.begin(), items.end(), [](const auto& item) { return item.isUnbooked(); }));
}

std::optional<Attachment> InboxModel::bookingTarget(const std::set<Uuid>& ids) const
{
    for (const auto& item : items) {
        if (ids.contains(item.id())) {
            // The first match settles the answer: with a booked and then an unbooked document
            // among the ids, the result is none, not the second one.
            if (item.isUnbooked())
                return item.attachment;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string InboxModel::unbookedTitle() const
{
    return "Att bokföra (" + std::to_string(unbookedCount()) + ")";
}

std::string InboxModel::emptyTitle() const
{
    return filter == AttachmentFilter::unbooked ? "Inget att bokföra" : "Inga underlag";
}

std::optional<std::string> rowState(const AttachmentListItem& item)
{
    // The voucher wins over the owner when an item has both.
    if (item.voucher)
        return item.voucher->reference().value_or("Utkast");
    return item.owner;
}

std::optional<std::string> linkText(const AttachmentListItem& item)
{
    if (item.voucher)
        return "Kopplad till " + item.voucher->reference().value_or("utkast") + " – "
               + item.voucher->text;
    return item.owner;
}

bool canDelete(const AttachmentListItem& item)
{
    return !item.owner && (!item.voucher || !item.voucher->isPosted());
}

std::string importDay(const Attachment& attachment)
{
    return Day::fromInstant(attachment.importedAt).description();
}

} // namespace varnolt
