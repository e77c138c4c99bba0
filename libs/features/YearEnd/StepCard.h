#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace varnolt {

// One numbered step of the year-end checklist: a round marker with the number, or a check on green
// once the step is done, beside the title, the explanation and at most a row of controls. The
// caller decides everything it shows.
class StepCard : public QFrame
{
    Q_OBJECT

public:
    // The card takes `content` and `action`; either may be null.
    StepCard(int number,
             const QString& title,
             bool done,
             QWidget* content,
             QWidget* action,
             QWidget* parent = nullptr);

    int number() const { return m_number; }

    QString title() const;

    bool isDone() const { return m_done; }

    QWidget* content() const { return m_content; }

    QWidget* action() const { return m_action; }

    void setNumber(int number);
    void setDone(bool done);
    // Replaces the content or the action (the old one is deleted).
    void setContent(QWidget* content);
    void setAction(QWidget* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number = 0;
    bool m_done = false;
    QWidget* m_marker = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_actionRow = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_action = nullptr;
};

} // namespace varnolt
