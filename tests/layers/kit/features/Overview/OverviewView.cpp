void round(QWidget* list)
{
    list->setStyleSheet(QStringLiteral("#toDoList { background: palette(alternate-base); }"));
}
