#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "core/invoicing/Customer.h"
#include "core/vat/VatLookup.h"

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace varnolt {

// Asks the EU VAT register (VIES) about a Swedish number over HTTP. While the register answers that
// it is busy it asks again, up to three times, after 2, 4 and 6 seconds. Lives on the main thread;
// its answers arrive there, never after it is gone.
class VatRegisterClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int maximumRepeats = 3;

    struct Settings
    {
        // Scheme, host and port of the register; the path is the register's own.
        QUrl baseUrl = QUrl(QStringLiteral("https://ec.europa.eu"));
        // The first wait between repeats; the n-th wait is n times it.
        std::chrono::milliseconds repeatWait{2000};
        std::chrono::milliseconds timeout{20000};
    };

    explicit VatRegisterClient(QObject* parent = nullptr);
    VatRegisterClient(Settings settings, QObject* parent = nullptr);

    using Answered = std::function<void(const VatLookup::Response&)>;
    using Failed = std::function<void(std::exception_ptr)>;

    // The register's answer for the ten digits (still busy after the repeats, or not valid, is an
    // answer). Fails with LookupError: Network for a transfer failure (not repeated),
    // UnreadableResponse or ServiceFailure for a body that is no answer. The HTTP status is not
    // looked at: any readable body counts.
    void
    response(const std::string& organizationDigits, const Answered& answered, const Failed& failed);

    // The register's reading of the number put into `updating`: numbers always, name and address
    // where the register gives them. Fails as response() does, and with Busy or NotRegistered.
    void customer(const std::string& organizationDigits,
                  Customer updating,
                  const std::function<void(Customer)>& done,
                  const Failed& failed);

    QUrl requestUrl(const std::string& organizationDigits) const;

private:
    void send(const QUrl& url, int repeats, const Answered& answered, const Failed& failed);

    Settings m_settings;
    QNetworkAccessManager* m_network = nullptr;
};

// A field that fills a customer (or a company through its customer form) from the register: the
// typed number, "Hämta" and a status line under them. Only the register's numbers, name and address
// change; what the register does not give keeps what was typed. Of overlapping lookups only the
// newest is applied.
class CompanyLookupField : public QWidget
{
    Q_OBJECT

public:
    CompanyLookupField(Customer customer, VatRegisterClient* client, QWidget* parent = nullptr);

    const Customer& customer() const { return m_customer; }

    // The host's current customer; a running lookup applies to it when it ends.
    void setCustomer(Customer customer) { m_customer = std::move(customer); }

    bool isLoading() const { return m_loading; }

    std::optional<QString> message() const { return m_message; }

    bool failed() const { return m_failed; }

    QLineEdit* input() const { return m_input; }

    QPushButton* fetchButton() const { return m_button; }

    // Starts a lookup of the typed number, as Return and "Hämta" do.
    void lookUp();

signals:
    void customerChanged(const Customer& customer);
    // A lookup ended (applied, failed or refused before sending).
    void lookupEnded();

private:
    void setStatus(std::optional<QString> message, bool failed);
    void setLoading(bool loading);
    void updateButton();

    Customer m_customer;
    QPointer<VatRegisterClient> m_client;
    std::uint64_t m_newest = 0;
    bool m_loading = false;
    std::optional<QString> m_message;
    bool m_failed = false;
    QLineEdit* m_input = nullptr;
    QPushButton* m_button = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace varnolt
