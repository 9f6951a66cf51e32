#include <QApplication>

#include "app/FormMain.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8("Автономный регистратор"));
    TForm1 form;
    Form1 = &form;
    form.setWindowTitle(QString::fromUtf8("Автономный регистратор"));
    form.show();
    return app.exec();
}
