#include "app/FormMain.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    resize(560, 440);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}
