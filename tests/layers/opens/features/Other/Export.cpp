/*
 * Wraps the path in a QFile; constructing it does not open anything.
 */
#include <QFile>

void save(const QString& path)
{
    QFile file(path);
}
