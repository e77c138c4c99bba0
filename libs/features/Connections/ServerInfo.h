#pragma once

#include <QFrame>

#include "ui/Handoff.h"

namespace varnolt {

// The popup of the relay's info button: what the server does and what it keeps.
class ServerInfo : public QFrame
{
    Q_OBJECT

public:
    // A browser that fails to open the terms is told to `failed` (the screen's alert).
    explicit ServerInfo(QWidget* parent = nullptr, HandoffFailed failed = {});

    // Shows the popup beside `anchor`, on the screen the anchor is on.
    void showBeside(const QWidget* anchor);

    // Where a popup of `size` goes beside `anchor` (both in global coordinates) on a screen whose
    // free area is `screen`: after the anchor's trailing edge and centred on it, or before its
    // leading edge when it does not fit after it, and always moved wholly onto the screen.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

    // The relay host the texts name: the built-in one, whatever the environment points the client
    // at.
    static QString hostName();
    // "Villkor och integritet".
    static QString termsAddress();
};

} // namespace varnolt
