/*
 * Passes work from the calling thread to a worker that lives on the client's own thread, and gives
 * results back as futures. A device operation creates a promise, packs the request and the reader
 * of its answer into a task, posts the task and returns the future at once. The worker later makes
 * the request, and its answer or failure settles the promise. Start, stop and settings changes
 * take the same queue but report nothing back. Destruction is the one place that waits for the
 * worker, in a fixed order of steps.
 */
#include "relay/RelayClient.h"

#include <QMetaObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include "mcp/JSONValue.h"
#include "relay/RelayAddress.h"
#include "relay/RelayAnswers.h"
#include "relay/internal/RelayWorker.h"

namespace varnolt {

using detail::RelayWorker;

namespace {

// QPromise can be moved but not copied, while both the answer and the error callback of a request
// need it, so they share it.
template <typename T>
using Promise = std::shared_ptr<QPromise<T>>;

// Started before the task is queued, so the caller's future counts as running while the task
// waits. Should the last holder go away without finishing it, QPromise cancels the future, and
// nobody waits on it forever.
template <typename T>
Promise<T> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// The order matters: an exception set after finish() would be ignored.
template <typename T>
void fail(const Promise<T>& promise, std::exception_ptr error)
{
    promise->setException(std::move(error));
    promise->finish();
}

// Completes the promise with what `read` makes of the answer body, or with its failure.
template <typename T, typename Read>
void settle(const Promise<T>& promise, const QByteArray& body, Read read)
{
    try {
        // A QPromise<void> has no result to add, so the reader is then run only for the exceptions
        // it may throw.
        if constexpr (std::is_void_v<T>)
            read(body);
        else
            promise->addResult(read(body));
    } catch (...) {
        // Whatever the reader throws, such as TextTooLong from a parser, goes into the future and
        // does not escape into the worker's thread.
        promise->setException(std::current_exception());
    }
    promise->finish();
}

// Reads an answer body as JSON and makes it into the result with `read`.
template <typename Read>
auto decodedBy(Read read)
{
    // Decoding is put off until settle() calls this function inside its try block, so a body that
    // is not JSON also ends up as the future's failure.
    return [read](const QByteArray& body) {
        return read(detail::DeviceRequests::decoded(body));
    };
}

// The worker's side of one call to the relay: the answer body, made into the result by `read`,
// or the failure settles the promise.
template <typename T, typename Read>
auto relayed(Promise<T> promise,
             std::string route,
             QByteArray method,
             std::optional<QByteArray> body,
             Read read)
{
    // Everything is held by value, because the task runs after the operation that made it may have
    // returned and its locals are gone.
    return [promise = std::move(promise),
            route = std::move(route),
            method = std::move(method),
            body = std::move(body),
            read = std::move(read)](RelayWorker& worker) {
        worker.device().request(
            route,
            method,
            body,
            [promise, read](const QByteArray& answer) { settle(promise, answer, read); },
            [promise](std::exception_ptr error) { fail(promise, std::move(error)); });
    };
}

} // namespace

// The client's thread and its pool of call threads, which outlive the worker's last callback.
struct RelayClient::Threads
{
    QThread thread;
    QThreadPool calls;
};

RelayClient::RelayClient(std::string baseURL,
                         std::shared_ptr<const MCPServer> server,
                         CompanyLibrary library,
                         bool allowsAI,
                         bool allowsPhone,
                         StatusCallback onStatus,
                         EventCallback onEvent)
    : RelayClient(std::move(baseURL),
                  std::move(server),
                  std::move(library),
                  allowsAI,
                  allowsPhone,
                  std::move(onStatus),
                  std::move(onEvent),
                  Timing{})
{}

RelayClient::RelayClient(std::string baseURL,
                         std::shared_ptr<const MCPServer> server,
                         CompanyLibrary library,
                         bool allowsAI,
                         bool allowsPhone,
                         StatusCallback onStatus,
                         EventCallback onEvent,
                         Timing timing)
    : m_threads(std::make_unique<Threads>())
{
    // Calls beyond this number wait in the pool's queue until one of its threads is free.
    m_threads->calls.setMaxThreadCount(callThreads);
    m_threads->thread.setObjectName(QStringLiteral("relay"));
    m_worker = new RelayWorker(
        RelayWorker::Config{
            .baseURL = std::move(baseURL),
            .server = std::move(server),
            .library = std::move(library),
            .allowsAI = allowsAI,
            .allowsPhone = allowsPhone,
            .onStatus = std::move(onStatus),
            .onEvent = std::move(onEvent),
            .timing = timing,
        },
        m_threads->calls);
    // Qt lets an object be pushed to another thread only from the one it lives in, so this is done
    // here, by the thread that created it. From now on the client reaches the worker only through
    // invokeMethod().
    m_worker->moveToThread(&m_threads->thread);
    // The default QThread::run() runs an event loop, which both the queued tasks and the blocking
    // calls of the destructor depend on.
    m_threads->thread.start();
}

// A blocking call waits until the relay thread has run it. Made from that thread it would wait for
// itself forever, which is why a callback must not destroy the client. Tasks posted earlier run
// first.
RelayClient::~RelayClient()
{
    // Stopped first: calls still waiting are not started, and those already running answer on
    // the open socket, which shutdown() then closes. Their answers arrive before it, in order.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
    // The wait is on the destroying thread, so the relay thread stays free to handle what the
    // running calls post back.
    m_threads->calls.waitForDone();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    // A download that ended in between started a call, which finds its session gone; its post
    // back needs the worker still there.
    m_threads->calls.waitForDone();
    m_worker->deleteLater(); // on its own thread, as the thread ends
    m_threads->thread.quit();
    // A QThread must not be destroyed while it runs, and m_threads goes away right after this.
    m_threads->thread.wait();
}

// Always queued, even when called on the relay thread itself, so a callback that calls a public
// operation gets control back before the work runs. The task holds the worker's pointer and not
// the client's.
template <typename Work>
void RelayClient::onThread(Work&& work)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, work = std::forward<Work>(work)]() mutable { work(*worker); },
        Qt::QueuedConnection);
}

void RelayClient::start()
{
    onThread([](RelayWorker& worker) { worker.start(); });
}

// Returns before the worker has seen the new values. Operations called from one thread reach the
// worker in the order they were made, so an update() before a start() is applied first.
void RelayClient::update(bool allowsAI, bool allowsPhone)
{
    onThread(
        [allowsAI, allowsPhone](RelayWorker& worker) { worker.update(allowsAI, allowsPhone); });
}

void RelayClient::stop()
{
    onThread([](RelayWorker& worker) { worker.stop(); });
}

QFuture<RelayClient::Pairing> RelayClient::pairingCode(std::vector<std::string> companies,
                                                       std::string permission)
{
    auto promise = startedPromise<Pairing>();
    // An empty list of companies is sent as an empty array and not left out.
    JSONValue::Array ids(companies.begin(), companies.end());
    std::string body =
        JSONValue(JSONValue::Object{{"companies", std::move(ids)}, {"permission", permission}})
            .encoded();
    onThread(relayed(promise,
                     "/device/pairing",
                     "POST",
                     QByteArray::fromStdString(body),
                     decodedBy(RelayAnswers::pairing)));
    // The request may already be settled by now; a future taken afterwards still holds the result.
    return promise->future();
}

QFuture<std::vector<RelayClient::Connection>> RelayClient::connections()
{
    auto promise = startedPromise<std::vector<Connection>>();
    onThread(relayed(
        promise, "/device/connections", "GET", std::nullopt, decodedBy(RelayAnswers::connections)));
    return promise->future();
}

QFuture<void> RelayClient::revoke(const std::string& id)
{
    return remove("/device/connections/", id);
}

QFuture<RelayClient::NewCameraLink>
RelayClient::createCameraLink(std::string companyId, std::string companyName, std::string label)
{
    // Unlike the list operations, this one has a reader that insists on its fields: an answer
    // without an id or a valid address fails the future with Server{0}.
    auto promise = startedPromise<NewCameraLink>();
    std::string body = JSONValue(JSONValue::Object{{"companyId", std::move(companyId)},
                                                   {"companyName", std::move(companyName)},
                                                   {"label", std::move(label)}})
                           .encoded();
    onThread(relayed(promise,
                     "/device/captures",
                     "POST",
                     QByteArray::fromStdString(body),
                     decodedBy(RelayAnswers::newCameraLink)));
    return promise->future();
}

QFuture<std::vector<RelayClient::CameraLink>> RelayClient::cameraLinks()
{
    auto promise = startedPromise<std::vector<CameraLink>>();
    onThread(relayed(
        promise, "/device/captures", "GET", std::nullopt, decodedBy(RelayAnswers::cameraLinks)));
    return promise->future();
}

QFuture<void> RelayClient::revokeCameraLink(const std::string& id)
{
    return remove("/device/captures/", id);
}

// Shared by both kinds of revocation; `route` must end in "/", as the id is appended directly. The
// id "a b" under "/device/captures/" gives "/device/captures/a%20b", while "a/b" is refused.
QFuture<void> RelayClient::remove(const std::string& route, const std::string& id)
{
    auto promise = startedPromise<void>();
    std::string segment;
    try {
        segment = RelayAddress::idSegment(id);
    } catch (...) {
        // A bad id is reported through the future like any other failure, so callers need no try
        // block of their own, and no request is posted.
        fail(promise, std::current_exception());
        return promise->future();
    }
    // The reader ignores the body and does not decode it, so an empty or non-JSON answer to a
    // deletion still counts as success.
    onThread(relayed(promise, route + segment, "DELETE", std::nullopt, [](const QByteArray&) {}));
    return promise->future();
}

} // namespace varnolt
