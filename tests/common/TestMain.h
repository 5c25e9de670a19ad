#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Each folder of tests builds one executable holding several test classes.
// A class registers itself with ZORLA_TEST(Class); the executable runs the
// class named by its first argument, or all of them.
namespace TestMain {

using Factory = std::function<QObject *()>;
QMap<QString, Factory> &registry();

// What run() returns when nothing failed but a test function skipped: CTest
// reports the suite as skipped (SKIP_RETURN_CODE), never as passed.
constexpr int skippedExitCode = 77;

// Runs the class named by the first argument, or all of them, with the
// remaining arguments; 0 when every test function ran and passed, 1 when one
// failed, skippedExitCode when none failed and one or more skipped (each
// named, with its reason, at the end of standard output).
int run(QStringList arguments);

// Called first in main(): the tests reach no part of the user's desktop
// session (see TestMain.cpp).
void isolateFromTheSession();

struct Registration {
    Registration(const char *name, Factory factory) { registry().insert(QString::fromLatin1(name), std::move(factory)); }
};

} // namespace TestMain

#define ZORLA_TEST(Class) static TestMain::Registration zorlaTestRegistration##Class(#Class, [] { return new Class; });
