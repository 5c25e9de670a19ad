#include "common/TestMain.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    TestMain::isolateFromTheSession();
    QCoreApplication app(argc, argv);
    return TestMain::run(app.arguments());
}
