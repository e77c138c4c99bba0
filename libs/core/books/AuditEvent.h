#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/describe.hpp>

#include "core/foundation/Instant.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

// What an audit event records. Stored as the case name.
enum class AuditKind {
    appLaunched,
    companyChanged,
    fiscalYearCreated,
    fiscalYearClosed,
    openingBalancesChanged,
    accountChanged,
    voucherPosted,
    voucherCorrected,
    attachmentAdded,
    attachmentRemoved,
    templateChanged,
    vatCodeChanged,
    vatDeclared,
    invoiceIssued,
    exported,
    imported,
    assetRegisterChanged,
    reminderSent,
    taxCalculated,
    aiAccess,
    booksChecked,
};

template <>
struct StoredTextCases<AuditKind>
{
    static constexpr std::array values{
        std::pair{AuditKind::appLaunched, std::string_view{"appLaunched"}},
        std::pair{AuditKind::companyChanged, std::string_view{"companyChanged"}},
        std::pair{AuditKind::fiscalYearCreated, std::string_view{"fiscalYearCreated"}},
        std::pair{AuditKind::fiscalYearClosed, std::string_view{"fiscalYearClosed"}},
        std::pair{AuditKind::openingBalancesChanged, std::string_view{"openingBalancesChanged"}},
        std::pair{AuditKind::accountChanged, std::string_view{"accountChanged"}},
        std::pair{AuditKind::voucherPosted, std::string_view{"voucherPosted"}},
        std::pair{AuditKind::voucherCorrected, std::string_view{"voucherCorrected"}},
        std::pair{AuditKind::attachmentAdded, std::string_view{"attachmentAdded"}},
        std::pair{AuditKind::attachmentRemoved, std::string_view{"attachmentRemoved"}},
        std::pair{AuditKind::templateChanged, std::string_view{"templateChanged"}},
        std::pair{AuditKind::vatCodeChanged, std::string_view{"vatCodeChanged"}},
        std::pair{AuditKind::vatDeclared, std::string_view{"vatDeclared"}},
        std::pair{AuditKind::invoiceIssued, std::string_view{"invoiceIssued"}},
        std::pair{AuditKind::exported, std::string_view{"exported"}},
        std::pair{AuditKind::imported, std::string_view{"imported"}},
        std::pair{AuditKind::assetRegisterChanged, std::string_view{"assetRegisterChanged"}},
        std::pair{AuditKind::reminderSent, std::string_view{"reminderSent"}},
        std::pair{AuditKind::taxCalculated, std::string_view{"taxCalculated"}},
        std::pair{AuditKind::aiAccess, std::string_view{"aiAccess"}},
        std::pair{AuditKind::booksChecked, std::string_view{"booksChecked"}},
    };
};

[[nodiscard]] std::string_view title(AuditKind kind);

// The filter groups of the processing history. Not stored; its text is the case name.
enum class AuditCategory { bookkeeping, attachments, settings, connections, other };

template <>
struct StoredTextCases<AuditCategory>
{
    static constexpr std::array values{
        std::pair{AuditCategory::bookkeeping, std::string_view{"bookkeeping"}},
        std::pair{AuditCategory::attachments, std::string_view{"attachments"}},
        std::pair{AuditCategory::settings, std::string_view{"settings"}},
        std::pair{AuditCategory::connections, std::string_view{"connections"}},
        std::pair{AuditCategory::other, std::string_view{"other"}},
    };
};

[[nodiscard]] std::string_view title(AuditCategory category);
// The category a kind is filtered under.
[[nodiscard]] AuditCategory auditCategory(AuditKind kind);

// One entry of the append-only audit log.
struct AuditEvent
{
    Uuid id;
    Instant timestamp;
    AuditKind kind = AuditKind::appLaunched;
    // Swedish description written by the operation that records the event.
    std::string summary;
    // The thing the event concerns, as text; absent when it concerns no single thing.
    std::optional<std::string> entityId;
    // The version of the program that recorded the event.
    std::string appVersion;

    friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

BOOST_DESCRIBE_STRUCT(AuditEvent, (), (id, timestamp, kind, summary, entityId, appVersion))

// A summary as the user reads it: amounts the log stores as "-12500.00" written in Swedish form
// ("−12 500,00"), and a posting's "[5010 987.65, …]" as "[5010: 987,65, …]" like the opening
// balances, so an account is not read as the thousands of its amount.
[[nodiscard]] std::string readableAuditSummary(std::string_view summary);

} // namespace varnolt
