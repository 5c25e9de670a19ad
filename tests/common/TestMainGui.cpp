// GUI test folders use the same runner with a QApplication.
#include "common/TestMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    TestMain::isolateFromTheSession();
    QApplication app(argc, argv);
    return TestMain::run(app.arguments());
}
