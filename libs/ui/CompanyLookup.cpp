/*
 * Looks up a company in the EU VAT register and puts the result into a customer record. The typed
 * text is reduced to digits, the digits become a URL, the body of the reply is parsed, and a busy
 * answer sends the same URL again after a wait. Results come back through two callbacks, and
 * errors travel as exception_ptr because an exception cannot be thrown through the event loop to
 * the caller. The field numbers its lookups, so an answer that arrives after a newer lookup has
 * started is dropped.
 */
#include "ui/CompanyLookup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/foundation/Text.h"
#include "ui/TextStyle.h"
#include "ui/UserMessage.h"

namespace varnolt {

VatRegisterClient::VatRegisterClient(QObject* parent)
    : VatRegisterClient(Settings{}, parent)
{}

VatRegisterClient::VatRegisterClient(Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{}

QUrl VatRegisterClient::requestUrl(const std::string& organizationDigits) const
{
    // The path comes from the checked digits only; the base decides where it goes.
    QUrl url(QString::fromStdString(VatLookup::url(organizationDigits)));
    url.setScheme(m_settings.baseUrl.scheme());
    url.setHost(m_settings.baseUrl.host());
    // A base without a port gives -1, and setting -1 clears the port, so the scheme's default
    // applies.
    url.setPort(m_settings.baseUrl.port());
    return url;
}

void VatRegisterClient::response(const std::string& organizationDigits,
                                 const Answered& answered,
                                 const Failed& failed)
{
    QUrl url;
    try {
        url = requestUrl(organizationDigits);
    } catch (...) {
        // This failure reaches the caller before response() returns; the outcomes of send() come
        // later, from the event loop.
        failed(std::current_exception());
        return;
    }
    send(url, 0, answered, failed);
}

void VatRegisterClient::send(const QUrl& url,
                             int repeats,
                             const Answered& answered,
                             const Failed& failed)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    QNetworkReply* reply = m_network->get(request);
    // The callbacks are captured by copy, since the references passed in may be gone when the
    // reply finishes. With `this` as context the handler does not run once the client is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, repeats, answered, failed] {
        // Deferred, because the reply is still emitting its signal and is read further down.
        reply->deleteLater();
        // A status code means the register answered; its body is read whatever the code.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            failed(std::make_exception_ptr(LookupError(LookupError::Network{
                networkFailureReason(reply->error(), reply->errorString()).toStdString()})));
            return;
        }
        const QByteArray body = reply->readAll();
        VatLookup::Response answer;
        try {
            answer = VatLookup::response(
                std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        } catch (...) {
            failed(std::current_exception());
            return;
        }
        // With the default wait, repeats 0 makes next 1 and waits 2000 ms, and repeats 2 makes
        // next 3 and waits 6000 ms. At repeats 3 the test fails and the busy answer itself goes to
        // `answered`, after four requests in all.
        if (answer.isBusy() && repeats < maximumRepeats) {
            const int next = repeats + 1;
            QTimer::singleShot(
                m_settings.repeatWait * next, this, [this, url, next, answered, failed] {
                    send(url, next, answered, failed);
                });
            return;
        }
        answered(answer);
    });
}

void VatRegisterClient::customer(const std::string& organizationDigits,
                                 Customer updating,
                                 const std::function<void(Customer)>& done,
                                 const Failed& failed)
{
    response(
        organizationDigits,
        [organizationDigits, updating = std::move(updating), done, failed](
            const VatLookup::Response& answer) {
            Customer result;
            try {
                result = VatLookup::customer(answer, organizationDigits, updating);
            } catch (...) {
                failed(std::current_exception());
                return;
            }
            // Outside the try, so an exception thrown by `done` is not reported as a failed
            // lookup.
            done(std::move(result));
        },
        failed);
}

CompanyLookupField::CompanyLookupField(Customer customer,
                                       VatRegisterClient* client,
                                       QWidget* parent)
    : QWidget(parent)
    , m_customer(std::move(customer))
    , m_client(client)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* title = textLabel(QStringLiteral("Hämta från momsregistret"), this);
    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(QStringLiteral("Org.nr, personnummer eller momsreg.nr"));
    title->setBuddy(m_input);
    m_button = new QPushButton(QStringLiteral("Hämta"), this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0); // busy
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(60);
    m_progress->hide();
    // The title above the field leaves the field room for its whole prompt in a narrow sheet.
    column->addWidget(title);
    row->addWidget(m_input, 1);
    row->addWidget(m_progress);
    row->addWidget(m_button);
    column->addLayout(row);
    m_status = textLabel(this);
    m_status->setWordWrap(true);
    setTextStyle(m_status, TextStyle::caption);
    m_status->hide();
    column->addWidget(m_status);

    connect(m_input, &QLineEdit::textChanged, this, &CompanyLookupField::updateButton);
    connect(m_input, &QLineEdit::returnPressed, this, &CompanyLookupField::lookUp);
    connect(m_button, &QPushButton::clicked, this, &CompanyLookupField::lookUp);
    // The field starts empty without a textChanged signal, so the button's first state is set
    // here.
    updateButton();
}

// Return gets here even while the button is disabled or hidden, so the number is checked here and
// a second lookup may start while one runs.
void CompanyLookupField::lookUp()
{
    const auto digits = VatLookup::organizationDigits(m_input->text().toStdString());
    if (!digits) {
        setStatus(QString::fromUtf8(LookupError(LookupError::InvalidNumber{}).what()), true);
        emit lookupEnded();
        return;
    }
    if (!m_client)
        return;
    // If lookup 1 is still running when lookup 2 starts, m_newest is 2 and the answer to 1 no
    // longer matches; it is dropped without touching the status or the progress bar, which now
    // belong to lookup 2.
    const std::uint64_t lookup = ++m_newest;
    // Must come before the request: response() can fail at once, and its setLoading(false) would
    // otherwise be undone here.
    setLoading(true);
    setStatus(std::nullopt, false);
    // The client can outlive the field, so the callbacks hold a guarded pointer that turns null
    // when the field is destroyed.
    QPointer<CompanyLookupField> field(this);
    m_client->response(
        *digits,
        [field, lookup, digits = *digits](const VatLookup::Response& answer) {
            if (!field || lookup != field->m_newest)
                return; // a newer lookup has been started since
            try {
                // When the conversion throws, the assignment has not happened and m_customer keeps
                // what it held.
                field->m_customer = VatLookup::customer(answer, digits, field->m_customer);
            } catch (const std::exception& error) {
                field->setStatus(QString::fromStdString(userMessage(error)), true);
                field->setLoading(false);
                emit field->lookupEnded();
                return;
            }
            field->setStatus(
                QStringLiteral("Hämtat från EU:s momsregister (VIES): momsregistreringsnumret "
                               "är giltigt. Kontrollera uppgifterna innan du sparar."),
                false);
            // Loading ends before the signals, so a listener sees a finished lookup.
            field->setLoading(false);
            emit field->customerChanged(field->m_customer);
            emit field->lookupEnded();
        },
        [field, lookup](std::exception_ptr error) {
            if (!field || lookup != field->m_newest)
                return;
            field->setStatus(QString::fromStdString(userMessage(error)), true);
            field->setLoading(false);
            emit field->lookupEnded();
        });
}

void CompanyLookupField::setStatus(std::optional<QString> message, bool failed)
{
    m_message = std::move(message);
    m_failed = failed;
    m_status->setVisible(m_message.has_value());
    m_status->setText(m_message.value_or(QString()));
    QPalette colours = m_status->palette();
    colours.setColor(QPalette::WindowText,
                     toneColor(m_failed ? Tone::alert : Tone::secondary, palette()));
    m_status->setPalette(colours);
}

void CompanyLookupField::setLoading(bool loading)
{
    m_loading = loading;
    m_progress->setVisible(loading);
    m_button->setVisible(!loading);
}

void CompanyLookupField::updateButton()
{
    m_button->setEnabled(!text::isBlank(m_input->text().toStdString()));
}

} // namespace varnolt
