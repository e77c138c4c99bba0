/*
 * Checks how an attachment derives its file extension and stored name from the original filename,
 * and how it is written to and read from JSON. The stored name is the content hash plus the
 * normalised extension, so the original name contributes nothing else. All the attachments come
 * from one helper that leaves the voucher empty; the JSON test fills it in to cover both forms.
 */
#include "core/books/Attachment.h"

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::utc;

// Serves both as the content hash of the attachments and as the expected stem of their stored
// names.
const std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Each call draws a new id, so two attachments made here differ even for the same filename;
// comparisons must use one and the same object.
Attachment named(std::string filename)
{
    return Attachment{Uuid::random(),
                      hash,
                      std::move(filename),
                      "public.data",
                      42,
                      utc("2024-03-05 09:00:00.123"),
                      std::nullopt};
}

TEST(AttachmentTest, ExtensionAndStoredFilename)
{
    struct Case
    {
        const char* filename;
        const char* extension;
    };

    // Only what follows the last dot of the last path component counts, in lower case, also for
    // letters such as ÅÄÖ. A dot at the very start or end gives no extension, and neither does the
    // one in the directory "mapp.v2".
    const Case cases[] = {
        {"receipt.JPG", "jpg"},
        {"receipt.jpg", "jpg"},
        {"Faktura 12.PDF", "pdf"},
        {"archive.tar.gz", "gz"},
        {"scan..png", "png"},
        {"IMG_0042.HEIC", "heic"},
        {"Kvitto.pdf", "pdf"},
        {"kvitto", ""},
        {"README", ""},
        {"notes.", ""},
        {".profile", ""},
        {"", ""},
        {"mapp.v2/kvitto", ""},
        {"mapp/kvitto.Png", "png"},
        {"KVITTO.ÅÄÖ", "åäö"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const auto attachment = named(c.filename);
        EXPECT_EQ(attachment.fileExtension(), c.extension);
        // Without an extension the stored name is the bare hash, with no trailing dot.
        EXPECT_EQ(attachment.storedFilename(),
                  std::string(c.extension).empty() ? hash : hash + "." + c.extension);
    }
}

TEST(AttachmentTest, CodedFormLeavesOutAnAbsentVoucher)
{
    auto attachment = named("kvitto.pdf");
    const Json json = toJson(attachment);
    // The attachment has seven fields; the empty voucher is left out altogether and not written as
    // null.
    EXPECT_EQ(json.size(), 6u);
    EXPECT_FALSE(json.contains("voucherId"));
    EXPECT_EQ(json["sha256"], hash);
    EXPECT_EQ(json["byteSize"], 42);
    EXPECT_EQ(fromJson<Attachment>(json), attachment);

    attachment.voucherId = Uuid::random();
    EXPECT_EQ(fromJson<Attachment>(toJson(attachment)), attachment);

    // The erased key goes from a copy, as json is constant. A missing hash must fail to decode and
    // not yield an empty one.
    Json noHash = json;
    noHash.erase("sha256");
    EXPECT_THROW(fromJson<Attachment>(noHash), DecodingError);

    const AttachmentImport import{attachment, true};
    EXPECT_EQ(fromJson<AttachmentImport>(toJson(import)), import);
}

} // namespace
} // namespace varnolt
