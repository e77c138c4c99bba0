#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "core/foundation/Text.h"
#include "database/AttachmentStore.h"
#include "mcp/tools/Documents.h"
#include <sys/stat.h>
#include <vips/vips8>

namespace varnolt {
namespace {

using testing::day;
using testing::ToolAnswer;
using testing::relayed;
using testing::writeFile;

namespace fs = std::filesystem;

using AttachmentToolsTest = testing::ToolFixture;

const std::string cannotShow = "Filtypen kan inte visas här.";

// A one-page A4 PDF showing these lines in Helvetica; no text at all when `lines` is empty (then
// the page holds a filled square, as a scan would hold a picture).
std::string pdfWithLines(const std::vector<std::string>& lines)
{
    std::string stream;
    if (lines.empty()) {
        stream = "0 0 1 rg 100 100 300 300 re f\n";
    } else {
        // Small enough for hundreds of lines on the page.
        stream = "BT /F1 1 Tf 1.3 TL 20 835 Td\n";
        for (const std::string& line : lines)
            stream += "(" + line + ") Tj T*\n";
        stream += "ET\n";
    }
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1)
           + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A PNG of this size, transparent but for an opaque red square in the top left corner.
std::string png(int width, int height)
{
    static const bool started = VIPS_INIT("varnolt-tests") == 0;
    EXPECT_TRUE(started);
    vips::VImage image =
        vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4)).copy_memory();
    image.draw_rect({255, 0, 0, 255}, 0, 0, std::min(width, 10), std::min(height, 10),
                    vips::VImage::option()->set("fill", true));
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(".png", &buffer, &size);
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

struct Decoded
{
    int width = 0;
    int height = 0;
    // The pixel at the bottom right corner.
    std::vector<double> corner;
};

// The JPEG of an image item, decoded.
Decoded decodedImage(const JSONValue& item)
{
    EXPECT_EQ(*item["type"], JSONValue("image"));
    EXPECT_EQ(*item["mimeType"], JSONValue("image/jpeg"));
    std::optional<std::string> jpeg = detail::decodedBase64(*item["data"]->string());
    EXPECT_TRUE(jpeg && jpeg->starts_with("\xFF\xD8"));
    vips::VImage image = vips::VImage::new_from_buffer(jpeg->data(), jpeg->size(), "");
    return Decoded{
        image.width(), image.height(), image.getpoint(image.width() - 1, image.height() - 1)};
}

JSONValue textItem(std::string text)
{
    return JSONValue::Object{{"type", "text"}, {"text", std::move(text)}};
}

TEST_F(AttachmentToolsTest, ReadAttachmentShowsPicturesScaledOnWhite)
{
    struct Case
    {
        const char* name;
        int width, height;
        int expectedWidth, expectedHeight;
    };

    const Case cases[] = {
        {"a large photo is scaled down", 4000, 3000, 1400, 1050},
        {"a portrait one by its height", 1000, 3000, 466, 1400},
        {"a small one keeps its size", 800, 600, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attachment picture =
            importDocument(png(c.width, c.height), "bild-" + std::to_string(c.width) + ".png");
        ToolAnswer answer =
            call("read_attachment", JSONValue::Object{{"attachment_id", picture.id.text()}});
        ASSERT_FALSE(answer.isError) << answer.text();
        ASSERT_EQ(answer.content.size(), 2u);
        EXPECT_EQ(answer.content[0],
                  textItem("bild-" + std::to_string(c.width) + ".png, importerad 2025-03-15"));
        Decoded decoded = decodedImage(answer.content[1]);
        EXPECT_EQ(decoded.width, c.expectedWidth);
        EXPECT_EQ(decoded.height, c.expectedHeight);
        // Transparent parts come out white.
        for (double channel : decoded.corner)
            EXPECT_GT(channel, 245);
    }
}

TEST_F(AttachmentToolsTest, ReadAttachmentGivesAPdfsTextAndFirstPage)
{
    Attachment receipt =
        importDocument(pdfWithLines({"Kvitto 4711", "Summa 250,00 kr"}), "kvitto.pdf");
    ToolAnswer answer =
        call("read_attachment",
             JSONValue::Object{{"attachment_id", text::lowercased(receipt.id.text())}});
    ASSERT_EQ(answer.content.size(), 3u) << answer.text();
    EXPECT_EQ(answer.content[0], textItem("kvitto.pdf, importerad 2025-03-15"));
    std::string text = *answer.content[1]["text"]->string();
    EXPECT_EQ(text, text::trimmedWhiteSpaceAndNewlines(text));
    EXPECT_NE(text.find("Kvitto 4711"), std::string::npos);
    EXPECT_NE(text.find("Summa 250,00 kr"), std::string::npos);
    Decoded page = decodedImage(answer.content[2]);
    EXPECT_EQ(page.height, 1400);
    EXPECT_EQ(page.width, 989); // A4 fitted into 1400 points

    // A scan without a text layer: no empty text item.
    Attachment scan = importDocument(pdfWithLines({}), "skannat.pdf");
    answer = call("read_attachment", JSONValue::Object{{"attachment_id", scan.id.text()}});
    ASSERT_EQ(answer.content.size(), 2u);
    EXPECT_EQ(*answer.content[1]["type"], JSONValue("image"));

    // A long text is cut to its first 20000 characters.
    std::vector<std::string> lines(600, std::string(50, 'x'));
    lines.front() = "Början";
    Attachment longOne = importDocument(pdfWithLines(lines), "lång.pdf");
    answer = call("read_attachment", JSONValue::Object{{"attachment_id", longOne.id.text()}});
    ASSERT_EQ(answer.content.size(), 3u);
    std::string cut = *answer.content[1]["text"]->string();
    EXPECT_EQ(text::graphemeCount(cut), 20000u);
    EXPECT_TRUE(cut.starts_with("B"));
}

TEST_F(AttachmentToolsTest, ReadAttachmentSaysWhatItCannotShow)
{
    Attachment textFile = importDocument("hej", "anteckning.txt");
    Attachment brokenPdf = importDocument("%PDF-1.4 trasig", "trasig.pdf");
    Attachment brokenPicture = importDocument("inte en bild", "bild.png");
    // A blank stored type gives way to the extension.
    std::string pdf = pdfWithLines({"Faktura 12"});
    Attachment untyped =
        database
            .importAttachment(
                std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()),
                "faktura.pdf",
                UniformType{"", std::nullopt})
            .attachment;
    ToolAnswer read =
        call("read_attachment", JSONValue::Object{{"attachment_id", untyped.id.text()}});
    ASSERT_EQ(read.content.size(), 3u);
    EXPECT_EQ(*read.content[1]["text"], JSONValue("Faktura 12"));

    for (const Attachment& attachment : {textFile, brokenPdf, brokenPicture}) {
        SCOPED_TRACE(attachment.originalFilename);
        ToolAnswer answer =
            call("read_attachment", JSONValue::Object{{"attachment_id", attachment.id.text()}});
        ASSERT_EQ(answer.content.size(), 2u);
        EXPECT_EQ(answer.content[1], textItem(cannotShow));
    }

    for (const JSONValue& id :
         {JSONValue(5), JSONValue("kvitto"), JSONValue(Uuid::random().text())}) {
        SCOPED_TRACE(id.encoded());
        EXPECT_EQ(refusal("read_attachment", JSONValue::Object{{"attachment_id", id}}),
                  "Hittade inget underlag med det id:t.");
    }
}

TEST_F(AttachmentToolsTest, AddAttachmentFromBase64StoresEachContentOnce)
{
    std::size_t auditBefore = auditSummaries().size();
    JSONValue first =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "aGVq\r\nZGVq"}, {"filename", "kvitto.pdf"}});
    ASSERT_TRUE(first["id"] != nullptr);
    EXPECT_EQ(*first["filename"], JSONValue("kvitto.pdf"));
    EXPECT_EQ(*first["already_imported"], JSONValue(false));
    std::optional<Attachment> stored = database.attachment(*Uuid::parse(*first["id"]->string()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(testing::readFile(database.fileURL(*stored)), "hejdej");
    EXPECT_EQ(stored->contentType, "com.adobe.pdf");

    // The same bytes under another name: the first document.
    JSONValue again =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "aGVqZGVq"}, {"filename", "annat.png"}});
    EXPECT_EQ(again,
              (JSONValue::Object{
                  {"id", *first["id"]}, {"filename", "kvitto.pdf"}, {"already_imported", true}}));

    JSONValue unnamed = answer("add_attachment", JSONValue::Object{{"content_base64", "YWJj"}});
    EXPECT_EQ(*unnamed["filename"], JSONValue("underlag"));
    EXPECT_EQ(database.attachment(*Uuid::parse(*unnamed["id"]->string()))->contentType,
              "public.data");

    std::vector<std::string> audit = auditSummaries();
    ASSERT_EQ(audit.size(), auditBefore + 3);
    EXPECT_EQ(audit[auditBefore], "AI-assistent på datorn: la till underlaget kvitto.pdf");
    EXPECT_EQ(audit[auditBefore + 1], "AI-assistent på datorn: la till underlaget kvitto.pdf");

    for (const JSONValue& arguments : {JSONValue(JSONValue::Object{}),
                                       JSONValue(JSONValue::Object{{"content_base64", "abcde"}}),
                                       JSONValue(JSONValue::Object{{"content_base64", 5}}),
                                       JSONValue(JSONValue::Object{{"path", 5}})}) {
        SCOPED_TRACE(arguments.encoded());
        EXPECT_EQ(refusal("add_attachment", arguments),
                  "Ange content_base64 (med filename) eller path.");
    }
}

TEST_F(AttachmentToolsTest, AddAttachmentLinksOnlyToDrafts)
{
    VoucherDetail draftVoucher =
        draft(day("2025-03-01"), {{6110, Money::kronor(1)}, {1930, Money::kronor(-1)}});
    database.saveDraft(draftVoucher);
    Voucher posted = database.post(
        draft(day("2025-03-02"), {{6110, Money::kronor(2)}, {1930, Money::kronor(-2)}}));

    JSONValue linked =
        answer("add_attachment",
               JSONValue::Object{{"content_base64", "MQ=="},
                                 {"filename", "ett.pdf"},
                                 {"voucher_id", text::lowercased(draftVoucher.id().text())}});
    EXPECT_EQ(database.observeVoucher(draftVoucher.id()).current()->attachments.size(), 1u);
    EXPECT_EQ(answer("list_inbox"), JSONValue::Array{});

    // A voucher_id that is no UUID links nothing.
    answer("add_attachment",
           JSONValue::Object{
               {"content_base64", "Mg=="}, {"filename", "två.pdf"}, {"voucher_id", "A1"}});
    EXPECT_EQ(answer("list_inbox").array()->size(), 1u);

    std::size_t auditBefore = auditSummaries().size();
    const std::string onlyDrafts =
        "Underlag kan bara kopplas till ett utkast här. Bokförda verifikationer kompletteras i "
        "Varnolt.";
    for (const std::string& target : {posted.id.text(), Uuid::random().text()}) {
        EXPECT_EQ(refusal("add_attachment",
                          JSONValue::Object{{"content_base64", "Mw=="},
                                            {"filename", "tre.pdf"},
                                            {"voucher_id", target}}),
                  onlyDrafts);
    }
    // The file stays in the inbox, without an audit row.
    EXPECT_EQ(answer("list_inbox").array()->size(), 2u);
    EXPECT_EQ(auditSummaries().size(), auditBefore);
    JSONValue later = answer("add_attachment", JSONValue::Object{{"content_base64", "Mw=="}});
    EXPECT_EQ(*later["already_imported"], JSONValue(true));
    (void)linked;
}

TEST_F(AttachmentToolsTest, AddAttachmentFromAPathTakesOnlyRegularPdfsAndPictures)
{
    fs::path folder = dir / "filer";
    fs::create_directories(folder / "mapp.pdf");
    writeFile(folder / "kvitto.pdf", "pdf-bytes");
    writeFile(folder / "lista.txt", "text");
    ::mkfifo((folder / "rör.pdf").c_str(), 0600);
    fs::create_symlink("/dev/zero", folder / "enhet.png");
    fs::path big = folder / "stor.png";
    {
        std::ofstream out(big);
    }
    fs::resize_file(big, 100 * 1024 * 1024 + 1);

    JSONValue added =
        answer("add_attachment", JSONValue::Object{{"path", (folder / "kvitto.pdf").string()}});
    EXPECT_EQ(*added["filename"], JSONValue("kvitto.pdf"));
    EXPECT_EQ(testing::readFile(
                  database.fileURL(*database.attachment(*Uuid::parse(*added["id"]->string())))),
              "pdf-bytes");

    struct Case
    {
        const char* name;
        std::string path;
        std::string message;
    };

    std::string missing = (folder / "saknas.pdf").string();
    const Case cases[] = {
        {"missing", missing, "Kan inte läsa filen " + missing + "."},
        {"not a PDF or picture",
         (folder / "lista.txt").string(),
         "Bara PDF-filer och bilder kan läggas till från datorn."},
        {"a folder",
         (folder / "mapp.pdf").string(),
         (folder / "mapp.pdf").string() + " är ingen vanlig fil."},
        {"a pipe",
         (folder / "rör.pdf").string(),
         (folder / "rör.pdf").string() + " är ingen vanlig fil."},
        {"a device",
         (folder / "enhet.png").string(),
         (folder / "enhet.png").string() + " är ingen vanlig fil."},
        {"too large", big.string(), "Filen är större än 100 MB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("add_attachment", JSONValue::Object{{"path", c.path}}), c.message);
    }

    // Relayed callers never reach files on this computer, not even with Base64 beside.
    EXPECT_EQ(refusal("add_attachment",
                      JSONValue::Object{{"path", (folder / "kvitto.pdf").string()},
                                        {"content_base64", "MQ=="}},
                      relayed({companyId})),
              "Filer på datorn kan inte läsas härifrån.");
}

} // namespace
} // namespace varnolt
