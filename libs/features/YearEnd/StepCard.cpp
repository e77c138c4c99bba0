/*
 * Draws one checklist row: a tinted rounded panel with a round marker beside a column of title,
 * optional content and an action row. The marker keeps no state of its own but reads the number
 * and the done flag from its card each time it paints, so the card's setters store the value and
 * ask the marker to repaint. Content and action are replaceable slots, and the constructor fills
 * them through the same setters that swap them later, once the layouts they go into exist.
 */
#include "features/YearEnd/StepCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/TextStyle.h"

namespace varnolt {

namespace {

// The round marker: the number in a grey circle, or a white check on green.
class StepMarker : public QWidget
{
public:
    explicit StepMarker(const StepCard* card, QWidget* parent)
        : QWidget(parent)
        , m_card(card)
    {
        // The check in paintEvent uses fixed coordinates inside this 28 by 28 square, so a new
        // size means moving those points too.
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = secondaryColor(palette());
        if (m_card->isDone()) {
            fill = toneColor(Tone::done, palette());
        } else {
            fill.setAlphaF(0.2f);
        }
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        QFont font = this->font();
        font.setBold(true);
        if (m_card->isDone()) {
            // A check drawn as two strokes, so it needs no icon theme.
            QPen pen(
                palette().color(QPalette::Base), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPainterPath check;
            check.moveTo(8.5, 14.5);
            check.lineTo(12.5, 18.5);
            check.lineTo(19.5, 10);
            painter.drawPath(check);
            // The check stands in place of the number, so a done card does not paint its number.
            return;
        }
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_card->number()));
    }

private:
    // Not owned. The card is also the marker's parent, so the marker goes when the card does.
    const StepCard* m_card;
};

} // namespace

StepCard::StepCard(
    int number, const QString& title, bool done, QWidget* content, QWidget* action, QWidget* parent)
    : QFrame(parent)
    , m_number(number)
    , m_done(done)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_marker = new StepMarker(this, this);
    row->addWidget(m_marker, 0, Qt::AlignTop);
    m_column = new QVBoxLayout;
    m_column->setSpacing(6);
    m_title = textLabel(title, this);
    m_title->setWordWrap(true);
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    m_column->addWidget(m_title);
    m_actionRow = new QHBoxLayout;
    m_actionRow->setContentsMargins(0, 2, 0, 0);
    // The action is inserted at index 0, ahead of this stretch, which keeps it at the left edge.
    m_actionRow->addStretch(1);
    m_column->addLayout(m_actionRow);
    row->addLayout(m_column, 1);
    setContent(content);
    setAction(action);
}

QString StepCard::title() const
{
    return m_title->text();
}

void StepCard::setNumber(int number)
{
    m_number = number;
    m_marker->update();
}

void StepCard::setDone(bool done)
{
    m_done = done;
    m_marker->update();
}

void StepCard::setContent(QWidget* content)
{
    // Without this, passing the current content again would delete the very widget that is then
    // inserted.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        // Index 1 is right below the title and pushes the action row from 1 to 2. Deleting the old
        // content has already taken it out of the layout.
        m_column->insertWidget(1, content);
    }
}

void StepCard::setAction(QWidget* action)
{
    if (m_action == action)
        return;
    delete m_action;
    m_action = action;
    if (action) {
        action->setParent(this);
        m_actionRow->insertWidget(0, action);
    }
}

void StepCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::Mid);
    fill.setAlphaF(0.25f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QFrame::paintEvent(event);
}

} // namespace varnolt
