/*
 * Looks up companies by number against a loopback server that plays the VAT register, first
 * through VatRegisterClient alone and then through CompanyLookupField, which merges the answer
 * into a customer. A test lists the answers for a number with answer(), starts a lookup and lets
 * the event loop run until a callback or signal arrives. The server's handler picks each answer by
 * the request's path and by how often that path was asked, so retries can be scripted. Both sides
 * use that state under one mutex.
 */
#include "ui/CompanyLookup.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/qt/LoopbackServer.h"

namespace varnolt {
namespace {

using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;

// The reply that makes the client wait and ask again; other failures in these tests end the lookup
// at once.
const std::string busy =
    R"({"actionSucceed":false,"errorWrappers":[{"error":"MS_MAX_CONCURRENT_REQ"}]})";
// In a raw string the \n stays two characters, so it is JSON's own escape: the client sees an
// address of two lines, street and then postal code with city.
const std::string exempel =
    R"({"isValid":true,"name":"EXEMPEL AB","address":"STORGATAN 1\n111 22 STOCKHOLM"})";

// A status and a body.
using Answer = std::pair<int, std::string>;

// Holds the server and its scripted answers, made anew for each test, so no counts or requests
// carry over from one to the next.
class CompanyLookupTest : public ::testing::Test
{
protected:
    LoopbackServer server;
    std::mutex mutex;
    // Answers by the request's path, each path's answers in turn (the last one repeats).
    std::map<std::string, std::vector<Answer>> answers;
    // Counts requests per path, for paths that have answers; answer() does not reset it, so a test
    // that gives a path a new list of several answers has to clear it first.
    std::map<std::string, std::size_t> asked;

    // The client's unit of waiting, short to keep the tests quick; expected waits are written as
    // multiples of it.
    static constexpr auto unit = 40ms;

    void SetUp() override
    {
        server.onHttp([this](const HttpRequest& request) {
            std::lock_guard lock(mutex);
            auto& list = answers[request.target];
            // operator[] has just made an empty list for a path no test prepared; it gets a 404
            // and is not counted.
            if (list.empty())
                return HttpResponse{404, "{}", {}};
            // With three answers the requests get 0, 1, 2 and then 2 again; with a single answer
            // the index stays 0.
            const std::size_t i = std::min(asked[request.target]++, list.size() - 1);
            return HttpResponse{list[i].first, list[i].second, {}};
        });
    }

    // Takes the ten digits and adds the "01" that ends a Swedish VAT number, so 5566778899 is
    // answered at .../SE/vat/556677889901.
    void answer(const std::string& digits, std::vector<Answer> list)
    {
        std::lock_guard lock(mutex);
        answers["/taxation_customs/vies/rest-api/ms/SE/vat/" + digits + "01"] = std::move(list);
    }

    VatRegisterClient::Settings settings() const
    {
        return {QUrl(QString::fromStdString(server.url())), unit, 20000ms};
    }

    // `ended` tells a lookup that never called back from one that did; after that, either
    // `customer` or `error` is filled.
    struct Outcome
    {
        std::optional<Customer> customer;
        std::string error;
        bool ended = false;
    };

    // Makes the asynchronous lookup read like a plain call: it runs the event loop until either
    // callback has set `ended`, and fails the test after ten seconds.
    Outcome lookUp(VatRegisterClient& client, const std::string& digits, Customer updating = {})
    {
        Outcome outcome;
        client.customer(
            digits,
            std::move(updating),
            [&](Customer c) {
                outcome.customer = std::move(c);
                outcome.ended = true;
            },
            [&](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& error) {
                    outcome.error = error.what();
                }
                outcome.ended = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.ended; }, 10000));
        return outcome;
    }
};

TEST_F(CompanyLookupTest, RepeatsWhileBusyWithGrowingWaits)
{
    struct Case
    {
        const char* name;
        std::vector<Answer> answers;
        std::size_t requests;
        // A lower bound for the waits between requests. Three requests have two waits, at least 1
        // + 2 = 3 units or 120 ms; four have three, at least 1 + 2 + 3 = 6 units or 240 ms.
        std::chrono::milliseconds leastWaited;
        const char* error; // empty: found
    } cases[] = {
        {"busy twice, then found", {{200, busy}, {200, busy}, {200, exempel}}, 3, 3 * unit, ""},
        {"busy throughout",
         {{200, busy}},
         4,
         6 * unit,
         "Momsregistret (VIES) är upptaget just nu. Försök igen om en stund."},
        {"an error status with an answer", {{500, exempel}}, 1, 0ms, ""},
        {"not valid",
         {{200, R"({"isValid":false})"}},
         1,
         0ms,
         "Numret finns inte i EU:s momsregister (VIES). Företaget är kanske inte momsregistrerat – "
         "fyll i uppgifterna för hand."},
        {"not an answer",
         {{200, "<html>"}},
         1,
         0ms,
         "Svaret från VIES gick inte att läsa. Fyll i uppgifterna för hand."},
    };

    VatRegisterClient client(settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer("5566778899", c.answers);
        {
            // The cases share one number and so one path; starting the count over gives each case
            // its list from the first answer.
            std::lock_guard lock(mutex);
            asked.clear();
        }
        // The server keeps the requests of earlier cases, so only the difference belongs to this
        // one.
        const std::size_t before = server.httpRequests().size();
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = lookUp(client, "5566778899");
        // Only the least time is checked, since a slow machine can make a lookup longer but not
        // shorter.
        EXPECT_GE(clock.elapsed(), c.leastWaited.count());
        EXPECT_EQ(server.httpRequests().size() - before, c.requests);
        EXPECT_EQ(outcome.error, c.error);
        // An empty error text marks the cases that find the company, including the one with status
        // 500: a readable answer counts whatever its status.
        if (!*c.error) {
            ASSERT_TRUE(outcome.customer);
            EXPECT_EQ(outcome.customer->name, "EXEMPEL AB");
            EXPECT_EQ(outcome.customer->vatNumber, "SE556677889901");
        }
    }
    const auto requests = server.httpRequests();
    EXPECT_EQ(requests.front().method, "GET");
    EXPECT_TRUE(requests.front().body.empty());
}

TEST_F(CompanyLookupTest, NoConnectionFailsAtOnce)
{
    VatRegisterClient::Settings unreachable = settings();
    {
        LoopbackServer closed; // a port that was just free
        unreachable.baseUrl = QUrl(QString::fromStdString(closed.url()));
    }
    VatRegisterClient client(unreachable);
    const Outcome outcome = lookUp(client, "5566778899");
    // A Swedish reason alone; Qt's own text goes to the log.
    EXPECT_EQ(outcome.error, "Kunde inte nå VIES: servern tog inte emot anslutningen");
}

class CompanyLookupFieldTest : public CompanyLookupTest
{
protected:
    // Fills the fields the register does not give as well as some it does, each with a value of
    // its own, so that one lost or overwritten in a lookup shows.
    Customer bound()
    {
        Customer c;
        c.id = Uuid::random();
        c.name = "Inskrivet namn";
        c.postalCode = "999 99";
        c.city = "Inskriven ort";
        c.email = "info@example.se";
        c.phone = "08-123";
        c.contactPerson = "Anna";
        c.paymentTermsDays = 10;
        c.isActive = false;
        return c;
    }
};

TEST_F(CompanyLookupFieldTest, BlankOrInvalidTextSendsNothing)
{
    VatRegisterClient client(settings());
    CompanyLookupField field(bound(), &client);
    EXPECT_FALSE(field.fetchButton()->isEnabled());
    QTest::keyClicks(field.input(), QStringLiteral(" \t"));
    EXPECT_FALSE(field.fetchButton()->isEnabled());
    // Return starts a lookup even while the button is disabled, so the field has to check the text
    // itself and tell why it refuses.
    QTest::keyClick(field.input(), Qt::Key_Return);
    EXPECT_EQ(
        field.message(),
        QStringLiteral(
            "Ange ett giltigt organisationsnummer, personnummer eller momsregistreringsnummer."));
    EXPECT_TRUE(field.failed());
    // A request would stand among the client's replies from the moment it was sent.
    EXPECT_TRUE(client.findChildren<QNetworkReply*>().isEmpty());
    EXPECT_TRUE(server.httpRequests().empty());
}

// A name of "---" counts as no name, and the one typed in stays. An address without a postal line
// becomes the street as a whole, "Box 5, Hamnen", and leaves postal code and city as they were.
TEST_F(CompanyLookupFieldTest, ALookupFillsOnlyWhatTheRegisterGives)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* expectedName;
        const char* street;
        const char* postalCode;
        const char* city;
    } cases[] = {
        {"all given",
         R"({"isValid":true,"name":"EXEMPEL AB","address":"STORGATAN 1\n111 22 STOCKHOLM"})",
         "EXEMPEL AB",
         "Storgatan 1",
         "111 22",
         "Stockholm"},
        {"no name, no postal line",
         R"({"isValid":true,"name":"---","address":"BOX 5\nHAMNEN"})",
         "Inskrivet namn",
         "Box 5, Hamnen",
         "999 99",
         "Inskriven ort"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path's count goes on from the case before, but a list of one answer gives that
        // answer at any count.
        answer("5566778899", {{200, c.body}});
        VatRegisterClient client(settings());
        const Customer before = bound();
        CompanyLookupField field(before, &client);
        QSignalSpy changed(&field, &CompanyLookupField::customerChanged);
        QTest::keyClicks(field.input(), QStringLiteral("SE556677889901"));
        QTest::mouseClick(field.fetchButton(), Qt::LeftButton);
        // Certain right after the click: the reply is handled by the event loop, which does not
        // run again until the wait below.
        EXPECT_TRUE(field.isLoading());
        ASSERT_TRUE(changed.wait(10000));
        const Customer after = field.customer();
        EXPECT_EQ(after.name, c.expectedName);
        // Taken from the typed SE556677889901: the country code and the final 01 go, and a hyphen
        // follows the sixth digit.
        EXPECT_EQ(after.organizationNumber, "556677-8899");
        EXPECT_EQ(after.streetAddress, c.street);
        EXPECT_EQ(after.postalCode, c.postalCode);
        EXPECT_EQ(after.city, c.city);
        // Compares what the register says nothing about; all of it must come through the lookup
        // unchanged.
        EXPECT_EQ(std::tie(after.id,
                           after.email,
                           after.phone,
                           after.contactPerson,
                           after.paymentTermsDays,
                           after.isActive),
                  std::tie(before.id,
                           before.email,
                           before.phone,
                           before.contactPerson,
                           before.paymentTermsDays,
                           before.isActive));
        EXPECT_FALSE(field.isLoading());
        EXPECT_FALSE(field.failed());
        EXPECT_EQ(field.input()->text(), QStringLiteral("SE556677889901"));
    }
}

TEST_F(CompanyLookupFieldTest, OnlyTheNewestOfOverlappingLookupsApplies)
{
    // The first number is busy once, so its answer comes after the second lookup's.
    answer("5566778899", {{200, busy}, {200, exempel}});
    answer("5560000001", {{200, R"({"isValid":true,"name":"NYARE AB","address":""})"}});
    VatRegisterClient client(settings());
    CompanyLookupField field(bound(), &client);
    QSignalSpy changed(&field, &CompanyLookupField::customerChanged);
    field.input()->setText(QStringLiteral("556677-8899"));
    field.lookUp();
    field.input()->setText(QStringLiteral("556000-0001"));
    QTest::keyClick(field.input(), Qt::Key_Return);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(field.customer().name, "NYARE AB");
    // Three requests: the first number's busy one, the second number's, and the first number's
    // repeat, which is sent although its lookup has been overtaken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.httpRequests().size() == 3; }, 10000));
    // The overtaken answer has been handled once its reply is gone.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.findChildren<QNetworkReply*>().isEmpty(); }, 10000));
    // Checked only after the late answer was handled; earlier, a count of one would not show that
    // the answer was dropped.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(field.customer().name, "NYARE AB");
    EXPECT_FALSE(field.isLoading());
}

} // namespace
} // namespace varnolt
