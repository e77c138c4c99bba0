/*
 * Checks how booking templates are grouped into sections for the panel, and how the panel's fields
 * and labels follow the template chosen by id. The templates are built in memory, so no database
 * takes part. The panel reports an application through the callback it was constructed with, and
 * the second test counts those calls to tell when a change really applies something.
 */
#include "features/Vouchers/TemplatePanelModel.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

BookingTemplate make(std::string name, TemplateCategory category, std::vector<TemplateLine> lines)
{
    BookingTemplate t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.category = category;
    t.vatRate = VatRate{2500};
    t.lines = std::move(lines);
    return t;
}

// The last flag marks the line whose account the payment choice decides; a template without such a
// line hides that choice.
const TemplateLine debit{5460, TemplateLine::Side::debit, TemplateLine::Part::amount, false};
const TemplateLine payment{1930, TemplateLine::Side::credit, TemplateLine::Part::amount, true};
// VAT on top means the typed amount is net, so this part turns the amount title from "inkl." to
// "exkl.".
const TemplateLine vatOnTop{2614, TemplateLine::Side::credit, TemplateLine::Part::vatOnTop, false};

TEST(TemplatePanelModelTest, SectionsFollowTheCategoryOrderAndKeepTheListOrder)
{
    const auto other = make("Övrigt ett", TemplateCategory::other, {debit, payment});
    const auto saleB = make("Sälj B", TemplateCategory::sale, {debit, payment});
    const auto purchase = make("Köp", TemplateCategory::purchase, {debit, payment});
    const auto saleA = make("Sälj A", TemplateCategory::sale, {debit, payment});
    // The input order is deliberately neither the section order nor alphabetical: B comes before A
    // and must stay there.
    const auto sections = templateSections({other, saleB, purchase, saleA});
    ASSERT_EQ(sections.size(), 3u); // no owner section
    EXPECT_EQ(sections[0].category, TemplateCategory::purchase);
    EXPECT_EQ(sections[1].category, TemplateCategory::sale);
    EXPECT_EQ(sections[1].templates[0].name, "Sälj B");
    EXPECT_EQ(sections[1].templates[1].name, "Sälj A");
    EXPECT_EQ(sections[2].category, TemplateCategory::other);
    EXPECT_TRUE(templateSections({}).empty());
}

TEST(TemplatePanelModelTest, TextsFollowTheChosenTemplate)
{
    const auto sale = make("Sälj", TemplateCategory::sale, {debit, payment});
    const auto reverseCharge = make("Omvänd", TemplateCategory::purchase, {debit, vatOnTop});
    int applied = 0;
    TemplatePanelModel panel(
        LegalForm::limitedCompany,
        [&](const BookingTemplate&, Money, std::optional<std::int64_t>) { ++applied; });
    panel.setTemplates({sale, reverseCharge});
    EXPECT_FALSE(panel.showsAmount());

    panel.setTemplateId(sale.id);
    EXPECT_TRUE(panel.showsAmount());
    EXPECT_TRUE(panel.showsPayment());
    EXPECT_EQ(panel.paymentLabel(), "Betalt till");
    EXPECT_EQ(panel.amountTitle(), "Belopp inkl. moms");
    EXPECT_EQ(panel.amountToolTip(), "Belopp inklusive moms");

    panel.setTemplateId(reverseCharge.id);
    EXPECT_FALSE(panel.showsPayment());
    EXPECT_EQ(panel.amountTitle(), "Belopp exkl. moms");
    EXPECT_EQ(panel.amountToolTip(), "Belopp exklusive moms");
    EXPECT_EQ(applied, 0); // no amount yet

    // A list without the chosen template hides the fields and applies nothing.
    panel.setAmount(Money::kronor(10));
    // A template and an amount are both in place for the first time here, hence exactly one call.
    EXPECT_EQ(applied, 1);
    panel.setTemplates({sale});
    EXPECT_FALSE(panel.showsAmount());
    // A payment change applies again when the chosen template is in the list, so an unchanged
    // count shows that it is not.
    panel.setPayment(PaymentSource::cash);
    EXPECT_EQ(applied, 1);
}

} // namespace
} // namespace varnolt
