/*
 * Checks that files and pasted content become stored attachments, and that the Swedish summaries
 * and error texts tell what happened to them. The fixture joins a company, a folder for source
 * files and one importer on the company's database, so within a test a later import meets what
 * earlier ones stored. Whether a document is already there depends on its bytes, not its file
 * name. The tests without the fixture cover the helpers for dialog filters, pasted names and byte
 * counts.
 */
#include "ui/AttachmentImporter.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

class AttachmentImporterTest : public ::testing::Test
{
protected:
    testing::CompanyFixture company;
    testing::TempDir files;
    // Members are built in the order they are declared, so company must stay above importer, whose
    // initialiser reads company.database.
    AttachmentImporter importer{company.database};

    // The bytes matter as much as the name: two files written with the same bytes count as one
    // document when imported.
    fs::path file(const char* name, std::string_view bytes)
    {
        testing::writeFile(files / name, bytes);
        return files / name;
    }

    // Counts the entries directly inside the folder by walking from its first entry to the
    // default-constructed end iterator. The iterator throws if the folder does not exist.
    std::size_t storedDocuments() const
    {
        const auto folder = company.companyFolder() / "Underlag";
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(AttachmentImporterTest, FilesAndTheirSummary)
{
    // Imported before the cases run, so they find it as a document that is already stored.
    const auto stored = file("stored.pdf", "%PDF-stored");
    importer.importFiles({stored});
    const auto a = file("a.pdf", "%PDF-a");
    const auto b = file("b.png", "png-b");

    struct Case
    {
        const char* name;
        std::vector<fs::path> files;
        const char* summary;
        std::size_t attachments;
    } cases[] = {
        {"none", {}, "", 0},
        {"stored alone", {stored}, "1 fanns redan (stored.pdf)", 1},
        {"two new and one stored",
         {a, stored, b},
         "2 underlag importerade, 1 fanns redan (stored.pdf)",
         3},
    };

    // The cases share one database, so a file counted as new must not occur in an earlier case: a
    // and b come in only with the last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = importer.importFiles(c.files);
        EXPECT_EQ(result.summary, c.summary);
        ASSERT_EQ(result.attachments.size(), c.attachments);
        // Attachments come back in the order the files were given, with those already stored in
        // their places: a.pdf, stored.pdf, b.png for the last case.
        for (std::size_t i = 0; i < c.attachments; ++i)
            EXPECT_EQ(result.attachments[i].originalFilename, c.files[i].filename().string());
    }

    // The same path twice in one call: the first pass stores it, the second finds it, and both
    // results are the same attachment.
    const auto twice = file("twice.jpg", "jpeg-twice");
    const auto result = importer.importFiles({twice, twice});
    EXPECT_EQ(result.summary, "1 underlag importerat, 1 fanns redan (twice.jpg)");
    ASSERT_EQ(result.attachments.size(), 2u);
    EXPECT_EQ(result.attachments[0], result.attachments[1]);
}

TEST_F(AttachmentImporterTest, AFailingFileEndsTheImportAndKeepsWhatCameBefore)
{
    const auto first = file("first.pdf", "%PDF-1");
    const auto third = file("third.pdf", "%PDF-3");
    // A stored copy of an earlier file is named by the name the user chose, not the stored one.
    const auto copy = file("kopia.pdf", "%PDF-1");
    // Stays empty if nothing is thrown, so the comparison below fails in that case too.
    std::string message;
    try {
        (void)importer.importFiles({first, copy, files / "missing.pdf", third});
    } catch (const AttachmentImportError& error) {
        message = error.what();
    }
    // The file is named with its reason, and what became of the others.
    // The reason in Swedish alone: the system's words go to the log.
    EXPECT_EQ(message,
              "missing.pdf kunde inte importeras. Filen eller mappen finns inte. 1 underlag "
              "importerat, 1 fanns redan (kopia.pdf). 1 fil efter den importerades inte.");
    // first and copy have the same bytes and share one document; third comes after the missing
    // file and was not reached.
    EXPECT_EQ(storedDocuments(), 1u);
    // The document stored before the failure is still known to the database, so it was not rolled
    // back with the error.
    EXPECT_EQ(importer.importFiles({first}).summary, "1 fanns redan (first.pdf)");

    // A descriptor's path is named whole: its last part alone ("13") names nothing.
    bool sawDescriptor = false;
    // Only the paths under /proc/ are tried here; the other ways to reach the company's files are
    // passed over.
    for (const auto& [name, path] :
         testing::pathsToCompanyFiles(company.databaseFile(), files / "länkar")) {
        if (!path.string().starts_with("/proc/"))
            continue;
        SCOPED_TRACE(name);
        sawDescriptor = true;
        try {
            (void)importer.importFiles({path});
            ADD_FAILURE() << "imported";
        } catch (const AttachmentImportError& error) {
            EXPECT_EQ(std::string(error.what()),
                      path.string()
                          + " kunde inte importeras. Filen hör till Varnolts egna företagsfiler "
                            "och kan inte läggas till.");
        }
    }
    // Without this the test would pass when the loop met no descriptor path at all.
    EXPECT_TRUE(sawDescriptor);
}

TEST(AttachmentImporterNames, TheDialogOpensOnPdfsAndPicturesTogether)
{
    const QStringList filters = attachmentNameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("PDF och bilder (*.pdf *.png *.jpg")));
    // Every picture type the store names is in the first filter.
    for (const char* extension :
         {"pdf", "png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp"}) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(UniformType::forFilenameExtension(extension));
        EXPECT_TRUE(filters.front().contains(QStringLiteral("*.") + QLatin1String(extension)));
    }
    EXPECT_EQ(filters.back(), QStringLiteral("Alla filer (*)"));
}

TEST_F(AttachmentImporterTest, PastedContentPrefersFilesThenPdfThenPng)
{
    const auto copied = file("copied.pdf", "%PDF-copied");

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> data;
        bool withFile;
        const char* storedType; // absent: nothing stored
    } cases[] = {
        {"files and a picture", {{"image/png", "png-with-file"}}, true, "com.adobe.pdf"},
        {"PDF and PNG",
         {{"image/png", "png-1"}, {"application/pdf", "%PDF-1"}},
         false,
         "com.adobe.pdf"},
        {"PNG and TIFF", {{"image/tiff", "tiff-2"}, {"image/png", "png-2"}}, false, "public.png"},
        {"text only", {{"text/plain", "Hej"}}, false, nullptr},
    };

    // Each case that stores something brings bytes not stored before (%PDF-copied, %PDF-1, png-2);
    // a repeat would change the summary to one that says the document already exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        for (const auto& [type, bytes] : c.data)
            mime.setData(QString::fromLatin1(type), QByteArray(bytes));
        // The file is a PDF and the picture beside it a PNG, so the stored type tells which of the
        // two was taken.
        if (c.withFile)
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(copied.string()))});
        const auto result = importer.importPasteboard(PasteboardContent::read(mime));
        if (!c.storedType) {
            EXPECT_TRUE(result.attachments.empty());
            EXPECT_EQ(result.summary, "Urklippet innehåller inget underlag.");
            continue;
        }
        ASSERT_EQ(result.attachments.size(), 1u);
        EXPECT_EQ(result.attachments[0].contentType, c.storedType);
        EXPECT_EQ(result.summary, "1 underlag importerat");
    }
}

TEST_F(AttachmentImporterTest, APastedPictureIsNamedInSwedishTimeWithItsExtension)
{
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), QByteArray("png-pasted"));
    const auto first = importer.importPasteboard(PasteboardContent::read(mime));
    ASSERT_EQ(first.attachments.size(), 1u);
    // The fixture's clock stands at 09:00 UTC, ten in Stockholm; the tests run in Chicago time.
    EXPECT_EQ(first.attachments[0].originalFilename, "Inklistrat 2025-03-15 10:00:00.png");

    // The same bytes pasted a day later keep the name they were first stored under; a new name
    // would have read 2025-03-16 13:00:00.
    company.clock.set(testing::utc("2025-03-16 12:00:00"));
    const auto again = importer.importPasteboard(PasteboardContent::read(mime));
    EXPECT_EQ(again.summary, "1 fanns redan (Inklistrat 2025-03-15 10:00:00.png)");
    EXPECT_EQ(again.attachments.at(0).originalFilename, "Inklistrat 2025-03-15 10:00:00.png");
}

// Sweden is one hour ahead of UTC in winter and two in summer, so 13:05:09 in March becomes
// 14:05:09. The two October instants are one second apart, yet the local time steps from 02:59:59
// back to 02:00:00, so names do not always sort in the order of pasting. The names carry no
// extension here, as pastedFilename is given only the time.
TEST(AttachmentImporterNames, PastedNamesUseSwedishDateAndTime)
{
    struct Case
    {
        const char* utc;
        const char* name;
    } cases[] = {
        {"2025-03-14 13:05:09", "Inklistrat 2025-03-14 14:05:09"},
        {"2025-03-14 23:30:00", "Inklistrat 2025-03-15 00:30:00"}, // already tomorrow in Sweden
        {"2025-07-01 22:00:01", "Inklistrat 2025-07-02 00:00:01"}, // summer time
        {"2025-10-26 00:59:59", "Inklistrat 2025-10-26 02:59:59"}, // before the clocks go back
        {"2025-10-26 01:00:00", "Inklistrat 2025-10-26 02:00:00"}, // after
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(AttachmentImporter::pastedFilename(testing::utc(c.utc)), c.name);
    }
}

// Units step by 1000, with a decimal comma and a no-break space before the unit. Kilobytes are
// shown whole (12 499 gives 12), megabytes with one decimal (1.55 gives 1,6) and gigabytes with
// two. The unit is chosen with rounding in mind: 999 600 bytes are 999.6 kB, which would round to
// 1000, so the text moves up to 1,0 MB.
TEST(AttachmentImporterNames, ByteCounts)
{
    struct Case
    {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "noll byte"},
        {999, "999\u00a0byte"},
        {1000, "1\u00a0kB"},
        {12'499, "12\u00a0kB"},
        {999'600, "1,0\u00a0MB"}, // would round to 1000 kB
        {1'550'000, "1,6\u00a0MB"},
        {2'250'000'000, "2,25\u00a0GB"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formattedByteCount(c.bytes), c.text);
    }
}

} // namespace
} // namespace varnolt
