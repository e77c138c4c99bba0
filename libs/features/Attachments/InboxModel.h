#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// Which documents the inbox lists.
enum class AttachmentFilter { unbooked, all };

// The inbox's state without widgets: the observed documents, the filter and the selection. The
// selection is an id, kept while its document is filtered away or not yet delivered, so it shows
// again when the document comes back.
struct InboxModel
{
    std::vector<AttachmentListItem> items;
    AttachmentFilter filter = AttachmentFilter::unbooked;
    std::optional<Uuid> selection;

    // The listed documents, in observed order.
    std::vector<AttachmentListItem> filtered() const;
    // The selected document while the list holds it.
    std::optional<AttachmentListItem> selected() const;
    // Unbooked documents among all, whatever the filter.
    std::size_t unbookedCount() const;
    // For the list's context menu and double-click: the first unbooked document, in observed
    // order, among these ids; none when the first one named is booked.
    std::optional<Attachment> bookingTarget(const std::set<Uuid>& ids) const;

    // "Att bokföra (3)"
    std::string unbookedTitle() const;
    // "Inget att bokföra" or "Inga underlag".
    std::string emptyTitle() const;
};

// The booking state at the end of a row: the voucher's reference ("Utkast" without a number), else
// the owner; none for an unbooked document (the row shows a dot).
std::optional<std::string> rowState(const AttachmentListItem& item);
// The detail bar's link text: "Kopplad till A3 – Kontorsmaterial" ("utkast" without a number),
// else the owner; none for an unbooked document (the bar offers "Bokför…").
std::optional<std::string> linkText(const AttachmentListItem& item);
// A document can be deleted while no invoice or bill owns it and no posted voucher holds it.
bool canDelete(const AttachmentListItem& item);
// The import day in Swedish time, "2025-03-15".
std::string importDay(const Attachment& attachment);

} // namespace varnolt
