// Tool calls arriving over the relay while the window is open on the voucher journal: a loopback
// relay sends "rpc" frames at a steady rate (reads with some writes among them, each write
// announced to the app as an outside change), and the app's relay client answers them. The
// benchmark's time is the wall time until every answer is back. Meanwhile an input probe posts an
// event to the main thread every 2 ms: "stall_ms" is the longest any of them waited, "p99_ms" the
// wait 99 in 100 stayed within. A key probe types a letter into a text field of the journal's
// window every 20 ms: "key_ms" is the longest from the key's posting until the field has painted
// it, "key_p99_ms" the time 99 in 100 keys showed within. "main_cpu_ms" is the processor time the
// main thread used, "main_queued_ms" the time it waited for a processor while it could run (the
// machine's load), "process_cpu_ms" the processor time of the whole process (the calls, the
// refetches they cause, the probes), "answered_per_s" the calls answered per second, "busy" the
// calls answered "busy" because the backlog was full, "lost" the calls without an answer.
//   varnolt_relay_bench [--data=<folder>] [--vouchers=<count>]
//   (the generated company is kept in the data folder; fewer vouchers for a quick run)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include "bench/BenchSupport.h"
#include "features/Support/CompanySession.h"
#include "features/Vouchers/VoucherEditor.h"
#include "features/Vouchers/VouchersView.h"
#include "mcp/JSONValue.h"
#include "support/qt/LoopbackServer.h"
#include <time.h>

namespace varnolt::bench {
namespace {

using namespace std::chrono_literals;

// A copy of the generated company, so that the writes never change the kept one.
std::filesystem::path scratchLibrary()
{
    GeneratorOptions options;
    options.vouchers = companyVouchers();
    const auto kept = keptCompany("relay", options);
    const auto scratch = dataFolder() / "relay-scratch";
    std::filesystem::remove_all(scratch);
    std::filesystem::copy(kept, scratch, std::filesystem::copy_options::recursive);
    return scratch;
}

// The `index`th call: a read of the company, and every `writeEvery`th an upload of a small file of
// its own, which the app hears of as an outside change.
std::string rpcFrame(int index, int writeEvery, const std::string& companyId)
{
    const bool writes = writeEvery > 0 && index % writeEvery == 0;
    JSONValue::Object arguments{{"company_id", companyId}};
    if (writes) {
        arguments.emplace("content_base64",
                          JSONValue(QByteArray::fromStdString("kvitto " + std::to_string(index))
                                        .toBase64()
                                        .toStdString()));
        arguments.emplace("filename", "kvitto-" + std::to_string(index) + ".txt");
    }
    JSONValue message = JSONValue::Object{
        {"jsonrpc", "2.0"},
        {"id", index},
        {"method", "tools/call"},
        {"params",
         JSONValue::Object{{"name", writes ? "add_attachment" : "get_company"},
                           {"arguments", std::move(arguments)}}},
    };
    JSONValue grant = JSONValue::Object{
        {"client", "Bänk"}, {"companies", JSONValue::Array{companyId}}, {"permission", "drafts"}};
    return JSONValue(JSONValue::Object{{"type", "rpc"},
                                       {"id", index},
                                       {"message", std::move(message)},
                                       {"grant", std::move(grant)}})
        .encoded();
}

// Stands in for a user typing: every 2 ms another thread posts an event to the main thread and
// the probe records how long it waited there, in milliseconds. Unlike a timer that spins the
// loop, it lets the main thread sleep between events as it does in the app.
class InputProbe
{
public:
    void start()
    {
        m_latencies = std::make_shared<std::vector<double>>();
        m_stop = false;
        m_thread = std::thread([this, latencies = m_latencies] {
            while (!m_stop) {
                std::this_thread::sleep_for(2ms);
                const auto sent = std::chrono::steady_clock::now();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [latencies, sent] {
                        latencies->push_back(std::chrono::duration<double, std::milli>(
                                                 std::chrono::steady_clock::now() - sent)
                                                 .count());
                    },
                    Qt::QueuedConnection);
            }
        });
    }

    // The waits, sorted.
    std::vector<double> stop()
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::processEvents();
        std::vector<double> latencies = *m_latencies;
        std::sort(latencies.begin(), latencies.end());
        return latencies;
    }

private:
    std::shared_ptr<std::vector<double>> m_latencies;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Stands in for a user typing into a field of the window: every 20 ms another thread posts a key
// press to the field, and the probe records how long until the field painted after taking it,
// in milliseconds. Keys taken before one paint all show with it.
class KeyProbe : public QObject
{
public:
    explicit KeyProbe(QLineEdit& field)
        : m_field(field)
    {
        m_field.installEventFilter(this);
    }

    KeyProbe(const KeyProbe&) = delete;
    KeyProbe& operator=(const KeyProbe&) = delete;

    void start()
    {
        m_latencies.clear();
        m_taken.clear();
        m_stop = false;
        // Made here on first use, so that the key events made on the thread below find it.
        (void)QInputDevice::primaryKeyboard();
        m_thread = std::thread([this, field = &m_field] {
            while (!m_stop) {
                std::this_thread::sleep_for(20ms);
                {
                    std::lock_guard lock(m_mutex);
                    m_sent.push_back(std::chrono::steady_clock::now());
                }
                // Posting is safe from any thread; the field outlives this thread.
                QCoreApplication::postEvent(
                    field,
                    new QKeyEvent(
                        QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
            }
        });
    }

    // The times until shown, sorted.
    std::vector<double> stop()
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::processEvents();
        std::vector<double> latencies = m_latencies;
        std::sort(latencies.begin(), latencies.end());
        m_field.clear();
        return latencies;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_field && event->type() == QEvent::KeyPress) {
            std::lock_guard lock(m_mutex);
            if (!m_sent.empty()) {
                m_taken.push_back(m_sent.front());
                m_sent.erase(m_sent.begin());
            }
        } else if (watched == &m_field && event->type() == QEvent::Paint && !m_taken.empty()) {
            // Counted as the paint begins: what it draws is what the key changed.
            const auto now = std::chrono::steady_clock::now();
            for (const auto sent : m_taken)
                m_latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - sent).count());
            m_taken.clear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit& m_field;
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_sent;
    std::vector<std::chrono::steady_clock::time_point> m_taken;
    std::vector<double> m_latencies;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The wait 99 in 100 stayed within, of sorted waits.
double percentile99(const std::vector<double>& sorted)
{
    return sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
}

// The processor time the calling thread (or the whole process) has used, in milliseconds.
double cpuMs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// The answers that say the client was busy.
std::int64_t busyAnswers(const std::vector<std::string>& received)
{
    return std::count_if(received.begin(), received.end(), [](const std::string& frame) {
        return frame.find("\"code\":-32000") != std::string::npos;
    });
}

void BM_RelayedCalls(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int writeEvery = static_cast<int>(state.range(1));
    const int calls = rate * 2;
    double worstStall = 0;
    double p99 = 0;
    double worstKey = 0;
    double keyP99 = 0;
    double seconds = 0;
    double mainCpuMs = 0;
    double mainQueuedMs = 0;
    double processCpuMs = 0;
    std::int64_t lost = 0;
    std::int64_t busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = scratchLibrary();
        CompanyLibrary library(root);
        library.setUsesRelay(true);
        library.setRelayAllowsAI(true);
        const std::string companyId = *library.activeId();
        testing::LoopbackServer relay;
        relay.onHttp([](const testing::HttpRequest&) -> testing::HttpResponse {
            return {200, R"({"deviceId":"bänk","secret":"hemligt"})", {}};
        });
        ::setenv("VARNOLT_RELAY_URL", relay.url("/").c_str(), 1);
        auto session = std::make_unique<CompanySession>(library);
        FiscalYear year = session->database().observeFiscalYears().current().back();
        // The journal and a text field in one window, as the user types beside the list.
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* field = new QLineEdit(window.get());
        layout->addWidget(field);
        auto* journal =
            new VouchersView(session->database(), year, LegalForm::limitedCompany, window.get());
        layout->addWidget(journal);
        window->resize(1200, 740);
        window->show();
        // The journal listed and the session up, so the calls meet the window as the user has it.
        runUntil([&] {
            return journal->table()->model()->rowCount() > 0 && relay.sessionCount() > 0
                   && !relay.received(0).empty();
        });
        state.ResumeTiming();

        std::atomic<bool> answered{false};
        std::thread feeder([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 1; i <= calls; ++i) {
                std::this_thread::sleep_until(start
                                              + i * std::chrono::microseconds(1'000'000) / rate);
                relay.sendText(0, rpcFrame(i, writeEvery, companyId));
            }
            // The hello, then one answer per call.
            answered = relay.waitForReceived(0, static_cast<std::size_t>(calls) + 1, 120s);
        });
        InputProbe probe;
        KeyProbe keys(*field);
        QElapsedTimer clock;
        QEventLoop loop;
        const double cpuBefore = threadCpuMs();
        const double queuedBefore = threadQueuedMs();
        const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        probe.start();
        keys.start();
        clock.start();
        std::thread waiter([&] {
            feeder.join();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        waiter.join();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        const std::vector<double> waits = probe.stop();
        const std::vector<double> keyWaits = keys.stop();
        mainCpuMs += threadCpuMs() - cpuBefore;
        mainQueuedMs += threadQueuedMs() - queuedBefore;
        processCpuMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        if (!waits.empty())
            worstStall = std::max(worstStall, waits.back());
        p99 = std::max(p99, percentile99(waits));
        if (!keyWaits.empty())
            worstKey = std::max(worstKey, keyWaits.back());
        keyP99 = std::max(keyP99, percentile99(keyWaits));

        state.PauseTiming();
        const std::vector<std::string> received = relay.received(0);
        lost += static_cast<std::int64_t>(calls + 1) - static_cast<std::int64_t>(received.size());
        busy += busyAnswers(received);
        window.reset();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = worstStall;
    state.counters["p99_ms"] = p99;
    state.counters["key_ms"] = worstKey;
    state.counters["key_p99_ms"] = keyP99;
    state.counters["main_cpu_ms"] = mainCpuMs;
    state.counters["main_queued_ms"] = mainQueuedMs;
    state.counters["process_cpu_ms"] = processCpuMs;
    state.counters["answered_per_s"] =
        static_cast<double>(calls * state.iterations() - lost) / seconds;
    state.counters["busy"] = static_cast<double>(busy);
    state.counters["lost"] = static_cast<double>(lost);
}

BENCHMARK(BM_RelayedCalls)
    ->ArgNames({"calls_per_s", "write_every"})
    ->Args({1000, 0})
    ->Args({1000, 10})
    ->Args({1000, 1})
    ->Args({2000, 0})
    ->Args({2000, 10})
    ->Args({2000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varnolt::bench

int main(int argc, char** argv)
{
    return varnolt::bench::runBenchmarks(
        argc, argv, "varnolt-relay-bench", varnolt::bench::Widgets::offscreen);
}
