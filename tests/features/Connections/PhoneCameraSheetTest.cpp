/*
 * Drives the sheet that links a phone's camera to a company's inbox, against a scripted relay. The
 * fixture prepares two companies, a session with Alfa active and two phones already linked; a test
 * opens the sheet, works its field and buttons, then reads the script for what was sent and the
 * sheet for what it shows. The sheet moves between three sections as the relay comes and goes and
 * as a link is made, and section() tells which one is up. Links, lists and errors arrive
 * asynchronously and are waited for, while relay states sent with report() are checked directly.
 */
#include "features/Connections/PhoneCameraSheet.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>

#include "ConnectionsFixture.h"
#include "ui/ErrorAlert.h"

namespace varnolt {
namespace {

using testing::screenshot;
using testing::settle;
using testing::waitFor;

// Names for the numbers section() returns; the enum is unscoped so that they compare with a plain
// number. Without a session the value is -1, which has no name here.
enum Section { newPhone = 0, linkShown = 1, relayOff = 2 };

class PhoneCameraSheetTest : public ::testing::Test, protected testing::ConnectionsFixture
{
protected:
    // Company identifiers, not names: links, sessions and history lookups are keyed by them.
    std::string alfa;
    std::string beta;

    void SetUp() override
    {
        alfa = setUpCompany("Alfa AB");
        beta = setUpCompany("Beta HB");
        startSession(alfa);
        // Neither phone belongs to Alfa, the active company, and the second points to a company
        // that was not set up, so a list filtered by company would come up short.
        script->links = {{"p1", "Jobbmobil", beta, std::nullopt},
                         {"p2", "Gammal", "gone", std::nullopt}};
    }

    // Hands ownership to the test, whose local sheet is destroyed before the fixture's session
    // that it points to.
    std::unique_ptr<PhoneCameraSheet> opened()
    {
        auto sheet = std::make_unique<PhoneCameraSheet>(session.get());
        sheet->show();
        settle();
        return sheet;
    }
};

TEST_F(PhoneCameraSheetTest, CreatesALinkForTheActiveCompanyAndShowsItAsAReadableQRCode)
{
    connectRelay();
    auto sheet = opened();
    // As tall as what it shows, under its heading.
    EXPECT_EQ(sheet->width(), 480);
    EXPECT_LT(sheet->height(), 560);
    EXPECT_EQ(testing::cutTexts(sheet.get()), QStringList{});
    EXPECT_EQ(sheet->section(), newPhone);
    EXPECT_EQ(sheet->links().size(), 2U) << "every company's phones are listed";
    EXPECT_TRUE(sheet->explanation()->text().contains(
        QStringLiteral("till inkorgen för Alfa AB. Den kan bara skicka")));
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Avbryt"));
    screenshot(sheet.get(), QStringLiteral("phone-new"));

    // Labels with nothing visible in them: empty, space and tab, a no-break space, and a
    // zero-width space with a right-to-left mark. The last two characters are not whitespace to an
    // ordinary trim, so they need handling of their own.
    for (const char* blank : {"", " \t ", "\u00a0", "\u200B\u200F"}) {
        sheet->labelField()->setText(QString::fromUtf8(blank));
        EXPECT_FALSE(sheet->createButton()->isEnabled()) << blank;
    }
    // A right-to-left mark and a zero-width space typed or pasted with it are no part of the name
    // sent and written in the history.
    const QString typed = QStringLiteral(" \tAnnas\u200F tele\u200Bfon \t");
    sheet->labelField()->setText(typed);
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    // The scripted list does not grow by itself when a link is made, so the new phone is added
    // before the click for the sheet to find when it lists again.
    script->links.push_back({"l1", "Annas telefon", alfa, std::nullopt});
    sheet->createButton()->click();
    // The list is checked below without a wait of its own, so having the link is not enough;
    // isCreating() has to be over as well.
    ASSERT_TRUE(waitFor([&] { return sheet->link().has_value() && !sheet->isCreating(); }));
    // Company identifier, company name and cleaned label: the outer spaces and tabs and both marks
    // are gone, while the space between the words stays.
    EXPECT_EQ(script->createdLinks,
              (std::vector<std::vector<std::string>>{{alfa, "Alfa AB", "Annas telefon"}}));
    EXPECT_EQ(sheet->section(), linkShown);
    EXPECT_EQ(sheet->linkGroup()->title(), typed) << "as typed";
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Klar"));
    EXPECT_FALSE(sheet->createButton()->isVisible());
    EXPECT_EQ(sheet->links().size(), 3U) << "listed again after the link was made";
    // The history entry may come later than the link, so it gets a wait of its own. It carries the
    // cleaned label, not the typed one.
    ASSERT_TRUE(waitFor([&] {
        return auditSummaries(alfa).back() == "Kopplade telefonen Annas telefon för kvitton";
    }));
    EXPECT_NE(auditSummaries(beta).back(), "Kopplade telefonen Annas telefon för kvitton");

    // The address is only in the picture.
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("relay.example")))
            << label->text().toStdString();
    const QPixmap shown = sheet->qrLabel()->pixmap();
    ASSERT_EQ(shown.size(), QSize(220, 220));
    testing::TempDir temp;
    const QString file = QString::fromStdString((temp / "shown.png").string());
    ASSERT_TRUE(shown.save(file));
    QProcess zbar;
    // An outside reader shows that the picture really decodes, so zbarimg has to be installed.
    // --raw leaves out the code type before the data, and the line break after it is trimmed
    // before the comparison.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    // Waits up to thirty seconds. The result is false as well when the program could not be
    // started, which stops the test here.
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), script->newLink.url);
    screenshot(sheet.get(), QStringLiteral("phone-link"));

    // Disconnecting the new phone keeps its code on screen; losing the relay shows the relay.
    sheet->revoke(sheet->links().back());
    ASSERT_TRUE(waitFor([&] { return sheet->links().size() == 2; }));
    EXPECT_EQ(sheet->section(), linkShown);
    // The link is kept through the outage: the closing button still says Klar, and when the relay
    // returns the sheet goes back to the code, not to the form for a new phone.
    report(RelayClient::Offline{"borta"});
    EXPECT_EQ(sheet->section(), relayOff);
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Klar"));
    EXPECT_FALSE(sheet->createButton()->isVisible());
    report(RelayClient::Connected{});
    EXPECT_EQ(sheet->section(), linkShown);
}

TEST_F(PhoneCameraSheetTest, NothingCoversTheQRCodeOrItsQuietZone)
{
    // A company whose name is longer than the sheet is wide, listed under its phones.
    const std::string longName = setUpCompany("Måleri & Fönster i Mellersta Norrland med "
                                              "Glasmästeri, Byggnadsplåt och Fasadrenovering HB");
    // Adds twelve phones to the fixture's two, even numbers to Alfa and odd ones to the long-named
    // company, six each, so that the list competes with the code for room.
    for (int i = 0; i < 12; ++i)
        script->links.push_back({"x" + std::to_string(i),
                                 "Telefon " + std::to_string(i),
                                 i % 2 == 0 ? alfa : longName,
                                 std::nullopt});
    connectRelay();
    auto sheet = opened();
    sheet->labelField()->setText(QStringLiteral("En telefon med ett mycket långt namn som inte får "
                                                "plats på en rad i rubriken"));
    sheet->createButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet->link().has_value() && !sheet->isCreating(); }));
    settle();
    screenshot(sheet.get(), QStringLiteral("phone-link-many"));
    // The title is shortened with an ellipsis, and the tooltip carries the name to its last words.
    EXPECT_TRUE(sheet->linkGroup()->title().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(sheet->linkGroup()->toolTip().endsWith(QStringLiteral("i rubriken")));
    for (const QScrollBar* bar : sheet->findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->orientation() == Qt::Horizontal && bar->isVisible())
            << "nothing is wider than the sheet";
    const QLabel* qr = sheet->qrLabel();
    // This and the rectangles below are mapped to the sheet's coordinates, as positions are
    // otherwise relative to each widget's own parent. The whole label counts, with any margin it
    // has around the code.
    const QRect code(qr->mapTo(sheet.get(), QPoint(0, 0)), qr->size());
    for (const QWidget* widget : sheet->findChildren<QWidget*>()) {
        // Ancestors contain the label and would overlap it by nature, and hidden widgets draw
        // nothing.
        if (widget == qr || !widget->isVisible() || widget->isAncestorOf(qr)
            || qobject_cast<const QScrollBar*>(widget))
            continue;
        const QRect area(widget->mapTo(sheet.get(), QPoint(0, 0)), widget->size());
        EXPECT_FALSE(area.intersects(code))
            << widget->metaObject()->className() << " at " << area.y() << ".." << area.bottom()
            << " over the code at " << code.y() << ".." << code.bottom();
    }
}

TEST_F(PhoneCameraSheetTest, UntilTheRelayCanServeThePhoneItOffersToSwitchItOn)
{
    const struct
    {
        const char* what;
        bool enabled;
        bool allowsPhone;
        bool connected;
        // True when there is something left to switch on: the relay itself, or the permission for
        // phones. Otherwise the sheet can do no more than wait.
        bool offersSwitch;
    } cases[] = {
        {"relay off", false, false, false, true},
        {"relay connected, phones not allowed", true, false, true, true},
        {"switched on, not yet connected", true, true, false, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RelayConnection& relay = session->relay();
        // The cases share one session, and a click in an earlier case leaves the relay on, so it
        // is turned off first to start each case alike.
        relay.setEnabled(false);
        relay.setEnabled(c.enabled);
        relay.setAllowsPhone(c.allowsPhone);
        if (c.connected)
            report(RelayClient::Connected{});
        auto sheet = opened();
        EXPECT_EQ(sheet->section(), relayOff);
        EXPECT_EQ(sheet->switchOnButton()->isVisible(), c.offersSwitch);
        // The button and the waiting text are alternatives, so exactly one of them shows.
        EXPECT_EQ(sheet->connectingLabel()->isVisible(), !c.offersSwitch);
        EXPECT_FALSE(sheet->createButton()->isVisible())
            << "no link is made for a relay that cannot deliver it";
        if (c.offersSwitch) {
            screenshot(sheet.get(), QStringLiteral("phone-relay-off"));
            sheet->switchOnButton()->click();
            // One click has to set both switches, and the permission must reach the library as
            // well as the live connection.
            EXPECT_TRUE(relay.isEnabled());
            EXPECT_TRUE(relay.allowsPhone());
            EXPECT_TRUE(library.relayAllowsPhone());
        }
        // In the first case the click has just switched the relay on, so the sheet now waits for a
        // connection as the third case does from the start.
        if (!c.connected) {
            EXPECT_TRUE(sheet->connectingLabel()->isVisible());
            EXPECT_TRUE(sheet->links().empty());
            if (!c.offersSwitch) {
                // A failed or timed-out attempt is said, not waited on without end.
                EXPECT_EQ(sheet->connectingLabel()->text(),
                          QStringLiteral("Ansluter till servern…"));
                // The advice to check the connection is given once, ours or the reason's.
                for (const auto& [reason, shown] :
                     {std::pair{"Kunde inte nå reläet. Kontrollera internetanslutningen.",
                                "Servern går inte att nå just nu. Varnolt försöker igen av sig "
                                "själv. (Kunde inte nå reläet. Kontrollera "
                                "internetanslutningen.)"},
                      std::pair{"Servern svarade inte i tid.",
                                "Servern går inte att nå just nu. Varnolt försöker igen av sig "
                                "själv; kontrollera internetanslutningen. (Servern svarade inte "
                                "i tid.)"}}) {
                    // Each report replaces the text, so a later reason does not pile up on the
                    // earlier one.
                    report(RelayClient::Offline{reason});
                    EXPECT_EQ(sheet->connectingLabel()->text(), QString::fromUtf8(shown));
                }
                EXPECT_EQ(testing::cutTexts(sheet.get()), QStringList{});
                screenshot(sheet.get(), QStringLiteral("phone-relay-unreachable"));
            }
            report(RelayClient::Connected{});
        }
        // The open sheet moves on by itself. In the second case the relay was connected already,
        // so the click alone was enough.
        EXPECT_EQ(sheet->section(), newPhone);
        EXPECT_TRUE(sheet->createButton()->isVisible());
        ASSERT_TRUE(waitFor([&] { return sheet->links().size() == 2; }))
            << "the list comes in once connected";
    }
}

TEST_F(PhoneCameraSheetTest, AFailedLinkLeavesTheSheetAsItWas)
{
    connectRelay();
    // This refusal meets both the new link and the revoke further down, but not the listing, which
    // has listFailure for that; the two phones therefore still load.
    script->refusal = std::make_exception_ptr(RelayError(RelayError::Server{502}));
    auto sheet = opened();
    sheet->labelField()->setText(QStringLiteral("Min telefon "));
    sheet->createButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet->errorAlert()->hasError(); }));
    EXPECT_EQ(sheet->errorAlert()->box()->text(),
              QStringLiteral("Reläet svarade med fel 502. Försök igen om en stund."));
    EXPECT_EQ(sheet->errorAlert()->box()->windowTitle(), QStringLiteral("Kan inte skapa QR-koden"));
    screenshot(sheet->errorAlert()->box(), QStringLiteral("phone-link-refused"));
    EXPECT_FALSE(sheet->link());
    EXPECT_FALSE(sheet->isCreating());
    EXPECT_EQ(sheet->section(), newPhone);
    // The field keeps its trailing space, since cleaning applies to what is sent and not to what
    // was typed.
    EXPECT_EQ(sheet->labelField()->text(), QStringLiteral("Min telefon "));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    // Gives a wrongly written history entry time to appear, as a check straight after the error
    // could miss it.
    settle();
    EXPECT_EQ(auditSummaries(alfa).back().find("Kopplade telefonen"), std::string::npos);

    // The revoke fails the same way and keeps the row.
    sheet->errorAlert()->clear();
    // The first alert has to be cleared before this click, or the wait below would be met by it at
    // once.
    testing::clickRevoke(sheet->linkList(), 0);
    ASSERT_TRUE(waitFor([&] { return sheet->errorAlert()->hasError(); }));
    EXPECT_EQ(sheet->errorAlert()->box()->windowTitle(),
              QStringLiteral("Kan inte ta bort telefonen"));
    EXPECT_EQ(sheet->links().size(), 2U);
}

TEST_F(PhoneCameraSheetTest, AListThatCannotBeFetchedSaysWhy)
{
    connectRelay();
    // Set before the sheet opens, as the list is fetched without any click.
    script->listFailure = std::make_exception_ptr(
        RelayError(RelayError::Network{NetworkFailure::timedOut, "request deadline passed"}));
    auto sheet = opened();
    ASSERT_TRUE(waitFor([&] { return sheet->linksFailure()->isVisible(); }));
    // The reason stands on the sheet itself, in a label, after words that say what could not be
    // fetched.
    EXPECT_EQ(sheet->linksFailure()->text(),
              QStringLiteral("Kunde inte hämta telefonerna: Reläet svarade inte i tid. Försök "
                             "igen om en stund."));
    EXPECT_TRUE(sheet->links().empty());
}

TEST_F(PhoneCameraSheetTest, ACompanyWithoutANameIsCalledTheCompany)
{
    // Alfa is left out of the library while still being the session's active company, so there is
    // no name to show for it.
    session->setEntries({{beta, std::string("Beta HB"), std::nullopt}});
    connectRelay();
    auto sheet = opened();
    EXPECT_EQ(sheet->companyName(), "företaget");
    EXPECT_TRUE(sheet->explanation()->text().contains(QStringLiteral("inkorgen för företaget.")));
    // Nothing was typed, so the field's preset label goes along: the request below carries iPhone.
    sheet->createButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet->link().has_value(); }));
    // The general word goes to the relay as well, next to the real identifier.
    EXPECT_EQ(script->createdLinks.back(), (std::vector<std::string>{alfa, "företaget", "iPhone"}));
}

TEST_F(PhoneCameraSheetTest, WithoutASessionOnlyTheCloseButton)
{
    PhoneCameraSheet sheet(nullptr);
    sheet.show();
    settle();
    EXPECT_EQ(sheet.section(), -1);
    EXPECT_FALSE(sheet.createButton()->isVisible());
    EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Avbryt"));
    // Both calls have to cope with the null session on their own. Nothing is checked after them,
    // so the test is that they return without a crash.
    sheet.create();
    sheet.reload();
}

} // namespace
} // namespace varnolt
