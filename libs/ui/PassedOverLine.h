#pragma once

#include <string>

#include <QLabel>

namespace varnolt {

// The line under a list that names the rows it passed over (Listed::notice()): rows another program
// wrote in a form this one does not read. Hidden while there are none.
class PassedOverLine : public QLabel
{
    Q_OBJECT

public:
    explicit PassedOverLine(QWidget* parent = nullptr);

    // A page holding `list` with a line under it, which is set to the new line.
    [[nodiscard]] static QWidget* withLineUnder(QWidget* list, PassedOverLine*& line);

    void setNotice(const std::string& notice);
};

} // namespace varnolt
