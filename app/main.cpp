#include "app/FormMain.h"
#include "platform/gui/Application.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QString title = QString::fromUtf8("Автономный регистратор");
    app.SetTitle(title);
    // An exception that escapes start-up or the loop is shown like one from a handler; the
    // program still ends normally.
    try {
        TForm1 form;
        Form1 = &form;
        form.setWindowTitle(title);
        app.SetMainWindow(&form);
        form.show();
        app.exec();
        app.SetMainWindow(nullptr);
    } catch (const std::exception &e) {
        app.SetMainWindow(nullptr);
        app.HandleException(e);
    } catch (...) {
        app.SetMainWindow(nullptr);
        app.HandleUnknownException();
    }
    return 0;
}
