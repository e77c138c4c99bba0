/*
 * Shows a draft with an imported PNG in the detail pane and waits until its thumbnail displays the
 * picture's own content.
 */
#include "features/Vouchers/VoucherDetailView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "support/CompanyFixture.h"
#include "support/qt/WidgetTesting.h"
#include "ui/FileThumbnail.h"

namespace varnolt {
namespace {

using testing::day;
using testing::waitFor;

TEST(VoucherDetailViewTest, DocumentsShowThePictureOfTheirContent)
{
    testing::CompanyFixture company;
    // A single flat colour lets one pixel stand for the whole picture, and PNG is lossless, so the
    // exact colour can be compared after import and scaling.
    QImage receipt(40, 60, QImage::Format_RGB32);
    receipt.fill(QColor(0x20, 0x80, 0x40));
    const auto path = company.folder / "kvitto.png";
    ASSERT_TRUE(receipt.save(QString::fromStdString(path.string())));
    auto draft = company.draft(
        day("2025-03-01"), {{6110, Money::kronor(40)}, {1930, Money::kronor(-40)}}, "Pennor");
    draft.attachments = {company.database.importAttachment(path).attachment};

    VoucherDetailView pane(company.database);
    pane.setVoucher(draft, Corrections{}, company.database.observeAccounts().current());
    pane.resize(520, 700);
    pane.show();
    // The pane rebuilds when its inbox arrives: look the thumbnail up afresh each time.
    const QString stored =
        QString::fromStdString(company.database.fileURL(draft.attachments[0]).string());
    // The conditions run from left to right: the count guards the index, and image() is tested
    // before it is dereferenced because the picture may not be loaded yet.
    ASSERT_TRUE(waitFor([&] {
        const auto thumbnails = pane.findChildren<FileThumbnail*>();
        return thumbnails.size() == 1 && thumbnails[0]->path() == stored && thumbnails[0]->image()
               && thumbnails[0]->image()->pixelColor(0, 0) == QColor(0x20, 0x80, 0x40);
    }));
    testing::screenshot(&pane, "voucher-detail-thumbnail");
    // At 520 pixels wide no text in the pane may be cut off.
    EXPECT_EQ(testing::cutTexts(&pane), QStringList{});
}

} // namespace
} // namespace varnolt
