// GUI test folders use the same runner with a QApplication.
#define QCoreApplication QApplication
#include <QApplication>
#include "common/TestMain.cpp"
