#include "ui/ReportPages.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "core/foundation/Instant.h"
#include "support/qt/PdfReading.h"
#include "ui/ReportDocumentView.h"

namespace varnolt {
namespace {

using ReportPDF::ColumnsItem;
using ReportPDF::HeadingItem;
using ReportPDF::ParagraphItem;
using ReportPDF::RowItem;

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

ReportTable::Row row(std::string text, ReportTable::Style style = ReportTable::Style::normal)
{
    return ReportTable::Row{{std::move(text), "1,00"}, style};
}

ReportTable table(std::size_t rows, std::string name = "r")
{
    ReportTable result;
    result.columns = {{"Konto", 1, false}, ReportTable::Column::amount("Belopp")};
    for (std::size_t i = 0; i < rows; ++i)
        result.rows.push_back(row(name + std::to_string(i)));
    return result;
}

double paragraphHeight(std::size_t lines)
{
    return static_cast<double>(lines) * 12.5 + 8;
}

// Blocks that fill exactly `used` points of the first page: a paragraph and a table whose last
// block is the table, so a case can go on inside it.
ReportDocument filledTo(double used)
{
    for (std::size_t lines = 1; lines <= 4; ++lines) {
        const double rest = used - paragraphHeight(lines) - 18;
        if (rest < 0 || rest != std::floor(rest) || static_cast<long>(rest) % 2 != 0)
            continue;
        const auto even = static_cast<long>(rest);
        for (long styled = 0; styled * 18 <= even; ++styled) {
            if ((even - styled * 18) % 14 != 0)
                continue;
            ReportDocument document;
            document.blocks.push_back(ReportDocument::Paragraph{std::string(lines * 110, 'x')});
            auto filler = table(static_cast<std::size_t>((even - styled * 18) / 14));
            for (long i = 0; i < styled; ++i)
                filler.rows.push_back(row("summa", ReportTable::Style::subtotal));
            document.blocks.push_back(filler);
            return document;
        }
    }
    ADD_FAILURE() << "no filler for " << used;
    return {};
}

double usedHeight(const ReportPDF::Page& page)
{
    double used = 0;
    for (const auto& item : page)
        used += ReportPDF::height(item);
    return used;
}

TEST(ReportPagesTest, ItemHeights)
{
    const auto columns = std::make_shared<const std::vector<ReportTable::Column>>();

    const struct
    {
        const char* name;
        ReportPDF::Item item;
        double height;
    } cases[] = {
        {"heading", HeadingItem{"Tillgångar"}, 30},
        {"empty paragraph", ParagraphItem{""}, 20.5},
        {"110 characters", ParagraphItem{std::string(110, 'a')}, 20.5},
        {"111 characters", ParagraphItem{std::string(111, 'a')}, 33},
        // Letters with a combining accent count once each, not per byte or code point.
        {"110 accented letters", ParagraphItem{repeated("e\xCC\x81", 110)}, 20.5},
        {"110 Swedish letters", ParagraphItem{repeated("ä", 110)}, 20.5},
        {"5830 characters", ParagraphItem{std::string(5830, 'a')}, 670.5},
        {"5831 characters", ParagraphItem{std::string(5831, 'a')}, 683},
        {"column header", ColumnsItem{columns, false}, 18},
        {"normal row", RowItem{columns, {{}, ReportTable::Style::normal}}, 14},
        {"group row", RowItem{columns, {{}, ReportTable::Style::group}}, 18},
        {"subtotal row", RowItem{columns, {{}, ReportTable::Style::subtotal}}, 18},
        {"total row", RowItem{columns, {{}, ReportTable::Style::total}}, 18},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportPDF::height(c.item), c.height);
    }
}

// What follows a first page filled to a given height: on the same page or on a new one.
TEST(ReportPagesTest, BreaksAtTheContentHeight)
{
    using Add = std::function<void(ReportDocument&)>;
    const Add heading = [](ReportDocument& d) {
        d.blocks.push_back(ReportDocument::Heading{"H"});
    };
    const Add newTable = [](ReportDocument& d) {
        d.blocks.push_back(table(0, "ny"));
    };
    auto inTable = [](ReportTable::Style style) {
        return Add([style](ReportDocument& d) {
            std::get<ReportTable>(d.blocks.back()).rows.push_back(row("sista", style));
        });
    };
    // A group's heading and its first row: 18 + 14 points.
    const Add group = [](ReportDocument& d) {
        auto& rows = std::get<ReportTable>(d.blocks.back()).rows;
        rows.push_back(row("1930 Företagskonto", ReportTable::Style::group));
        rows.push_back(row("första raden"));
    };

    const struct
    {
        const char* name;
        double used;
        Add add;
        bool newPage;
    } cases[] = {
        {"heading with room for 50 below", 593.5, heading, false},
        {"heading without room below", 594, heading, true},
        {"table header and one row", 641.5, newTable, false},
        {"table without room for a row", 642, newTable, true},
        {"normal row", 659.5, inTable(ReportTable::Style::normal), false},
        {"normal row past the bottom", 660, inTable(ReportTable::Style::normal), true},
        {"total row", 655.5, inTable(ReportTable::Style::total), false},
        {"group row past the bottom", 656, inTable(ReportTable::Style::group), true},
        {"group heading with its first row", 641.5, group, false},
        // The heading alone would fit; it moves with its row instead of standing at the foot.
        {"group heading without room for its first row", 642, group, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportDocument document = filledTo(c.used);
        const auto before = ReportPDF::paginate(document);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(usedHeight(before[0]), c.used);
        c.add(document);
        const auto pages = ReportPDF::paginate(document);
        ASSERT_EQ(pages.size(), c.newPage ? 2u : 1u);
        if (!c.newPage)
            continue;
        const auto& top = pages[1].front();
        if (std::holds_alternative<RowItem>(pages[1].back())) {
            // Rows that moved come behind their table's repeated header.
            ASSERT_TRUE(std::holds_alternative<ColumnsItem>(top));
            EXPECT_TRUE(std::get<ColumnsItem>(top).continued);
        } else {
            EXPECT_EQ(pages[1].size(), 1u);
            EXPECT_FALSE(std::holds_alternative<ColumnsItem>(top)
                         && std::get<ColumnsItem>(top).continued);
        }
    }
}

TEST(ReportPagesTest, LongTableRepeatsItsHeaderOnEveryPage)
{
    ReportDocument document;
    document.blocks.push_back(table(200));
    document.blocks.push_back(ReportDocument::Paragraph{"Slut"});
    const auto pages = ReportPDF::paginate(document);
    // 46 normal rows fit under a header: 18 + 46 × 14 = 662.
    ASSERT_EQ(pages.size(), 5u);
    std::size_t rows = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* header = std::get_if<ColumnsItem>(&pages[i].front());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->continued, i > 0);
        EXPECT_LE(usedHeight(pages[i]), ReportPDF::contentHeight);
        for (const auto& item : pages[i])
            if (const auto* r = std::get_if<RowItem>(&item)) {
                EXPECT_EQ(r->row.cells[0], "r" + std::to_string(rows));
                ++rows;
            }
    }
    EXPECT_EQ(rows, 200u);
    EXPECT_EQ(pages[4].size(), 1u + 16u + 1u);
    EXPECT_TRUE(std::holds_alternative<ParagraphItem>(pages[4].back()));
}

// Tables laid out alike one after another (a form's sections) keep their columns at one x, though
// their widest texts differ; a table of other columns keeps its own.
TEST(ReportPagesTest, TablesLaidOutAlikeShareTheirColumns)
{
    using Column = ReportTable::Column;
    const auto fields = [](std::vector<std::vector<std::string>> rows) {
        ReportTable t{
            {Column{"Fält", 0.8, false}, Column{"", 7.0, false}, Column{"Belopp", 2.0, true}}, {}};
        for (auto& cells : rows)
            t.rows.push_back({std::move(cells), ReportTable::Style::normal});
        return t;
    };
    ReportDocument document;
    document.blocks.push_back(ReportDocument::Heading{"Balansräkning"});
    document.blocks.push_back(fields({{"2.1", "Kort", "1 000"}}));
    document.blocks.push_back(ReportDocument::Heading{"Resultaträkning"});
    document.blocks.push_back(
        fields({{"3.26", "En mycket längre text om årets resultat", "123 456 789"}}));
    document.blocks.push_back(ReportDocument::Heading{"Skatt"});
    document.blocks.push_back(ReportTable{{Column{"", 7.8, false}, Column{"Belopp", 2.0, true}},
                                          {{{"Bolagsskatt", "1 000"}, ReportTable::Style::total}}});
    std::vector<ReportPDF::ColumnShares> shares;
    for (const auto& page : ReportPDF::paginate(document))
        for (const auto& item : page)
            if (const auto* header = std::get_if<ColumnsItem>(&item))
                shares.push_back(header->shares);
    ASSERT_EQ(shares.size(), 3u);
    ASSERT_TRUE(shares[0] && shares[1] && shares[2]);
    EXPECT_EQ(*shares[0], *shares[1]);
    EXPECT_EQ(shares[2]->size(), 2u);
}

TEST(ReportPagesTest, OversizedItemsStandAlone)
{
    ReportDocument document;
    document.blocks.push_back(ReportDocument::Paragraph{std::string(5831, 'a')});
    document.blocks.push_back(ReportDocument::Heading{"Efter"});
    document.blocks.push_back(ReportDocument::Paragraph{std::string(5831, 'b')});
    const auto pages = ReportPDF::paginate(document);
    ASSERT_EQ(pages.size(), 3u);
    // The first block stays on the first page although it does not fit.
    EXPECT_EQ(pages[0], (ReportPDF::Page{ParagraphItem{std::string(5831, 'a')}}));
    EXPECT_EQ(pages[1], (ReportPDF::Page{HeadingItem{"Efter"}}));
    EXPECT_EQ(pages[2], (ReportPDF::Page{ParagraphItem{std::string(5831, 'b')}}));

    EXPECT_EQ(ReportPDF::paginate(ReportDocument{}), std::vector<ReportPDF::Page>(1));
}

TEST(ReportPagesTest, ScreenShowsOnlyTheFirstHeaderOfATable)
{
    // Page 1 is filled to 642, so the second table's header opens page 2; the first table runs on.
    ReportDocument document = filledTo(642);
    document.blocks.push_back(table(60, "andra"));
    const auto pages = ReportPDF::paginate(document);
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_FALSE(std::get<ColumnsItem>(pages[1].front()).continued);
    ASSERT_TRUE(std::get<ColumnsItem>(pages[2].front()).continued);

    const auto items = ReportPDF::screenItems(document);
    std::size_t headers = 0;
    for (const auto& item : items)
        headers += std::holds_alternative<ColumnsItem>(item) ? 1 : 0;
    // One header per table: the header that opened page 2 is the second table's own.
    EXPECT_EQ(headers, 2u);
    std::size_t total = 0;
    for (const auto& page : pages)
        total += page.size();
    EXPECT_EQ(items.size(), total - 1);
}

// --- PDF read back with poppler ---

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

ReportDocument titled(std::string title)
{
    ReportDocument document;
    document.title = std::move(title);
    document.subtitle = "Exempel AB · 2025";
    // 08:14 UTC is 09:14 in Stockholm in March.
    document.generatedAt = Instant(std::chrono::sys_days(std::chrono::year{2025} / 3 / 5)
                                   + std::chrono::hours(8) + std::chrono::minutes(14));
    return document;
}

TEST(ReportPagesTest, PdfHasHeaderFooterAndRepeatedTitlesOnEveryPage)
{
    ReportDocument document = titled("Huvudbok");
    document.blocks.push_back(ReportDocument::Heading{"Konton"});
    document.blocks.push_back(table(100));
    const auto pdf = testing::loadPdf(ReportPDF::render(document));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pages(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string text = testing::pdfPageText(*pdf, i);
        EXPECT_TRUE(contains(text, "Huvudbok"));
        EXPECT_TRUE(contains(text, "Exempel AB · 2025"));
        EXPECT_TRUE(contains(text, "Sida " + std::to_string(i + 1) + " av 3"));
        EXPECT_TRUE(contains(text, "Konto"));
        EXPECT_TRUE(contains(text, "Belopp"));
        EXPECT_TRUE(contains(text, "Varnolt · utskriven 2025-03-05 09:14"));
        std::unique_ptr<poppler::page> page(pdf->create_page(i));
        const auto box = page->page_rect(poppler::media_box);
        EXPECT_NEAR(box.width(), 595, 0.5);
        EXPECT_NEAR(box.height(), 842, 0.5);
    }
    EXPECT_TRUE(contains(testing::pdfPageText(*pdf, 2), "r99"));

    // The first page as an image in the build tree, for people to look at.
    std::unique_ptr<poppler::page> first(pdf->create_page(0));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing
                              | poppler::page_renderer::text_antialiasing);
    std::filesystem::create_directories(VARNOLT_SCREENSHOT_DIR);
    EXPECT_TRUE(renderer.render_page(first.get(), 110, 110)
                    .save(VARNOLT_SCREENSHOT_DIR "/report-page.png", "png"));
}

// The subtitle says what the report holds: its year and "t.o.m." date stay whole beside the
// longest company name, which gives way with "…" where the line is too short for all of it.
TEST(ReportPagesTest, SubtitleKeepsItsDateWhole)
{
    const std::string name = "Norrskenets Snickeri & Fönsterputs i Luleå AB";

    const struct
    {
        std::string subtitle;
        bool elided;
    } cases[] = {
        {name + " · 556677-8899 · Räkenskapsår 2026 · t.o.m. 2026-12-30", false},
        {name + " och Övre Norrlands Fastighetsskötsel, Takskottning och Trädgård Aktiebolag · "
             + "556677-8899 · Räkenskapsår 2025/2026 · t.o.m. 2026-12-30",
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        ReportDocument document = titled("Resultaträkning");
        document.subtitle = c.subtitle;
        const auto pdf = testing::loadPdf(ReportPDF::render(document));
        ASSERT_TRUE(pdf);
        const std::string text = testing::pdfPageText(*pdf, 0);
        const std::string rest = c.subtitle.substr(c.subtitle.find(" · 556677"));
        EXPECT_TRUE(contains(text, rest)) << text;
        EXPECT_EQ(contains(text, c.subtitle), !c.elided) << text;
        EXPECT_EQ(contains(text, "…"), c.elided) << text;
    }
}

TEST(ReportPagesTest, PdfOfAnEmptyDocumentIsOnePage)
{
    const auto pdf = testing::loadPdf(ReportPDF::render(titled("Saldobalans")));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pages(), 1);
    const std::string text = testing::pdfPageText(*pdf, 0);
    EXPECT_TRUE(contains(text, "Saldobalans"));
    EXPECT_TRUE(contains(text, "Sida 1 av 1"));
    EXPECT_TRUE(contains(text, "utskriven"));
}

// A long report is written in parts on threads of their own and joined: the progress still counts
// each page once, in order, on the caller's thread; the joined document has every page in order
// on A4 with its text; a stop part-way gives nothing and leaves no thread behind, whether it comes
// at once, while the parts run or at the last page. Parts of 2 pages stand in for the real 200.
TEST(ReportPagesTest, APdfWrittenInPartsIsOneDocumentInOrderAndStopsWhenTold)
{
    ReportDocument document = titled("Huvudbok");
    document.blocks.push_back(table(400));
    const auto pages = ReportPDF::paginate(document);
    const int count = static_cast<int>(pages.size());
    ASSERT_GE(count, 8);
    const auto caller = std::this_thread::get_id();
    std::vector<int> seen;
    const QByteArray whole = ReportPDF::detail::render(
        document,
        [&](int done, int total) {
            EXPECT_EQ(total, count);
            EXPECT_EQ(std::this_thread::get_id(), caller);
            seen.push_back(done);
            return true;
        },
        2);
    ASSERT_EQ(seen.size(), pages.size() + 1);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<int>(i));
    const auto pdf = testing::loadPdf(whole);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pages(), count);
    for (int page = 0; page < count; ++page) {
        SCOPED_TRACE(page);
        const std::string text = testing::pdfPageText(*pdf, page);
        EXPECT_TRUE(contains(text, "Huvudbok"));
        EXPECT_TRUE(
            contains(text, "Sida " + std::to_string(page + 1) + " av " + std::to_string(count)));
        const auto& items = pages[static_cast<std::size_t>(page)];
        EXPECT_TRUE(contains(text, std::get<RowItem>(items[1]).row.cells[0]));
        EXPECT_TRUE(contains(text, std::get<RowItem>(items.back()).row.cells[0]));
        std::unique_ptr<poppler::page> read(pdf->create_page(page));
        EXPECT_NEAR(read->page_rect(poppler::media_box).width(), 595, 0.5);
        EXPECT_NEAR(read->page_rect(poppler::media_box).height(), 842, 0.5);
    }
    // A page of a later part as an image in the build tree, for people to look at.
    std::unique_ptr<poppler::page> later(pdf->create_page(count - 1));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing
                              | poppler::page_renderer::text_antialiasing);
    std::filesystem::create_directories(VARNOLT_SCREENSHOT_DIR);
    EXPECT_TRUE(renderer.render_page(later.get(), 110, 110)
                    .save(VARNOLT_SCREENSHOT_DIR "/report-page-joined.png", "png"));

    for (const int stopAt : {0, 1, count / 2, count - 1}) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        const QByteArray stopped = ReportPDF::detail::render(
            document,
            [&](int done, int) {
                ++calls;
                return done < stopAt;
            },
            2);
        EXPECT_TRUE(stopped.isEmpty());
        EXPECT_EQ(calls, stopAt + 1);
    }
}

// Cells beyond the columns are not drawn, missing cells stay blank, and columns whose weights add
// up to nothing share the width equally instead of dividing by zero.
TEST(ReportPagesTest, CellsFollowTheColumns)
{
    ReportDocument document = titled("Celler");
    ReportTable weighted;
    weighted.columns = {{"Text", 1, false}, ReportTable::Column::amount("Summa")};
    weighted.rows = {{{"Hyra", "100,00", "Överskott"}, ReportTable::Style::total},
                     {{"Ensam"}, ReportTable::Style::normal}};
    ReportTable weightless;
    weightless.columns = {{"Vänster", 0, false}, {"Höger", 0, true}};
    weightless.rows = {{{"Västra", "Östra"}, ReportTable::Style::group}};
    document.blocks = {weighted, weightless};
    const auto pdf = testing::loadPdf(ReportPDF::render(document));
    ASSERT_TRUE(pdf);
    const std::string text = testing::pdfPageText(*pdf, 0);
    for (const char* shown : {"Hyra", "100,00", "Ensam", "Västra", "Östra", "Vänster", "Höger"})
        EXPECT_TRUE(contains(text, shown)) << shown;
    EXPECT_FALSE(contains(text, "Överskott"));
}

// Every word of `expected` in the text, in order, and no ellipsis: a text may wrap, never be cut.
void expectWhole(const std::string& text, const std::string& expected)
{
    std::size_t at = 0;
    std::istringstream words(expected);
    for (std::string word; words >> word;) {
        const std::size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << word << "\" of " << expected;
        at = found + word.size();
    }
}

// Columns take their widths from what they hold: a timestamp, an amount or a voucher text that
// fits the page is shown whole on one line, a text too long for any width wraps within its row.
TEST(ReportPagesTest, ColumnsFitTheirContentAndLongTextsWrap)
{
    const std::string longText =
        "A12  2026-03-04  Inköp Bensin Preem Kungsgatan till servicebilen och släpvagnen för "
        "vårens uppdrag hos kunder i hela Västra Götaland – Preem AB  (bokförd 2026-03-05 09:52)";

    const struct
    {
        const char* name;
        std::vector<ReportTable::Column> columns;
        std::vector<std::string> cells;
        ReportTable::Style style;
        bool wraps;
        std::string unbroken;
    } cases[] = {
        {"audit log",
         {{"Tidpunkt", 1.6, false},
          {"Typ", 1.6, false},
          {"Händelse", 7, false},
          {"Version", 0.8, false}},
         {"2026-12-15 09:52",
          "Underlag tillagt",
          "Underlag kvitto-preem-2026-03-04.pdf tillagt",
          "1.2"},
         ReportTable::Style::normal,
         false,
         "2026-12-15 09:52"},
        {"journal voucher",
         {{"Verifikation / konto", 7, false},
          {"", 0.1, false},
          ReportTable::Column::amount("Debet"),
          ReportTable::Column::amount("Kredit")},
         {"A3  2025-03-10  Hyra verkstad mars – Fastighets AB  (bokförd 2025-03-11 13:00)",
          "",
          "",
          ""},
         ReportTable::Style::group,
         false,
         "(bokförd 2025-03-11 13:00)"},
        {"text too long for the page",
         {{"Verifikation / konto", 7, false},
          {"", 0.1, false},
          ReportTable::Column::amount("Debet"),
          ReportTable::Column::amount("Kredit")},
         {longText, "", "1 234 567,00", ""},
         ReportTable::Style::group,
         true,
         "1 234 567,00"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportDocument document = titled("Tabell");
        ReportTable table;
        table.columns = c.columns;
        table.rows = {{c.cells, c.style}, {{"kort", "", "1,00", ""}, ReportTable::Style::normal}};
        document.blocks = {table};

        const auto pages = ReportPDF::paginate(document);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].size(), 3u);
        const auto& wrapped = std::get<RowItem>(pages[0][1]);
        EXPECT_EQ(wrapped.lines > 1, c.wraps) << wrapped.lines;
        EXPECT_EQ(std::get<RowItem>(pages[0][2]).lines, 1);
        EXPECT_EQ(ReportPDF::height(wrapped),
                  (c.style == ReportTable::Style::normal ? 14 : 18)
                      + (wrapped.lines - 1) * ReportPDF::wrappedLineHeight);

        const auto pdf = testing::readPdf(ReportPDF::render(document));
        ASSERT_EQ(pdf.pages, 1);
        EXPECT_EQ(pdf.text.find("…"), std::string::npos);
        for (const auto& cell : c.cells)
            expectWhole(pdf.text, cell);
        // A timestamp fits on its line, whole.
        EXPECT_TRUE(contains(pdf.text, c.unbroken)) << c.unbroken;
    }
}

// Up to the largest amount the books hold, of either sign, in the columns of every ledger report:
// each amount prints whole on one line, every digit and its sign, with nothing cut or shortened.
TEST(ReportPagesTest, AmountsPrintWholeUpToTheLargestTheBooksHold)
{
    const std::vector<Money> sizes{Money(1),
                                   Money(123'456'789'01),
                                   Money(1'234'487'390'12),
                                   Money(98'765'432'109'876'54),
                                   Money(99'999'999'999'999'999)};
    const auto plain = [](std::string text) {
        for (std::size_t at; (at = text.find("\u00a0")) != std::string::npos;)
            text.replace(at, 2, " ");
        return text;
    };

    const struct
    {
        const char* name;
        std::vector<ReportTable::Column> columns;
        // The cells of a row holding `amount`, three times where the report shows three amounts.
        std::function<std::vector<std::string>(const std::string& amount)> cells;
    } reports[] = {
        {"Huvudbok",
         {{"Datum", 1.2, false},
          {"Ver.", 0.7, false},
          {"Text", 4, false},
          ReportTable::Column::amount("Debet"),
          ReportTable::Column::amount("Kredit"),
          ReportTable::Column::amount("Saldo")},
         [](const std::string& amount) {
             return std::vector<std::string>{
                 "2026-01-01", "A1", "Årets affär", amount, amount, amount};
         }},
        {"Saldobalans",
         {{"Konto", 0.8, false},
          {"Namn", 4, false},
          ReportTable::Column::amount("Ingående"),
          ReportTable::Column::amount("Förändring"),
          ReportTable::Column::amount("Utgående")},
         [](const std::string& amount) {
             return std::vector<std::string>{"1930", "Företagskonto", amount, amount, amount};
         }},
        {"Grundbok",
         {{"Verifikation / konto", 7, false},
          {"", 0.1, false},
          ReportTable::Column::amount("Debet"),
          ReportTable::Column::amount("Kredit")},
         [](const std::string& amount) {
             return std::vector<std::string>{"1930 Företagskonto", "", amount, amount};
         }},
    };

    for (const auto& report : reports) {
        SCOPED_TRACE(report.name);
        ReportDocument document = titled(report.name);
        ReportTable table;
        table.columns = report.columns;
        for (const Money size : sizes) {
            for (const Money amount : {size, -size})
                table.rows.push_back(
                    {report.cells(amount.formattedAmount()), ReportTable::Style::normal});
        }
        document.blocks = {table};
        const auto pdf = testing::loadPdf(ReportPDF::render(document));
        ASSERT_NE(pdf, nullptr);
        std::vector<std::string> lines;
        for (int page = 0; page < pdf->pages(); ++page) {
            std::istringstream text(plain(testing::pdfPageText(*pdf, page)));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
        }
        for (const Money size : sizes) {
            for (const Money amount : {size, -size}) {
                const std::string whole = plain(amount.formattedAmount());
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return contains(line, whole);
                })) << whole;
            }
        }
        for (const std::string& line : lines)
            EXPECT_FALSE(contains(line, "…")) << line;
    }
}

// An account's heading in the ledger stands alone on its line: it reads across the empty cells
// beside it instead of wrapping in the date column, which stays as narrow as its dates.
TEST(ReportPagesTest, AGroupHeadingRunsOverTheEmptyCellsBesideIt)
{
    const std::string heading = "3001 Försäljning inom Sverige, 25 % moms";
    const std::string text =
        "Försäljning av konsulttjänster enligt avtal med Måleri & Fönster i Malmö HB, fakturerade "
        "i efterskott för perioden oktober till och med december";
    ReportDocument document = titled("Huvudbok");
    ReportTable table;
    table.columns = {{"Datum", 1.6, false},
                     {"Ver.", 0.9, false},
                     {"Text", 5.0, false},
                     ReportTable::Column::amount("Debet"),
                     ReportTable::Column::amount("Kredit"),
                     ReportTable::Column::amount("Saldo")};
    table.rows = {{{heading, "", "", "", "", ""}, ReportTable::Style::group},
                  {{"2025-01-10", "A1", text, "", "1 234 567,00", "-1 234 567,00"},
                   ReportTable::Style::normal}};
    document.blocks = {table};

    const auto pages = ReportPDF::paginate(document);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 3u);
    EXPECT_EQ(std::get<RowItem>(pages[0][1]).lines, 1);
    EXPECT_GT(std::get<RowItem>(pages[0][2]).lines, 1);
    const auto pdf = testing::readPdf(ReportPDF::render(document));
    EXPECT_TRUE(contains(pdf.text, heading)) << pdf.text;
    EXPECT_TRUE(contains(pdf.text, "2025-01-10")) << pdf.text;
}

// Rows that wrap take their height from the page, so a table of them still breaks before the
// bottom and repeats its header, and the screen gives them the lines they need at its width.
TEST(ReportPagesTest, WrappedRowsKeepTheirPages)
{
    ReportDocument document = titled("Lång");
    ReportTable table;
    table.columns = {{"Text", 1, false}, ReportTable::Column::amount("Belopp")};
    for (int i = 0; i < 30; ++i)
        table.rows.push_back(
            {{"rad " + std::to_string(i) + " " + repeated("mycket lång text ", 20), "1,00"},
             ReportTable::Style::normal});
    document.blocks = {table};
    const auto pages = ReportPDF::paginate(document);
    ASSERT_GT(pages.size(), 2u);
    std::size_t rows = 0;
    for (const auto& page : pages) {
        EXPECT_LE(usedHeight(page), ReportPDF::contentHeight);
        ASSERT_TRUE(std::holds_alternative<ColumnsItem>(page.front()));
        for (const auto& item : page)
            if (const auto* r = std::get_if<RowItem>(&item)) {
                EXPECT_GT(r->lines, 1);
                ++rows;
            }
    }
    EXPECT_EQ(rows, 30u);
    const auto pdf = testing::readPdf(ReportPDF::render(document));
    EXPECT_EQ(pdf.pages, static_cast<int>(pages.size()));
    expectWhole(pdf.text, "rad 29 " + repeated("mycket lång text ", 20));

    ReportDocumentView view;
    view.setDocument(document);
    for (std::size_t i = 0; i < view.items().size(); ++i) {
        if (std::holds_alternative<RowItem>(view.items()[i])) {
            EXPECT_GT(view.itemFrame(i).height(), 1.3 * 14 + 10) << i;
        }
    }
}

// A general ledger's shape: each account a group heading, its lines and a closing subtotal, the
// year's total after the last.
ReportTable ledgerTable(const std::vector<std::pair<std::string, std::size_t>>& accounts)
{
    ReportTable result;
    result.columns = {{"Text", 1, false}, ReportTable::Column::amount("Saldo")};
    for (const auto& [name, lines] : accounts) {
        result.rows.push_back(row(name, ReportTable::Style::group));
        for (std::size_t i = 0; i < lines; ++i)
            result.rows.push_back(row(name.substr(0, 4) + " rad " + std::to_string(i)));
        result.rows.push_back(row("Utgående balans", ReportTable::Style::subtotal));
    }
    result.rows.push_back(row("Summa", ReportTable::Style::total));
    return result;
}

// The account a page's lines belong to is named at its top: a page an account runs on to
// repeats its heading, marked "(forts.)", under the column header. The screen shows each heading
// once.
TEST(ReportPagesTest, AGroupThatRunsOnNamesItselfOnEachPage)
{
    ReportDocument document = titled("Huvudbok");
    // 1930 runs over two pages onto a third, where 2440 follows whole; 3001's lines fill that
    // page, so its closing balance goes to a fourth page, with the total.
    document.blocks.push_back(ledgerTable(
        {{"1930 Företagskonto", 100}, {"2440 Leverantörsskulder", 3}, {"3001 Försäljning", 27}}));
    const auto pages = ReportPDF::paginate(document);
    ASSERT_EQ(pages.size(), 4u);
    std::vector<std::string> firstLines;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(usedHeight(pages[i]), ReportPDF::contentHeight);
        ASSERT_GE(pages[i].size(), 2u);
        const auto& second = std::get<RowItem>(pages[i][1]);
        firstLines.push_back(second.row.cells[0]);
        EXPECT_EQ(second.continued, second.row.cells[0].ends_with(" (forts.)"));
        // No page ends in a heading.
        const auto* last = std::get_if<RowItem>(&pages[i].back());
        ASSERT_NE(last, nullptr);
        EXPECT_NE(last->row.style, ReportTable::Style::group);
    }
    EXPECT_EQ(firstLines,
              (std::vector<std::string>{"1930 Företagskonto",
                                        "1930 Företagskonto (forts.)",
                                        "1930 Företagskonto (forts.)",
                                        "3001 Försäljning (forts.)"}));
    ASSERT_EQ(pages[3].size(), 4u);
    EXPECT_EQ(std::get<RowItem>(pages[3][2]).row.cells[0], "Utgående balans");
    EXPECT_EQ(std::get<RowItem>(pages[3][3]).row.cells[0], "Summa");
    // A continued heading repeats the text alone.
    EXPECT_EQ(std::get<RowItem>(pages[1][1]).row.cells[1], "");

    // Every line of the ledger is on paper once, and on screen the repeated headings are gone.
    std::size_t rows = 0;
    for (const auto& page : pages)
        for (const auto& item : page)
            if (const auto* r = std::get_if<RowItem>(&item); r && !r->continued)
                ++rows;
    EXPECT_EQ(rows, std::get<ReportTable>(document.blocks[0]).rows.size());
    for (const auto& item : ReportPDF::screenItems(document)) {
        if (const auto* r = std::get_if<RowItem>(&item)) {
            EXPECT_FALSE(r->continued);
        }
    }

    // Read back as a reader's program does: every page that continues an account names it.
    const auto pdf = testing::loadPdf(ReportPDF::render(document));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->pages(), static_cast<int>(pages.size()));
    for (int i = 0; i < pdf->pages(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(
            contains(testing::pdfPageText(*pdf, i), firstLines[static_cast<std::size_t>(i)]));
    }

    // A continuation page as an image in the build tree, for people to look at.
    std::unique_ptr<poppler::page> second(pdf->create_page(1));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing
                              | poppler::page_renderer::text_antialiasing);
    EXPECT_TRUE(renderer.render_page(second.get(), 110, 110)
                    .save(VARNOLT_SCREENSHOT_DIR "/report-page-continued.png", "png"));
}

} // namespace
} // namespace varnolt
