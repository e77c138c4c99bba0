/*
 * Converts the statement's path from UTF-8 and wraps it in a QFile.
 */
#include <QFileDialog>

ImportPreview readStatement(const std::string& path)
{
    QFile file(QString::fromStdString(path));
}
