// relay-flood: a loopback relay that sends the app create_voucher_draft calls at a steady rate,
// as a paired AI service writing drafts, for timing the app's end while they flood in.
//
//   relay-flood --root=FOLDER [--rate=N]
//
// Switches the relay and AI calls on in the data root's library, prints the relay's address (for
// VARNOLT_RELAY_URL) on the first line, then sends N calls a second (150 unless given) to the
// newest session the app opened, until it is ended. Each app started on the root connects anew.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "support/qt/LoopbackServer.h"

namespace {

using namespace varnolt;

std::string draftCall(long index, const std::string& company, const std::string& day)
{
    JSONValue::Array lines{JSONValue::Object{{"account", 6110}, {"amount", "125.00"}},
                           JSONValue::Object{{"account", 1930}, {"amount", "-125.00"}}};
    JSONValue message = JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", index},
        {"method", "tools/call"},
        {"params",
         JSONValue::Object{{"name", "create_voucher_draft"},
                           {"arguments",
                            JSONValue::Object{{"company_id", company},
                                              {"date", day},
                                              {"text", "Kontorsmaterial " + std::to_string(index)},
                                              {"counterparty", "Kontorsbutiken"},
                                              {"lines", std::move(lines)}}}}},
    };
    JSONValue grant = JSONValue::Object{
        {"client", "Flöde"}, {"companies", JSONValue::Array{company}}, {"permission", "drafts"}};
    return JSONValue(JSONValue::Object{{"type", "rpc"},
                                       {"id", index},
                                       {"message", std::move(message)},
                                       {"grant", std::move(grant)}})
        .encoded();
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    int rate = 150;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--root="))
            root = argument.substr(7);
        else if (argument.starts_with("--rate="))
            std::from_chars(argument.data() + 7, argument.data() + argument.size(), rate);
    }
    if (root.empty() || rate <= 0) {
        std::cerr << "usage: relay-flood --root=FOLDER [--rate=N]\n";
        return 2;
    }
    testing::ensureQtApplication();
    CompanyLibrary library(root);
    library.setUsesRelay(true);
    library.setRelayAllowsAI(true);
    const std::string company = *library.activeId();
    const FiscalYear year =
        AppDatabase::onDisk(library.folder(company)).observeFiscalYears().current().back();
    const std::string day = year.start.description();

    testing::LoopbackServer relay;
    relay.onHttp([](const testing::HttpRequest&) -> testing::HttpResponse {
        return {200, R"({"deviceId":"flöde","secret":"hemligt"})", {}};
    });
    std::cout << relay.url("/") << std::endl;
    const auto start = std::chrono::steady_clock::now();
    for (long sent = 1;; ++sent) {
        std::this_thread::sleep_until(start + sent * std::chrono::microseconds(1'000'000) / rate);
        const std::size_t sessions = relay.sessionCount();
        if (sessions > 0)
            relay.sendText(sessions - 1, draftCall(sent, company, day));
    }
}
