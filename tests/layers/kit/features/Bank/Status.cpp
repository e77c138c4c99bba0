#include "ui/TextStyle.h"

QColor late()
{
    return QColor(0xc8, 0x64, 0x00);
}

QColor paid()
{
    // Once QColor(0x20, 0x90, 0x30); now the kit's tone.
    return toneColor(Tone::done);
}

void warn(QLabel* label)
{
    label->setStyleSheet(QStringLiteral("color: #d70015;"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
}
