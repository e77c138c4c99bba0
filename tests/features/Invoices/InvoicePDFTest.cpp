#include "features/Invoices/InvoicePDF.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "InvoiceTestSupport.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/InvoiceTotals.h"
#include "features/Invoices/ReminderSheet.h"

namespace varnolt {
namespace {

using namespace varnolt::testing;

std::vector<InvoiceLine> numberedLines(int count)
{
    std::vector<InvoiceLine> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(line("Rad " + std::to_string(i), 100));
    return lines;
}

InvoiceDetail detailOf(std::vector<InvoiceLine> lines, std::optional<std::int64_t> number = 7)
{
    InvoiceDetail detail;
    Company seller = exampleCompany();
    detail.invoice = Invoice::forCustomer(Uuid::random(),
                                          number,
                                          number ? InvoiceStatus::issued : InvoiceStatus::draft,
                                          std::nullopt,
                                          buyer(),
                                          seller,
                                          day("2025-03-01"),
                                          std::nullopt,
                                          day("2025-03-31"),
                                          "",
                                          "",
                                          "",
                                          false,
                                          Instant{},
                                          std::nullopt);
    detail.lines = std::move(lines);
    return detail;
}

// With VARNOLT_KEEP_PDF set, beside the screenshots for people to look at.
void keep(const QByteArray& pdf, const char* name)
{
    if (!qEnvironmentVariableIsSet("VARNOLT_KEEP_PDF"))
        return;
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(VARNOLT_SCREENSHOT_DIR)));
    QFile out(QStringLiteral(VARNOLT_SCREENSHOT_DIR "/") + QString::fromUtf8(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
}

QByteArray render(const InvoiceDetail& detail, std::optional<std::int64_t> credited = {})
{
    const InvoiceTotals totals = InvoiceTotals::compute(
        detail.lines, VatCatalog::starter(), detail.invoice.roundsToWholeKronor);
    return InvoicePDF::render(detail, totals, credited);
}

// At most 16 lines on the first page and 30 on each further one, and never more than stand on
// the page at its own size beside what it carries: the totals come after the last line, with at
// least one line on their page. Short lines keep the counts where the page holds them.
TEST(InvoicePDFTest, PagesHoldSixteenLinesThenThirtyAsFarAsTheyFit)
{
    struct Case
    {
        int lines;
        // The split where it follows from the counts alone.
        std::vector<std::size_t> sizes;
    };

    const Case cases[] = {{0, {0}}, {16, {16}}, {17, {16, 1}}, {46, {}}, {47, {}}, {100, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const InvoiceDetail detail = detailOf(numberedLines(c.lines));
        const InvoiceTotals totals =
            InvoiceTotals::compute(detail.lines, VatCatalog::starter(), false);
        std::vector<std::size_t> sizes;
        for (const auto& page : InvoicePDF::paginate(detail, totals, std::nullopt))
            sizes.push_back(page.size());
        if (!c.sizes.empty()) {
            EXPECT_EQ(sizes, c.sizes);
        }
        ASSERT_FALSE(sizes.empty());
        EXPECT_LE(sizes.front(), 16U);
        std::size_t all = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_LE(sizes[i], i == 0 ? 16U : 30U) << i;
            EXPECT_TRUE(i == 0 || sizes[i] > 0) << i;
            all += sizes[i];
        }
        EXPECT_EQ(all, static_cast<std::size_t>(c.lines));
        // A page between the first and the last is full.
        for (std::size_t i = 1; i + 1 < sizes.size(); ++i)
            EXPECT_GE(sizes[i], 20U) << i;
        const QByteArray pdf = render(detail);
        EXPECT_EQ(pageCount(pdf), static_cast<int>(sizes.size()));
    }
}

TEST(InvoicePDFTest, MultiPageDocumentSplitsBlocksBetweenFirstAndLastPage)
{
    const QByteArray pdf = render(detailOf(numberedLines(47)));
    ASSERT_EQ(pageCount(pdf), 3);
    const std::string first = pageText(pdf, 0);
    const std::string middle = pageText(pdf, 1);
    const std::string last = pageText(pdf, 2);
    EXPECT_NE(first.find("Sida 1 av 3"), std::string::npos);
    EXPECT_NE(last.find("Sida 3 av 3"), std::string::npos);
    EXPECT_NE(first.find("Kund AB"), std::string::npos);
    EXPECT_NE(first.find("Fakturadatum"), std::string::npos);
    EXPECT_EQ(middle.find("Fakturadatum"), std::string::npos);
    EXPECT_EQ(first.find("Att betala"), std::string::npos);
    EXPECT_NE(last.find("Att betala"), std::string::npos);
    EXPECT_NE(last.find("Betalning"), std::string::npos);
    EXPECT_NE(first.find("Rad 16"), std::string::npos);
    EXPECT_EQ(first.find("Rad 17"), std::string::npos);
    EXPECT_NE(middle.find("Rad 46"), std::string::npos);
    EXPECT_NE(last.find("Rad 47"), std::string::npos);
    for (const std::string& page : {first, middle, last}) {
        EXPECT_NE(page.find("FAKTURA"), std::string::npos);
        EXPECT_NE(page.find("Beskrivning"), std::string::npos);
        EXPECT_NE(page.find("Org.nr 556677-8899"), std::string::npos);
    }
}

TEST(InvoicePDFTest, OnePageInvoiceCarriesEveryBlock)
{
    InvoiceDetail detail = detailOf({line("Konsulttimme", 1000), line("Bok", 200, "MP3")});
    detail.invoice.yourReference = "Ref 9";
    const QByteArray pdf = render(detail);
    keep(pdf, "invoice.pdf");
    const std::string text = pageText(pdf, 0);
    for (const char* expected : {"FAKTURA",
                                 "Nr 7",
                                 "Kund AB",
                                 "Att: Eva Ek",
                                 "Storgatan 1",
                                 "211 22 Malmö",
                                 "Org.nr 556000-0167",
                                 "Fakturadatum",
                                 "2025-03-01",
                                 "Förfallodatum",
                                 "2025-03-31",
                                 "30 dagar netto",
                                 "Er referens",
                                 "Ref 9",
                                 "Konsulttimme",
                                 "1 000,00",
                                 "25 %",
                                 "Summa exkl. moms",
                                 "Moms 25 % på 1 000,00",
                                 "250,00 kr",
                                 "Moms 6 % på 200,00",
                                 "Att betala",
                                 "1 462,00 kr",
                                 "bankgiro 123-4567",
                                 "Ange fakturanummer 7 som referens.",
                                 "dröjsmålsränta",
                                 "Godkänd för F-skatt"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(text.find(expected), std::string::npos);
    }
    EXPECT_EQ(text.find("Vår referens"), std::string::npos);
    EXPECT_EQ(text.find("Sida"), std::string::npos);
}

// Numbers typed without their hyphen or space are printed in the form Swedes read them.
TEST(InvoicePDFTest, NumbersAndPostalCodesPrintInTheirSwedishForm)
{
    InvoiceSummary summary;
    summary.detail = detailOf({line("Tjänst", 100)});
    Invoice& invoice = summary.detail.invoice;
    invoice.seller.organizationNumber = "5566778899";
    invoice.seller.streetAddress = "Verkstadsgatan 2";
    invoice.seller.postalCode = "75320";
    invoice.seller.city = "Uppsala";
    invoice.buyer.organizationNumber = "556000 0167";
    invoice.buyer.postalCode = "21122";
    summary.totals = InvoiceTotals::compute(summary.detail.lines, VatCatalog::starter(), false);
    summary.balance = {summary.totals.total(), Money::zero, Money::zero};
    InvoiceReminder reminder;
    reminder.id = Uuid::random();
    reminder.invoiceId = summary.id();
    reminder.date = day("2025-04-20");
    reminder.newDueDate = day("2025-05-04");
    reminder.fee = Money::kronor(60);

    const std::string invoiceText = pageText(render(summary.detail), 0);
    const std::string creditText = pageText(render(summary.detail, 7), 0);
    const std::string reminderText = pageText(ReminderPage::render(reminder, summary), 0);
    for (const std::string* text : {&invoiceText, &creditText, &reminderText}) {
        EXPECT_NE(text->find("Org.nr 556677-8899"), std::string::npos) << *text;
        EXPECT_NE(text->find("753 20 Uppsala"), std::string::npos) << *text;
        EXPECT_NE(text->find("211 22 Malmö"), std::string::npos) << *text;
    }
    EXPECT_NE(invoiceText.find("Org.nr 556000-0167"), std::string::npos) << invoiceText;
}

TEST(InvoicePDFTest, DraftAndCreditNoteTextsDiffer)
{
    const std::string draft = pageText(render(detailOf({line("Tjänst", 100)}, std::nullopt)), 0);
    EXPECT_NE(draft.find("UTKAST"), std::string::npos);
    EXPECT_NE(draft.find("Ange fakturanummer – som referens."), std::string::npos);

    InvoiceDetail credit = detailOf({line("Tjänst", 100, "MP1", Quantity{-1000})}, 8);
    credit.invoice.creditsInvoiceId = Uuid::random();
    // A long seller name stays on one line beside the wider title.
    credit.invoice.seller.name = "Måleri & Fönsterputs i Övre Norrland Aktiebolag";
    const QByteArray pdf = render(credit, 7);
    keep(pdf, "credit-note.pdf");
    const std::string text = pageText(pdf, 0);
    // (The footer repeats the name: the header's stands before the title.)
    EXPECT_LT(text.find(credit.invoice.seller.name), text.find("KREDITFAKTURA")) << text;
    EXPECT_NE(text.find("KREDITFAKTURA"), std::string::npos);
    EXPECT_NE(text.find("Krediterar faktura"), std::string::npos);
    EXPECT_NE(text.find("Att återfå"), std::string::npos);
    EXPECT_NE(text.find(Money::kronor(-125).formatted()), std::string::npos);
    // The quantity is signed as the amounts beside it are.
    EXPECT_NE(text.find("\u22121 st"), std::string::npos) << text;
    for (const char* absent :
         {"Förfallodatum", "Betalningsvillkor", "Betalning\n", "dröjsmålsränta", "-1 st"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(text.find(absent), std::string::npos);
    }
}

// The footer's lines as read from the page, from the last line with an organisation number (the
// seller's, below the buyer's) down.
std::vector<std::vector<PdfRun>> footerLines(const QByteArray& pdf)
{
    const auto document = loadPdf(pdf);
    if (!document)
        return {};
    // Columns stand at least 12 points apart; the blanks within a line are far narrower.
    auto lines = pdfPageRuns(*document, 0, 10);
    auto first = lines.end();
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        for (const PdfRun& run : *line) {
            if (run.text.starts_with("Org.nr"))
                first = line;
        }
    }
    return {first, lines.end()};
}

// The footer's columns, left to right: the runs that begin where a column does, top to bottom,
// joined by a blank (none after a line broken at a hyphen).
std::vector<std::string> footerColumns(const std::vector<std::vector<PdfRun>>& lines)
{
    std::vector<std::pair<double, std::string>> columns;
    for (const auto& line : lines) {
        for (const PdfRun& run : line) {
            auto column = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
                return std::abs(c.first - run.left) < 1;
            });
            if (column == columns.end()) {
                columns.emplace_back(run.left, run.text);
                continue;
            }
            if (!column->second.ends_with("-"))
                column->second += " ";
            column->second += run.text;
        }
    }
    std::sort(columns.begin(), columns.end());
    std::vector<std::string> texts;
    for (auto& [left, text] : columns)
        texts.push_back(std::move(text));
    return texts;
}

// Beside a long seller name the footer's columns stay whole, each word in its own column, every
// label on the line of its number ("Momsreg.nr", "Bankgiro"), the name wrapping instead; a long
// e-mail address is never cut, the numbers' lines giving way before it.
TEST(InvoicePDFTest, FooterColumnsStayWholeBesideALongSellerName)
{
    const std::string name = "Måleri & Fönsterputs i Övre Norrland Aktiebolag";

    const struct
    {
        const char* name;
        bool credit;
        std::string email;
        // Texts that stand on one line of the footer.
        std::vector<std::string> oneLine;
    } cases[] = {
        {"credit note", true, "info@exempel.se", {}},
        {"invoice", false, "info@exempel.se", {}},
        {"long e-mail address",
         true,
         "fakturor.och.betalningar@malerifonsterputs-norrland.se",
         {"fakturor.och.betalningar@malerifonsterputs-norrland.se"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceDetail detail = detailOf({line("Tjänst", 100)}, 8);
        if (c.credit) {
            detail = detailOf({line("Tjänst", 100, "MP1", Quantity{-1000})}, 8);
            detail.invoice.creditsInvoiceId = Uuid::random();
        }
        detail.invoice.seller.name = name;
        detail.invoice.seller.email = c.email;
        const QByteArray pdf =
            render(detail, c.credit ? std::optional<std::int64_t>(7) : std::nullopt);
        keep(pdf, (std::string(c.name) + " footer.pdf").c_str());
        const std::vector<std::string> columns{
            name + " Storgatan 1 222 22 Lund",
            "Org.nr 556677-8899 Styrelsens säte: Lund Momsreg.nr SE556677889901 Godkänd för "
            "F-skatt",
            c.email + " 046-12 34 56",
            "Bankgiro 123-4567"};
        const auto lines = footerLines(pdf);
        EXPECT_EQ(footerColumns(lines), columns) << pageText(pdf, 0);
        std::vector<std::string> runs;
        for (const auto& line : lines) {
            for (const PdfRun& run : line)
                runs.push_back(run.text);
        }
        std::vector<std::string> oneLine = c.oneLine;
        if (oneLine.empty())
            oneLine = {"Org.nr 556677-8899",
                       "Momsreg.nr SE556677889901",
                       "Godkänd för F-skatt",
                       "Bankgiro 123-4567",
                       c.email};
        for (const std::string& text : oneLine) {
            SCOPED_TRACE(text);
            EXPECT_NE(std::find(runs.begin(), runs.end(), text), runs.end()) << pageText(pdf, 0);
        }
    }
}

// An amount as the page's text reads it: plain blanks where the amount groups its digits.
std::string printed(const Money& amount, bool unit = true)
{
    QString shown = QString::fromStdString(unit ? amount.formatted() : amount.formattedAmount());
    shown.replace(QChar(0xA0), QLatin1Char(' '));
    return shown.toStdString();
}

// The page's lines, each its runs joined by a blank.
std::vector<std::string> pageLines(const QByteArray& pdf)
{
    std::vector<std::string> lines;
    const auto document = loadPdf(pdf);
    if (!document)
        return lines;
    for (const auto& runs : pdfPageRuns(*document, 0, 10)) {
        std::string line;
        for (const PdfRun& run : runs)
            line += (line.empty() ? "" : " ") + run.text;
        lines.push_back(line);
    }
    return lines;
}

bool onOneLine(const std::vector<std::string>& lines, const std::vector<std::string>& parts)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return line.find(part) != std::string::npos;
        });
    });
}

// Up to the largest amount the books hold (999 999 999 999 999,99 kr) and beside the longest
// names, every figure prints whole: each total on the line of its label with "kr", the line's price
// and amount whole, the payment sentence's amount with its unit, and the footer's numbers beside
// their labels.
TEST(InvoicePDFTest, FiguresStayWholeAtTheLargestAmounts)
{
    const std::string seller = "Norrskenets Snickeri & Fönsterputs i Luleå AB";

    // The totals of the largest invoice the books hold: a base whose VAT brings the total to the
    // largest amount. A line's own amount is worked out in 64 bits from its quantity in
    // thousandths, so the line itself stays below that product's bound.
    const Money largestBase(79'999'999'999'999'999);

    const struct
    {
        const char* name;
        Money price;
        bool credit;
        std::optional<Money> base = std::nullopt;
    } cases[] = {
        {"a million", Money(123'456'720), false},
        {"the largest invoice", Money(79'999'999'999), false},
        {"the largest credit note", Money(79'999'999'999), true},
        {"the largest the books hold", Money(9'000'000'000'000'000), false, largestBase},
        {"the largest credit note the books hold",
         Money(9'000'000'000'000'000),
         true,
         -largestBase},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceLine sold =
            line("Takbyte enligt avtal", 0, "MP1", c.credit ? Quantity{-1000} : Quantity::one);
        sold.unitPrice = c.price;
        InvoiceDetail detail = detailOf({sold}, 8);
        if (c.credit)
            detail.invoice.creditsInvoiceId = Uuid::random();
        detail.invoice.seller.name = seller;
        detail.invoice.buyer.name = "Bostadsrättsföreningen Övre Norrskenet i Luleå";
        InvoiceTotals totals;
        if (c.base) {
            totals.groups = {{VatCatalog::starter().front(), *c.base, c.base->multiplied(1, 4)}};
        } else {
            totals = InvoiceTotals::compute(detail.lines, VatCatalog::starter(), false);
        }
        const QByteArray pdf = InvoicePDF::render(
            detail, totals, c.credit ? std::optional<std::int64_t>(7) : std::nullopt);
        keep(pdf, (std::string(c.name) + ".pdf").c_str());
        const std::vector<std::string> lines = pageLines(pdf);
        const std::string text = pageText(pdf, 0);
        SCOPED_TRACE(text);
        EXPECT_TRUE(onOneLine(lines, {"Summa exkl. moms", printed(totals.net())}));
        if (c.base) {
            // Past 70 % of the row the label wraps beside its amount; its base stays whole.
            EXPECT_TRUE(onOneLine(lines, {"Moms 25 % på", printed(totals.groups[0].vat)}));
            EXPECT_TRUE(onOneLine(lines, {printed(totals.groups[0].base, false)}));
        } else {
            EXPECT_TRUE(onOneLine(lines,
                                  {"Moms 25 % på " + printed(totals.groups[0].base, false),
                                   printed(totals.groups[0].vat)}));
        }
        EXPECT_TRUE(
            onOneLine(lines, {c.credit ? "Att återfå" : "Att betala", printed(totals.total())}));
        EXPECT_TRUE(
            onOneLine(lines,
                      {"Takbyte enligt avtal",
                       printed(c.price, false) + " 25 % " + printed(sold.amount(), false)}));
        if (!c.credit) {
            EXPECT_TRUE(onOneLine(lines, {"Betala " + printed(totals.total()) + " senast"}));
        }
        for (const char* number :
             {"Org.nr 556677-8899", "Momsreg.nr SE556677889901", "Bankgiro 123-4567"})
            EXPECT_TRUE(onOneLine(lines, {number})) << number;
        if (c.credit) {
            // Beside the credit note's title the name keeps to its line.
            EXPECT_LT(text.find(seller), text.find("KREDITFAKTURA"));
        }
    }
}

TEST(InvoicePDFTest, PaymentDestinationFollowsTheSellersAccounts)
{
    struct Case
    {
        const char* bankgiro;
        const char* plusgiro;
        const char* iban;
        const char* bic;
        const char* expected;
    };

    const Case cases[] = {
        {"123-4567", "1234-5", "", "", "till bankgiro 123-4567."},
        {"", "1234-5", "", "", "till plusgiro 1234-5."},
        {"", "", "SE45 5000", "ESSESESS", "till IBAN SE45 5000, BIC ESSESESS."},
        {"", "", "SE45 5000", "", "till IBAN SE45 5000."},
        // Issued before an account was required: no account is claimed.
        {"", "", "", "", "senast 2025-03-31."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        InvoiceDetail detail = detailOf({line("Tjänst", 100)});
        detail.invoice.seller.bankgiro = c.bankgiro;
        detail.invoice.seller.plusgiro = c.plusgiro;
        detail.invoice.seller.iban = c.iban;
        detail.invoice.seller.bic = c.bic;
        std::string text = pageText(render(detail), 0);
        // poppler may break the sentence over two lines.
        std::replace(text.begin(), text.end(), '\n', ' ');
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

// A description of about `characters` characters: "Rad <n>", words, and "slut<n>" last.
std::string description(int n, std::size_t characters)
{
    std::string text = "Rad " + std::to_string(n);
    for (int word = 1; text.size() + 12 < characters; ++word)
        text += " takarbete" + std::to_string(word % 10);
    return text + " slut" + std::to_string(n);
}

// How tall the words of each page print, from their boxes: the lines' own size where a page is
// not scaled down.
struct PrintedPage
{
    std::string text;
    // The median height of the words of the line table.
    double wordHeight = 0;
    // The bottom of the lowest word of the lines, from the page's top, and the page's height.
    double linesBottom = 0;
    double height = 0;
};

std::vector<PrintedPage> printedPages(const QByteArray& pdf)
{
    const auto document = loadPdf(pdf);
    std::vector<PrintedPage> result;
    for (int i = 0; document && i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        PrintedPage printed;
        printed.text = pdfPageText(*document, i);
        printed.height = page->page_rect().height();
        std::vector<double> heights;
        for (const poppler::text_box& box : page->text_list()) {
            const auto utf8 = box.text().to_utf8();
            const std::string word(utf8.begin(), utf8.end());
            if (!word.starts_with("takarbete") && !word.starts_with("slut"))
                continue;
            heights.push_back(box.bbox().height());
            printed.linesBottom = std::max(printed.linesBottom, box.bbox().bottom());
        }
        if (!heights.empty()) {
            std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
            printed.wordHeight = heights[heights.size() / 2];
        }
        result.push_back(std::move(printed));
    }
    return result;
}

// Lines whose descriptions wrap go on to the next page at their own size: every line whole on one
// page, in order, the totals after the last. A line that does not stand on a page alone is scaled
// only as far as its re-wrapped text needs, and fills its page.
TEST(InvoicePDFTest, WrappedLinesGoOnToTheNextPageAtTheirOwnSize)
{
    const double ownSize = [] {
        const auto pages = printedPages(render(detailOf({line(description(1, 40), 100)})));
        return pages.empty() ? 0.0 : pages.front().wordHeight;
    }();
    ASSERT_GT(ownSize, 5);

    const struct
    {
        int lines;
        std::size_t characters;
        // The smallest share of the lines' own size a page may print them at.
        double size;
    } cases[] = {{16, 168, 0.99}, {16, 420, 0.99}, {40, 420, 0.99}, {3, 4000, 0.6}};

    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines of " + std::to_string(c.characters));
        std::vector<InvoiceLine> lines;
        for (int n = 1; n <= c.lines; ++n)
            lines.push_back(line(description(n, c.characters), 100));
        const QByteArray pdf = render(detailOf(lines));
        keep(pdf,
             ("lines-" + std::to_string(c.lines) + "x" + std::to_string(c.characters) + ".pdf")
                 .c_str());
        const std::vector<PrintedPage> pages = printedPages(pdf);
        ASSERT_GT(pages.size(), 1u);
        int next = 1;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            const PrintedPage& page = pages[i];
            EXPECT_GE(page.wordHeight, ownSize * c.size);
            EXPECT_NE(page.text.find("Sida " + std::to_string(i + 1) + " av "
                                     + std::to_string(pages.size())),
                      std::string::npos);
            // Each line starts and ends on the same page, the next after the last.
            const std::size_t before = static_cast<std::size_t>(next);
            while (page.text.find("Rad " + std::to_string(next) + " ") != std::string::npos) {
                EXPECT_NE(page.text.find("slut" + std::to_string(next)), std::string::npos) << next;
                ++next;
            }
            EXPECT_GT(static_cast<std::size_t>(next), before) << "a page without lines";
            EXPECT_EQ(page.text.find("Att betala") != std::string::npos, i + 1 == pages.size());
            // A scaled page is filled: no more than a quarter of it left blank below its lines.
            if (page.wordHeight < ownSize * 0.99) {
                EXPECT_GT(page.linesBottom, page.height * 0.6);
            }
        }
        EXPECT_EQ(next, c.lines + 1);
    }
}

// A reminder of a long-named seller over amounts in the millions: the name stays on one line
// before the title and every row of the amounts on one line beside its amount.
TEST(InvoicePDFTest, AReminderPrintsEachRowOnOneLine)
{
    InvoiceSummary summary;
    summary.detail = detailOf({line("Tjänst", 9'876'543)});
    summary.detail.invoice.seller.name = "Måleri & Fönsterputs i Övre Norrland Aktiebolag";
    summary.totals = InvoiceTotals::compute(summary.detail.lines, VatCatalog::starter(), false);
    summary.balance = {summary.totals.total(), Money::zero, Money::kronor(1'000)};
    InvoiceReminder reminder;
    reminder.id = Uuid::random();
    reminder.invoiceId = summary.id();
    reminder.date = day("2025-12-20");
    reminder.newDueDate = day("2026-01-03");
    reminder.interestRate = VatRate{1'050};
    reminder.interest = Money(123'456'789);
    reminder.fee = Money::kronor(60);
    const QByteArray pdf = ReminderPage::render(reminder, summary);
    keep(pdf, "reminder.pdf");
    ASSERT_EQ(pageCount(pdf), 1);
    const std::string text = pageText(pdf, 0);
    const std::string seller = summary.detail.invoice.seller.name;
    EXPECT_LT(text.find(seller), text.find("PÅMINNELSE")) << text;
    const Money unpaid = summary.balance.remaining();
    const std::pair<std::string, Money> rows[] = {
        {"Obetalt belopp, faktura 7", unpaid},
        {"Dröjsmålsränta 10,5 % från 2025-03-31 till 2025-12-20", reminder.interest},
        {"Påminnelseavgift", reminder.fee},
        {"Att betala", unpaid + reminder.interest + reminder.fee},
    };
    for (const auto& [label, amount] : rows) {
        SCOPED_TRACE(label);
        EXPECT_NE(text.find(label), std::string::npos) << text;
        // The page's text has plain blanks where the amount groups its digits.
        QString shown = QString::fromStdString(amount.formatted());
        shown.replace(QChar(0xA0), QLatin1Char(' '));
        EXPECT_NE(text.find(shown.toStdString()), std::string::npos) << text;
    }
}

} // namespace
} // namespace varnolt
