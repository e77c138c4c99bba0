#include "features/Support/MailComposer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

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

// The mail program reads a letter's copy after the hand-off, but not after the app has quit: what
// a reminder or an invoice left in the temporary folder goes then, with its folder.
TEST(MailComposerTest, TheLettersCopiesGoWhenTheAppQuits)
{
    const QStringList paths{writeMailAttachment(QStringLiteral("Påminnelse 1.pdf"), "%PDF"),
                            writeMailAttachment(QStringLiteral("Faktura 2.pdf"), "%PDF")};
    for (const QString& path : paths)
        ASSERT_TRUE(QFileInfo::exists(path));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    for (const QString& path : paths) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath())) << path.toStdString();
    }
}

TEST(MailComposerTest, XdgEmailGetsTheAddressOnlyAsTheValueOfTo)
{
    TempDir bin;
    const auto log = bin.path() / "arguments";
    // Written whole, then moved into place: the test reads it as soon as it is there.
    writeFile(bin.path() / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string()
                  + ".part' && /bin/mv '" + log.string() + ".part' '" + log.string() + "'\n");
    std::filesystem::permissions(bin.path() / "xdg-email", std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    const QString attachment = writeMailAttachment(QStringLiteral("f.pdf"), "%PDF");
    MailDraft draft{"--help", "Faktura 1 från Exempel AB", "Hej!\n\nRad två", attachment};
    bool failed = false;
    bool composed = false;
    systemMailComposer()->compose(draft, [&](bool ok) {
        failed = !ok;
        composed = ok;
    });
    qputenv("PATH", path);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(log) && !readFile(log).empty(); }));
    EXPECT_EQ(readFile(log),
              "--utf8\n--subject\nFaktura 1 från Exempel AB\n--body\nHej!\n\nRad två\n--attach\n"
                  + attachment.toStdString() + "\n--to\n--help\n");
    // Until the program has ended and been followed.
    ASSERT_TRUE(waitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
    settleEvents();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(composed);
    // The mail program reads the attachment after the hand-off: it stays.
    EXPECT_TRUE(QFileInfo::exists(attachment));
}

// No xdg-email, or one that starts and fails: the caller hears of it, and the attachment and its
// folder are gone.
TEST(MailComposerTest, AFailedHandOffIsReportedAndLeavesNoAttachment)
{
    const struct
    {
        const char* name;
        const char* script; // null: no xdg-email at all
    } cases[] = {
        {"missing", nullptr},
        {"no mail program", "#!/bin/sh\nexit 3\n"},
        {"killed", "#!/bin/sh\nkill -9 $$\n"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bin;
        if (c.script) {
            writeFile(bin.path() / "xdg-email", c.script);
            std::filesystem::permissions(bin.path() / "xdg-email",
                                         std::filesystem::perms::owner_all);
        }
        const QString attachment = writeMailAttachment(QStringLiteral("Faktura 1.pdf"), "%PDF");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
        bool failed = false;
        systemMailComposer()->compose({"a@b.se", "Ämne", "Text", attachment},
                                      [&](bool composed) { failed = !composed; });
        qputenv("PATH", path);
        ASSERT_TRUE(waitFor([&] { return failed; }));
        EXPECT_FALSE(QFileInfo::exists(attachment));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(attachment).absolutePath()));
    }
    EXPECT_EQ(mailFailureAdvice("Spara fakturan som PDF."),
              "Inget e-postprogram kunde öppnas. Spara fakturan som PDF.");
}

} // namespace
} // namespace varnolt
