// GUI test folders use the same runner with a QApplication.
#include "common/TestMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const TestMain::Environment environment(argc, argv);
    QApplication app(argc, argv);
    return TestMain::run(app.arguments());
}
