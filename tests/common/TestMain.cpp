#include "common/TestMain.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace TestMain {

QMap<QString, Factory> &registry()
{
    static QMap<QString, Factory> classes;
    return classes;
}

} // namespace TestMain

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto &classes = TestMain::registry();
    QStringList names = classes.keys();
    if (args.size() > 1 && classes.contains(args.at(1))) {
        names = {args.at(1)};
        args.removeAt(1);
    }
    int failures = 0;
    for (const QString &name : names) {
        std::unique_ptr<QObject> test(classes.value(name)());
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
