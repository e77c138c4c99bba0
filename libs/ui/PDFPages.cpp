#include "ui/PDFPages.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <QBuffer>
#include <QLayout>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QThread>
#include <QWidget>

#include <qpdf/qpdf-c.h>

namespace varnolt::PDFPages {

namespace {

// The writer makes its first page as soon as painting begins, so a document without pages is
// written here: a catalogue and an empty page tree.
QByteArray emptyDocument()
{
    QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n");
    const qsizetype catalogue = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const qsizetype tree = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    pdf += QByteArray::number(catalogue).rightJustified(10, '0') + " 00000 n \n";
    pdf += QByteArray::number(tree).rightJustified(10, '0') + " 00000 n \n";
    pdf +=
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QPalette lightPalette()
{
    QPalette palette(QColor(0xf0, 0xf0, 0xf0)); // button colour; the rest derived, light
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    return palette;
}

} // namespace

QRectF pageRect()
{
    return QRectF(QPointF(0, 0), QPageSize(QPageSize::A4).size(QPageSize::Point));
}

QByteArray render(const std::vector<PagePainter>& pages, const Progress& progress)
{
    if (pages.empty())
        return emptyDocument();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(72); // one device unit per point
        writer.setCreator(QString());
        writer.setTitle(QString());
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        const QRectF page = pageRect();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            painter.save();
            pages[i](painter, page);
            painter.restore();
            if (progress && !progress(static_cast<int>(i) + 1)) {
                painter.end();
                return {};
            }
        }
        painter.end();
    }
    return bytes;
}

QByteArray join(const std::vector<QByteArray>& parts)
{
    // qpdf's C interface: its C++ headers do not parse under the clang our lint uses.
    using Handle = std::unique_ptr<std::remove_pointer_t<qpdf_data>, void (*)(qpdf_data)>;
    auto open = [] {
        return Handle(qpdf_init(), [](qpdf_data data) { qpdf_cleanup(&data); });
    };
    auto failed = [](QPDF_ERROR_CODE code) {
        return (code & QPDF_ERRORS) != 0;
    };
    Handle joined = open();
    qpdf_set_suppress_warnings(joined.get(), QPDF_TRUE);
    if (failed(qpdf_empty_pdf(joined.get())))
        return {};
    // The parts are read in place and stay open until the joined document is written: their
    // pages' objects are copied then.
    std::vector<Handle> read;
    read.reserve(parts.size());
    for (const QByteArray& part : parts) {
        qpdf_data document = read.emplace_back(open()).get();
        qpdf_set_suppress_warnings(document, QPDF_TRUE);
        if (failed(qpdf_read_memory(document,
                                    "part",
                                    part.constData(),
                                    static_cast<unsigned long long>(part.size()),
                                    nullptr)))
            return {};
        const int count = qpdf_get_num_pages(document);
        if (count < 0)
            return {};
        for (int i = 0; i < count; ++i)
            if (failed(qpdf_add_page(joined.get(),
                                     document,
                                     qpdf_get_page_n(document, static_cast<std::size_t>(i)),
                                     QPDF_FALSE)))
                return {};
    }
    if (failed(qpdf_init_write_memory(joined.get())))
        return {};
    qpdf_set_minimum_pdf_version(joined.get(), "1.4");
    if (failed(qpdf_write(joined.get())))
        return {};
    return QByteArray(reinterpret_cast<const char*>(qpdf_get_buffer(joined.get())),
                      static_cast<qsizetype>(qpdf_get_buffer_length(joined.get())));
}

namespace {

// Qt's PDF writer writes one page at a time, each glyph with its own place, and compresses each
// page: a long document's pages are written in parts, each by a writer of its own on a thread of
// its own (fonts, shaping and writer stay on that thread), and the parts joined in order.
constexpr int maxParts = 4;

} // namespace

QByteArray renderInParts(int count,
                         const std::function<PagePainter(int index)>& painterOf,
                         const Progress& progress,
                         int pagesPerPart)
{
    const int parts = std::clamp(
        std::min(QThread::idealThreadCount(), count / std::max(pagesPerPart, 1)), 1, maxParts);
    if (parts == 1) {
        std::vector<PagePainter> painters;
        painters.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            painters.push_back(painterOf(i));
        return render(painters, progress);
    }

    // The parts tell the pages they wrote; the progress hears of them here, in order, on the
    // caller's thread, and its stop reaches every part at its next page.
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    int running = parts;
    bool stopped = false;
    std::vector<QByteArray> written(static_cast<std::size_t>(parts));
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(parts));
    for (int part = 0; part < parts; ++part)
        threads.emplace_back([&, part] {
            const auto index = static_cast<std::size_t>(part);
            try {
                std::vector<PagePainter> painters;
                for (int i = count * part / parts; i < count * (part + 1) / parts; ++i)
                    painters.push_back(painterOf(i));
                written[index] = render(painters, [&](int) {
                    const std::scoped_lock lock(mutex);
                    ++done;
                    changed.notify_all();
                    return !stopped;
                });
            } catch (...) {
                errors[index] = std::current_exception();
            }
            const std::scoped_lock lock(mutex);
            --running;
            changed.notify_all();
        });
    int told = 0;
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            changed.wait(lock, [&] { return done > told || running == 0; });
            const int now = done;
            lock.unlock();
            bool go = true;
            while (progress && go && told < now)
                go = progress(++told);
            lock.lock();
            if (!go) {
                stopped = true;
                break;
            }
        }
    }
    for (auto& thread : threads)
        thread.join();
    if (stopped)
        return {};
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
    if (std::ranges::any_of(written, [](const QByteArray& part) { return part.isEmpty(); }))
        return {};
    return join(written);
}

void paintWidget(QPainter& painter, const QRectF& page, QWidget& widget)
{
    widget.setPalette(lightPalette());
    widget.setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.ensurePolished();
    QSize size = widget.sizeHint().isValid() ? widget.sizeHint() : widget.size();
    size = size.boundedTo(page.size().toSize());
    widget.resize(size);
    if (widget.layout())
        widget.layout()->activate();
    const QPointF offset((page.width() - size.width()) / 2, (page.height() - size.height()) / 2);
    widget.render(&painter,
                  (page.topLeft() + offset).toPoint(),
                  QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

} // namespace varnolt::PDFPages
