/*
 * Checks the audit log's vocabulary and the JSON form of its events. Each kind of event has a
 * stored text, a Swedish title and a category, and one table pins all of them in declaration
 * order. Stored texts are matched exactly, including case, because they are what ties saved events
 * to the enumeration. The last test sends whole events through JSON and back, with and without an
 * entity, and then damages the JSON to see it refused.
 */
#include "core/books/AuditEvent.h"

#include <map>
#include <set>

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

TEST(AuditEventTest, KindsWithTitlesAndCategories)
{
    using K = AuditKind;
    using C = AuditCategory;

    struct Case
    {
        K kind;
        const char* text;
        const char* title;
        C category;
    };

    // The rows follow the order of allCases<AuditKind>(), since they are compared by index. A new
    // kind needs a row at the same position and a higher count for its category further down.
    const Case cases[] = {
        {K::appLaunched, "appLaunched", "Programstart", C::other},
        {K::companyChanged, "companyChanged", "Företagsuppgifter", C::settings},
        {K::fiscalYearCreated, "fiscalYearCreated", "Räkenskapsår skapat", C::settings},
        {K::fiscalYearClosed, "fiscalYearClosed", "Räkenskapsår stängt", C::bookkeeping},
        {K::openingBalancesChanged, "openingBalancesChanged", "Ingående balanser", C::settings},
        {K::accountChanged, "accountChanged", "Kontoplan", C::settings},
        {K::voucherPosted, "voucherPosted", "Bokföring", C::bookkeeping},
        {K::voucherCorrected, "voucherCorrected", "Rättelse", C::bookkeeping},
        {K::attachmentAdded, "attachmentAdded", "Underlag tillagt", C::attachments},
        {K::attachmentRemoved, "attachmentRemoved", "Underlag borttaget", C::attachments},
        {K::templateChanged, "templateChanged", "Konteringsmallar", C::settings},
        {K::vatCodeChanged, "vatCodeChanged", "Momskoder", C::settings},
        {K::vatDeclared, "vatDeclared", "Momsdeklaration", C::bookkeeping},
        {K::invoiceIssued, "invoiceIssued", "Fakturering", C::bookkeeping},
        {K::exported, "exported", "Export och arkiv", C::other},
        {K::imported, "imported", "Import", C::other},
        {K::assetRegisterChanged, "assetRegisterChanged", "Anläggningsregister", C::settings},
        {K::reminderSent, "reminderSent", "Påminnelse", C::bookkeeping},
        {K::taxCalculated, "taxCalculated", "Skatteberäkning", C::bookkeeping},
        {K::aiAccess, "aiAccess", "AI-assistent (MCP)", C::connections},
        {K::booksChecked, "booksChecked", "Kontroll av bokföringen", C::bookkeeping},
    };
    const auto all = allCases<AuditKind>();
    // This must stop the test on a mismatch: the loop runs over all the kinds and uses the same
    // index in the table, so a missing row would be read past the end.
    ASSERT_EQ(all.size(), std::size(cases));
    std::map<C, int> perCategory;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(all[i], c.kind);
        // The text is checked in both directions, so a kind that could be written but not read
        // back would show up here.
        EXPECT_EQ(toStoredText(c.kind), c.text);
        EXPECT_EQ(fromStoredText<AuditKind>(c.text), c.kind);
        EXPECT_EQ(title(c.kind), c.title);
        EXPECT_EQ(auditCategory(c.kind), c.category);
        ++perCategory[c.category];
    }
    // The counts add up to the 21 kinds. As the whole map is compared, a category without any kind
    // would fail too, because its key would be missing.
    EXPECT_EQ(perCategory,
              (std::map<C, int>{{C::bookkeeping, 8},
                                {C::attachments, 2},
                                {C::settings, 7},
                                {C::connections, 1},
                                {C::other, 3}}));
    // Reading an unknown text gives an empty result and does not throw; a capital first letter is
    // enough to make it unknown.
    EXPECT_FALSE(fromStoredText<AuditKind>("AppLaunched"));
}

TEST(AuditEventTest, Categories)
{
    // The order is part of the expectation, not just the members.
    EXPECT_EQ(allCases<AuditCategory>(),
              (std::array{AuditCategory::bookkeeping,
                          AuditCategory::attachments,
                          AuditCategory::settings,
                          AuditCategory::connections,
                          AuditCategory::other}));
    EXPECT_EQ(title(AuditCategory::bookkeeping), "Bokföring");
    EXPECT_EQ(title(AuditCategory::attachments), "Underlag");
    EXPECT_EQ(title(AuditCategory::settings), "Inställningar");
    EXPECT_EQ(title(AuditCategory::connections), "AI och telefon");
    EXPECT_EQ(title(AuditCategory::other), "Övrigt");
    EXPECT_EQ(fromStoredText<AuditCategory>("connections"), AuditCategory::connections);
    EXPECT_FALSE(fromStoredText<AuditCategory>("Other"));
}

TEST(AuditEventTest, CodedFormAndEquality)
{
    const AuditEvent launch{Uuid::random(),
                            utc("2024-03-05 09:00:00.500"),
                            AuditKind::appLaunched,
                            "Varnolt startades",
                            std::nullopt,
                            "0.1.0"};
    Json json = toJson(launch);
    // Six fields, but five keys: the absent entity is left out.
    EXPECT_EQ(json.size(), 5u);
    EXPECT_FALSE(json.contains("entityId"));
    EXPECT_EQ(json["kind"], "appLaunched");
    EXPECT_EQ(fromJson<AuditEvent>(json), launch);
    // An explicit null reads the same as a missing key, so both forms give an event equal to the
    // original.
    json["entityId"] = nullptr;
    EXPECT_EQ(fromJson<AuditEvent>(json), launch);

    auto posted = launch;
    posted.kind = AuditKind::voucherPosted;
    // The entity is held as text, so the id is converted before it is stored.
    posted.entityId = Uuid::random().text();
    EXPECT_EQ(fromJson<AuditEvent>(toJson(posted)), posted);
    EXPECT_NE(posted, launch);

    auto otherVersion = launch;
    // The app version takes part in equality: events that agree in everything else are still
    // different.
    otherVersion.appVersion = "dev";
    EXPECT_NE(otherVersion, launch);

    Json badKind = toJson(launch);
    // Inside an event an unknown kind is an error, whereas fromStoredText only returns an empty
    // result. The decoder must turn the one into the other.
    badKind["kind"] = "AppLaunched";
    EXPECT_THROW(fromJson<AuditEvent>(badKind), DecodingError);
    Json noVersion = toJson(launch);
    // The version has no default. Of the fields tested here, only the entity may be absent.
    noVersion.erase("appVersion");
    EXPECT_THROW(fromJson<AuditEvent>(noVersion), DecodingError);
}

} // namespace
} // namespace varnolt
