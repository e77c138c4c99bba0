#include "features/Support/MailComposer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "InvoiceTestSupport.h"

namespace varnolt {
namespace {

using namespace varnolt::testing;

TEST(MailComposerTest, FileNamesOfPartiesStayOneFile)
{
    EXPECT_EQ(safeFilename(QStringLiteral("Faktura 3 A/B\\C\tD\nE.pdf")),
              QStringLiteral("Faktura 3 A-B-C-D-E.pdf"));
    const QString path = writeMailAttachment(QStringLiteral("Faktura 1 ../../etc/x.pdf"), "%PDF");
    const QFileInfo file(path);
    EXPECT_EQ(file.fileName(), QStringLiteral("Faktura 1 ..-..-etc-x.pdf"));
    EXPECT_TRUE(file.exists());
    const QFileInfo folder(file.absolutePath());
    EXPECT_EQ(folder.permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    // Each draft gets a folder of its own.
    EXPECT_NE(QFileInfo(writeMailAttachment(QStringLiteral("a.pdf"), "x")).absolutePath(),
              folder.absoluteFilePath());
}

TEST(MailComposerTest, XdgEmailGetsTheAddressOnlyAsTheValueOfTo)
{
    TempDir bin;
    const auto log = bin.path() / "arguments";
    writeFile(bin.path() / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string()
                  + "'\n");
    std::filesystem::permissions(bin.path() / "xdg-email", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    MailDraft draft{
        "--help", "Faktura 1 från Exempel AB", "Hej!\n\nRad två", QStringLiteral("/tmp/f.pdf")};
    const bool composed = systemMailComposer()->compose(draft);
    qputenv("PATH", path);
    ASSERT_TRUE(composed);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(log) && !readFile(log).empty(); }));
    EXPECT_EQ(readFile(log),
              "--utf8\n--subject\nFaktura 1 från Exempel AB\n--body\nHej!\n\nRad två\n--attach\n"
              "/tmp/f.pdf\n--to\n--help\n");

    TempDir empty;
    qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
    EXPECT_FALSE(systemMailComposer()->compose(draft));
    qputenv("PATH", path);
}

} // namespace
} // namespace varnolt
