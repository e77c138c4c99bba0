// Paints the whole page rectangle white with the painter it is given.
void paper(QPainter& painter, QRect page)
{
    painter.fillRect(page, Qt::white);
}
