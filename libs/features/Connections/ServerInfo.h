#pragma once

#include <QFrame>

namespace varnolt {

// The popup of the relay's info button: what the server does and what it keeps.
class ServerInfo : public QFrame
{
    Q_OBJECT

public:
    explicit ServerInfo(QWidget* parent = nullptr);

    // The relay host the texts name: the built-in one, whatever the environment points the client
    // at.
    static QString hostName();
    // "Villkor och integritet".
    static QString termsAddress();
};

} // namespace varnolt
