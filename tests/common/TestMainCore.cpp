/*
 * Runs the test executable without a GUI: isolate the environment, then run the requested classes.
 */
#include "common/TestMain.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Must precede QCoreApplication, so variables are set before any thread starts.
    const TestMain::Environment environment(argc, argv);
    QCoreApplication app(argc, argv);
    return TestMain::run(app.arguments());
}
