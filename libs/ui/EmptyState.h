#pragma once

#include <string_view>

#include <QString>
#include <QWidget>

class QLabel;

namespace varnolt {

// What a pane shows when it has nothing to show: a large icon, a title and a line of explanation,
// centred ("Inget räkenskapsår", "Skapa ett räkenskapsår under Inställningar (Ctrl+,).").
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    EmptyState(std::string_view symbol,
               const QString& title,
               const QString& description = {},
               QWidget* parent = nullptr);

    QString title() const;
    QString description() const;

    void setDescription(const QString& description);

private:
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace varnolt
