#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "core/foundation/Money.h"
#include "database/AppDatabase.h"
#include "database/CompanyLibrary.h"
#include "mcp/JSONValue.h"
#include "mcp/MCPServer.h"
#include "mcp/VarnoltTools.h"
#include "mcp/protocol/AccessContext.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt::testing {

// The arguments of a tool called without any.
inline const JSONValue noArguments = JSONValue::Object{};

// What a tools/call answered: the content items and whether they are marked as an error.
struct ToolAnswer
{
    JSONValue::Array content;
    bool isError = false;

    // The JSON value in the first text item.
    JSONValue json() const;
    // The text of the first item.
    std::string text() const;
};

// A company library on real files with AI access on and one limited company, "Exempel AB",
// set up in it (with its accounts and templates) for the calendar year 2025 and active in the
// app; the clock stands at 2025-03-15 09:00 UTC. Tools are called through MCPServer::handle.
class ToolFixture : public ::testing::Test
{
protected:
    ToolFixture();

    // A tools/call of `name` with these arguments.
    ToolAnswer call(const std::string& name,
                    const JSONValue& arguments = JSONValue::Object{},
                    const AccessContext& access = AccessContext::local());
    // The JSON answer of a call that must succeed.
    JSONValue answer(const std::string& name,
                     const JSONValue& arguments = JSONValue::Object{},
                     const AccessContext& access = AccessContext::local());
    // The message of a call that must fail.
    std::string refusal(const std::string& name,
                        const JSONValue& arguments = JSONValue::Object{},
                        const AccessContext& access = AccessContext::local());

    // An unsaved voucher of the fixture's year in series A, created at the clock's time.
    VoucherDetail draft(Day date,
                        const std::vector<Line>& lines,
                        std::string text = "Kontorsmaterial",
                        std::string counterparty = "Kontorsvaruhuset") const;
    // Imports these bytes as an inbox document.
    Attachment importDocument(std::string_view bytes, std::string_view filename) const;
    // The summaries of the audit log, oldest first.
    std::vector<std::string> auditSummaries() const;

    TempDir dir;
    FakeClock clock;
    CompanyLibrary library;
    Company company;
    FiscalYear year;
    std::string companyId;
    // The test's own handle on the company's database, as the desktop app would hold one.
    AppDatabase database;
    std::shared_ptr<VarnoltTools> tools;
    MCPServer server;
};

// A relayed caller that sees these companies and may write drafts.
AccessContext relayed(const std::vector<std::string>& companies, bool canWrite = true);

} // namespace varnolt::testing
