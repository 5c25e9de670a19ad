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

// Runs the class named by the first argument, or all of them, with the
// remaining arguments; 0 when every test passed.
int run(QStringList arguments);

struct Registration {
    Registration(const char *name, Factory factory) { registry().insert(QString::fromLatin1(name), std::move(factory)); }
};

} // namespace TestMain

#define ZORLA_TEST(Class) static TestMain::Registration zorlaTestRegistration##Class(#Class, [] { return new Class; });
