/*
 * Keeps the list of long work now running and shows it in one line. A Told adds its text to the
 * shared RunningWork when made and takes it out when destroyed, and both emit changed(). Each
 * RunningWorkLine listens to that signal, waits a moment before it first appears, then rereads the
 * texts and shows or hides itself.
 */
#include "ui/RunningWork.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "ui/TextStyle.h"

namespace varnolt {

RunningWork& RunningWork::instance()
{
    // Never deleted, so a Told or a line that ends late in the shutdown still finds it.
    static auto* const work = new RunningWork;
    return *work;
}

RunningWork::Told::Told(const QString& text)
{
    RunningWork& work = instance();
    m_id = ++work.m_last;
    work.m_entries.push_back({m_id, text});
    emit work.changed();
}

RunningWork::Told::~Told()
{
    RunningWork& work = instance();
    // Matched by id and not by text: two exports with the same text are two entries, and the end
    // of one must leave the other.
    std::erase_if(work.m_entries, [this](const Entry& entry) { return entry.id == m_id; });
    emit work.changed();
}

QStringList RunningWork::texts() const
{
    QStringList texts;
    // Equal texts are told once, at the place of the first, and stay until the last work with that
    // text ends.
    for (const Entry& entry : m_entries)
        if (!texts.contains(entry.text))
            texts.push_back(entry.text);
    return texts;
}

RunningWorkLine::RunningWorkLine(QWidget* parent, std::chrono::milliseconds shownAfter)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    auto* busy = new QProgressBar(this);
    // An empty range makes Qt draw a moving busy bar instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(64, 10);
    row->addWidget(busy, 0, Qt::AlignVCenter);
    m_label = textLabel(this);
    setSecondary(m_label);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_wait.setSingleShot(true);
    m_wait.setInterval(shownAfter);
    connect(&m_wait, &QTimer::timeout, this, &RunningWorkLine::follow);
    // A wait already under way is not started again, so a second piece of work does not put off
    // the line; when all work ends within the wait, the timer stops and nothing is shown.
    connect(&RunningWork::instance(), &RunningWork::changed, this, [this] {
        // Shown at once when it shows already: another piece of work joins the line.
        if (!isHidden() || m_wait.interval() == 0)
            follow();
        else if (!RunningWork::instance().texts().isEmpty() && !m_wait.isActive())
            m_wait.start();
        else if (RunningWork::instance().texts().isEmpty())
            m_wait.stop();
    });
    hide();
    // Work already running when the line is made shows at once, without the wait.
    follow();
}

QString RunningWorkLine::text() const
{
    // isHidden() tells the line's own state, so the texts are given even while the window around
    // it is not on screen.
    return isHidden() ? QString() : m_label->text();
}

void RunningWorkLine::follow()
{
    const QStringList texts = RunningWork::instance().texts();
    m_label->setText(texts.join(QStringLiteral(" · ")));
    setVisible(!texts.isEmpty());
}

} // namespace varnolt
