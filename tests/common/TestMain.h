#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Each folder of tests builds one executable holding several test classes.
// A class registers itself with ZORLA_TEST(Class); the executable runs the
// class named by its first argument, or each of them in a process of its own.
//
// A test process's environment is set once, in main() before any thread
// runs (glibc's getenv, which Qt's threads call, is not safe against a
// change made meanwhile), and never changed afterwards: a class that needs
// variables of its own names them with ZORLA_TEST_WITH, a test function that
// needs others goes on in a process of its own started with them
// (runsWith), and children get theirs explicitly (QProcessEnvironment).
namespace TestMain {

using Factory = std::function<QObject *()>;

// A variable of a test process's environment: set to `value`, in which
// "{home}" stands for home(), "{dir}" for folder() and "{was}" for the
// variable's value before; removed when there is none.
struct Variable {
    QByteArray name;
    std::optional<QString> value;
};
using Variables = QList<Variable>;

struct Class {
    Factory factory;
    Variables variables;
};
QMap<QString, Class> &registry();

// What run() returns when nothing failed but a test function skipped: CTest
// reports the suite as skipped (SKIP_RETURN_CODE), never as passed.
constexpr int skippedExitCode = 77;

// Runs the class named by the first argument with the remaining arguments,
// or each class in a process of its own; named "Class:part/parts", the
// class's test functions in `parts` parts (every parts-th one, from the
// part-th in the order declared), of which it runs one; 0 when every test function ran and
// passed, 1 when one failed, skippedExitCode when none failed and one or more
// skipped (each named, with its reason, at the end of standard output).
int run(QStringList arguments);

// Made first in main(), before any thread runs, for as long as the tests
// run: the tests reach no part of the user's desktop session or files. HOME
// and the XDG folders lie in home() (see TestEnvironment), the session bus
// is one nobody listens on unless a test starts it, and the variables of the
// class asked for (and of the test function, in a process runsWith started)
// are set. The process's folder goes when it ends.
class Environment
{
public:
    Environment(int argc, char **argv);
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;
};

// The folder HOME names, and a folder of this process beside it that
// TestEnvironment leaves alone.
QString home();
QString folder();

// The current test function (or data row) runs in a process of its own
// started with `variables`: true in that process, where the function goes
// on; false in the calling one, once that process has ended and its outcome
// is recorded as the function's: the caller returns at once.
bool runsWith(const Variables &variables);
// Whether this is such a process.
bool inItsOwnProcess();

struct Registration {
    Registration(const char *name, Factory factory, Variables variables = {})
    {
        registry().insert(QString::fromLatin1(name), {std::move(factory), std::move(variables)});
    }
};

} // namespace TestMain

#define ZORLA_TEST(Class) static TestMain::Registration zorlaTestRegistration##Class(#Class, [] { return new Class; });
// The class runs with these variables set (TestMain::Variable, …).
#define ZORLA_TEST_WITH(Class, ...)                                                                                    \
    static TestMain::Registration zorlaTestRegistration##Class(#Class, [] { return new Class; },                       \
                                                               TestMain::Variables{__VA_ARGS__});
