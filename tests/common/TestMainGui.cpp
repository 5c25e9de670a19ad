// GUI test folders use the same runner with a QApplication.
#define ZORLA_TEST_GUI
#include "common/TestMain.cpp"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return TestMain::run(app.arguments());
}
