#include "common/TestMain.h"

#include <QTest>

#include <memory>

namespace TestMain {

QMap<QString, Factory> &registry()
{
    static QMap<QString, Factory> classes;
    return classes;
}

int run(QStringList arguments)
{
    const auto &classes = registry();
    QStringList names = classes.keys();
    if (arguments.size() > 1 && classes.contains(arguments.at(1))) {
        names = {arguments.at(1)};
        arguments.removeAt(1);
    }
    int failures = 0;
    for (const QString &name : names) {
        std::unique_ptr<QObject> test(classes.value(name)());
        failures += QTest::qExec(test.get(), arguments);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace TestMain
