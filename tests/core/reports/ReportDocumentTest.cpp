/*
 * Pins down how a ReportDocument compares, hashes and prints itself as text. The sample document
 * holds a heading, a paragraph and a table, and its time is the one thing callers vary. The dump
 * format matters beyond these tests, because golden files of whole reports are compared with it.
 */
#include "core/reports/ReportDocument.h"

#include <functional>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

ReportDocument sample(Instant at)
{
    // The first row has a quotation mark, an empty cell, a true minus sign (U+2212) and a no-break
    // space. The last has one cell for three columns.
    ReportTable table{{ReportTable::Column{"Text", 6.0, false},
                       ReportTable::Column{"", 0.1, false},
                       ReportTable::Column::amount("Belopp")},
                      {{{"Hyra \"februari\"",
                         "",
                         "\u2212"
                         "1\u00a0000,00"},
                        ReportTable::Style::group},
                       {{"kort"}, ReportTable::Style::total}}};
    return ReportDocument{"Rapport",
                          "Verkstad AB · 2025",
                          {ReportDocument::Heading{"1. Del"},
                           ReportDocument::Paragraph{"Löptext."},
                           std::move(table)},
                          at};
}

TEST(ReportDocumentTest, AmountColumnIsNumericWithWidthTwo)
{
    EXPECT_EQ(ReportTable::Column::amount("Belopp"), (ReportTable::Column{"Belopp", 2.0, true}));
}

TEST(ReportDocumentTest, GeneratedAtTakesPartInEquality)
{
    const ReportDocument a = sample(utc("2025-03-05 08:00:00"));
    ReportDocument b = sample(utc("2025-03-05 08:00:01"));
    EXPECT_NE(a, b);
    // With the time copied over, nothing differs, so both equality and the hash must agree;
    // unordered containers rely on equal values hashing alike.
    b.generatedAt = a.generatedAt;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ReportDocument>{}(a), std::hash<ReportDocument>{}(b));

    // A heading and a paragraph with the same text are different blocks.
    ReportDocument heading{"T", "", {ReportDocument::Heading{"x"}}, a.generatedAt};
    ReportDocument paragraph{"T", "", {ReportDocument::Paragraph{"x"}}, a.generatedAt};
    EXPECT_NE(heading, paragraph);
}

TEST(ReportDocumentTest, DumpNamesEveryFieldInOrder)
{
    // Quotation marks are escaped while the minus and the no-break space stay as they are, widths
    // drop needless decimals, and the short row is not padded to the number of columns.
    EXPECT_EQ(sample(utc("2025-03-05 08:00:00")).dump(),
              "title \"Rapport\"\n"
              "subtitle \"Verkstad AB · 2025\"\n"
              "generatedAt 2025-03-05 08:00:00.000\n"
              "heading \"1. Del\"\n"
              "paragraph \"Löptext.\"\n"
              "table\n"
              "  column \"Text\" 6 text\n"
              "  column \"\" 0.1 text\n"
              "  column \"Belopp\" 2 numeric\n"
              "  row group \"Hyra \\\"februari\\\"\" \"\" \"\u2212"
              "1\u00a0000,00\"\n"
              "  row total \"kort\"\n");
}

TEST(ReportDocumentTest, DocumentWithoutBlocksDumpsItsHeaderOnly)
{
    // An empty subtitle still gets its line.
    const ReportDocument empty{"Tom", "", {}, utc("2025-01-01 00:00:00")};
    EXPECT_EQ(empty.dump(), "title \"Tom\"\nsubtitle \"\"\ngeneratedAt 2025-01-01 00:00:00.000\n");
}

} // namespace
} // namespace varnolt
