/*
 * Checks the attachment inbox on plain values built in memory. The builders nest: a file name
 * becomes an attachment, which joins an optional voucher and owner in a list item. One table
 * drives the free functions for row text, link text and deletion. The other tests set the items,
 * filter and selection of an InboxModel and read its answers, so each expectation depends on the
 * fields set just before it.
 */
#include "features/Attachments/InboxModel.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

// The random id sets items apart, since item() gives each the same file name.
Attachment attachment(std::string name)
{
    Attachment result;
    result.id = Uuid::random();
    result.originalFilename = std::move(name);
    return result;
}

// The number decides the status: voucher(7) is posted, voucher(std::nullopt) is a draft. The
// series keeps its default, on which the A in "A7" rests.
Voucher voucher(std::optional<std::int64_t> number, std::string text = "Kontorsmaterial")
{
    Voucher result;
    result.id = Uuid::random();
    result.number = number;
    result.text = std::move(text);
    result.status = number ? VoucherStatus::posted : VoucherStatus::draft;
    return result;
}

AttachmentListItem item(std::optional<Voucher> on = {}, std::optional<std::string> owner = {})
{
    return AttachmentListItem{attachment("kvitto.pdf"), std::move(on), std::move(owner)};
}

TEST(InboxModelTest, BookingStateTextsAndDeletion)
{
    struct Case
    {
        const char* name;
        AttachmentListItem item;
        std::optional<std::string> row;
        std::optional<std::string> link;
        bool deletable;
    };

    // No link, or a draft alone, leaves the document deletable; a posted voucher or an owner
    // blocks deletion.
    const std::vector<Case> cases{
        {"unbooked", item(), std::nullopt, std::nullopt, true},
        {"draft",
         item(voucher(std::nullopt)),
         "Utkast",
         "Kopplad till utkast – Kontorsmaterial",
         true},
        {"posted", item(voucher(7)), "A7", "Kopplad till A7 – Kontorsmaterial", false},
        {"invoice document",
         item(std::nullopt, "Kreditfaktura 12"),
         "Kreditfaktura 12",
         "Kreditfaktura 12",
         false},
        // The voucher wins over the owner, and the owner still keeps the document.
        {"draft and owner",
         item(voucher(std::nullopt, "Hyra"), "Leverantörsfaktura"),
         "Utkast",
         "Kopplad till utkast – Hyra",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowState(c.item), c.row);
        EXPECT_EQ(linkText(c.item), c.link);
        EXPECT_EQ(canDelete(c.item), c.deletable);
    }
}

TEST(InboxModelTest, FilterCountsAndSelectionOutliveEachOther)
{
    InboxModel model;
    const AttachmentListItem open1 = item();
    const AttachmentListItem booked = item(voucher(3));
    const AttachmentListItem open2 = item();
    model.items = {open1, booked, open2};

    // No filter has been set, so this is the default one: it drops the booked item and keeps the
    // order of items.
    EXPECT_EQ(model.filtered(), (std::vector{open1, open2}));
    EXPECT_EQ(model.unbookedTitle(), "Att bokföra (2)");
    EXPECT_EQ(model.emptyTitle(), "Inget att bokföra");

    // A booked selection is hidden under "Att bokföra" and shows again under "Alla".
    model.selection = booked.id();
    EXPECT_FALSE(model.selected());
    model.filter = AttachmentFilter::all;
    EXPECT_EQ(model.filtered().size(), 3u);
    EXPECT_EQ(model.selected(), booked);
    // The count ignores the filter, while the empty title below changes with it.
    EXPECT_EQ(model.unbookedTitle(), "Att bokföra (2)");
    EXPECT_EQ(model.emptyTitle(), "Inga underlag");

    // A selection that is not delivered (yet) stays and is found once it is.
    const AttachmentListItem later = item();
    model.selection = later.id();
    EXPECT_FALSE(model.selected());
    model.items.insert(model.items.begin(), later);
    EXPECT_EQ(model.selected(), later);
}

TEST(InboxModelTest, BookingTargetIsTheFirstNamedItemInObservedOrder)
{
    InboxModel model;
    const AttachmentListItem open1 = item();
    const AttachmentListItem booked = item(voucher(3));
    const AttachmentListItem open2 = item();
    model.items = {open1, booked, open2};

    // The ids come as open2, open1, yet open1 is the answer because it stands earlier in items.
    EXPECT_EQ(model.bookingTarget({open2.id(), open1.id()}), open1.attachment);
    EXPECT_EQ(model.bookingTarget({open2.id()}), open2.attachment);
    // The first named item decides: a booked one gives nothing, even with an open one after it.
    EXPECT_FALSE(model.bookingTarget({booked.id(), open2.id()}));
    // An id that matches no item gives an empty result, as does naming none.
    EXPECT_FALSE(model.bookingTarget({Uuid::random()}));
    EXPECT_FALSE(model.bookingTarget({}));
}

} // namespace
} // namespace varnolt
