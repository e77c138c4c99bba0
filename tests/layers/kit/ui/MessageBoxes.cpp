/*
 * Builds one fixed dark green from its red, green and blue parts.
 */
#include <QMessageBox>

QColor done()
{
    return {0x1e, 0x7b, 0x34};
}
