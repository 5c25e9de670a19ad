#include "common/LanguageTable.h"
#include "common/RealRoot.h"
#include "common/SmallFileSystem.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/OwnFile.h"
#include "runtime/ServiceRecord.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

#include <cerrno>
#include <cstring>

Q_DECLARE_METATYPE(std::optional<ServiceRecord::Process>)
Q_DECLARE_METATYPE(std::optional<ServiceRecord::StopMark>)

// The files a later run reads to take up what this one started: their bytes
// are what a copy of the program installed over a running one must read,
// and what an older copy wrote must still be read.
class TestServiceRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void recordIsReadFromItsText_data();
    void recordIsReadFromItsText();
    void stopMarkIsReadFromItsText_data();
    void stopMarkIsReadFromItsText();
    void filesHoldTheirTextExactly();
    void aLinkInAFilesPlaceIsNotRead();
    void anEndRemovesOnlyWhatStillNamesIt();
    void aFileThatCannotBeWrittenSaysWhy_data();
    void aFileThatCannotBeWrittenSaysWhy();

private:
    ServiceRecord open();
    QByteArray fileText(QLatin1StringView suffix) const;
    void writeFile(QLatin1StringView suffix, const QByteArray &bytes) const;

    std::unique_ptr<TestEnvironment> m_env;
    QString m_folder;
    const QUuid m_id = QUuid::fromString(QStringLiteral("{6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b}"));
};

void TestServiceRecord::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_folder = m_env->path("services");
    QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestServiceRecord::cleanup()
{
    m_env.reset();
}

ServiceRecord TestServiceRecord::open()
{
    QString error;
    const int folder = OwnFile::openKeptFolder(m_folder, &error);
    if (folder < 0)
        qWarning("%s", qPrintable(error));
    return ServiceRecord(UniqueFd(folder), m_id);
}

QByteArray TestServiceRecord::fileText(QLatin1StringView suffix) const
{
    QFile file(m_folder + QStringLiteral("/6F1D2C3B-4A5E-4F60-8A7B-9C0D1E2F3A4B") + suffix);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void TestServiceRecord::writeFile(QLatin1StringView suffix, const QByteArray &bytes) const
{
    QFile file(m_folder + QStringLiteral("/6F1D2C3B-4A5E-4F60-8A7B-9C0D1E2F3A4B") + suffix);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestServiceRecord::recordIsReadFromItsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<ServiceRecord::Process>>("read");

    using P = ServiceRecord::Process;
    QTest::newRow("as written") << QByteArray("4242 987654\n") << std::optional<P>(P{4242, 987654});
    QTest::newRow("no line feed") << QByteArray("4242 987654") << std::optional<P>(P{4242, 987654});
    QTest::newRow("blanks around") << QByteArray(" 4242\t987654 \r\n") << std::optional<P>(P{4242, 987654});
    QTest::newRow("largest start time") << QByteArray("4242 18446744073709551615\n")
                                        << std::optional<P>(P{4242, 18446744073709551615ull});
    QTest::newRow("init's pid") << QByteArray("1 987654\n") << std::optional<P>();
    QTest::newRow("negative pid") << QByteArray("-4242 987654\n") << std::optional<P>();
    QTest::newRow("pid alone") << QByteArray("4242\n") << std::optional<P>();
    QTest::newRow("a third field") << QByteArray("4242 987654 1\n") << std::optional<P>();
    QTest::newRow("words") << QByteArray("pid start\n") << std::optional<P>();
    QTest::newRow("empty") << QByteArray() << std::optional<P>();
}

void TestServiceRecord::recordIsReadFromItsText()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<ServiceRecord::Process>, read);
    QCOMPARE(ServiceRecord::parseRecord(text), read);
    writeFile(QLatin1StringView(".pid"), text);
    QCOMPARE(open().process(), read);
}

void TestServiceRecord::stopMarkIsReadFromItsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<ServiceRecord::StopMark>>("read");

    using M = ServiceRecord::StopMark;
    const QByteArray boot("0b7f3c1e-52a4-4d2e-9a61-3f0c8e1d2b4a");
    QTest::newRow("as written") << "4242 123456 " + boot + '\n' << std::optional<M>(M{4242, 123456, boot});
    QTest::newRow("the leader alone") << QByteArray("4242\n") << std::optional<M>(M{4242, std::nullopt, {}});
    QTest::newRow("no boot") << QByteArray("4242 123456\n") << std::optional<M>();
    QTest::newRow("time not a number") << "4242 soon " + boot + '\n' << std::optional<M>();
    QTest::newRow("init's pid") << QByteArray("1\n") << std::optional<M>();
    QTest::newRow("empty") << QByteArray() << std::optional<M>();
}

void TestServiceRecord::stopMarkIsReadFromItsText()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<ServiceRecord::StopMark>, read);
    QCOMPARE(ServiceRecord::parseStopMark(text), read);
    writeFile(QLatin1StringView(".stop"), text);
    const ServiceRecord record = open();
    QCOMPARE(record.stopMark(), read);
    QVERIFY(record.hasStopMark());
}

void TestServiceRecord::filesHoldTheirTextExactly()
{
    const ServiceRecord record = open();
    QCOMPARE(record.writeProcess({4242, 987654}), QString());
    QCOMPARE(fileText(QLatin1StringView(".pid")), QByteArray("4242 987654\n"));
    QCOMPARE(record.writeStopMark({4242, 123456, "0b7f3c1e-52a4-4d2e-9a61-3f0c8e1d2b4a"}), QString());
    QCOMPARE(fileText(QLatin1StringView(".stop")), QByteArray("4242 123456 0b7f3c1e-52a4-4d2e-9a61-3f0c8e1d2b4a\n"));
    // Where the clock or the boot could not be read, the leader alone.
    QCOMPARE(record.writeStopMark({4242, 123456, {}}), QString());
    QCOMPARE(fileText(QLatin1StringView(".stop")), QByteArray("4242\n"));
    for (const char *suffix : {".pid", ".stop"}) {
        const QFile::Permissions mode =
            QFile::permissions(m_folder + QStringLiteral("/6F1D2C3B-4A5E-4F60-8A7B-9C0D1E2F3A4B") + QLatin1StringView(suffix));
        QCOMPARE(mode & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    }
}

void TestServiceRecord::aLinkInAFilesPlaceIsNotRead()
{
    const QString elsewhere = m_env->path("elsewhere") + QStringLiteral("/record");
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("4242 987654\n");
    target.close();
    const QString base = m_folder + QStringLiteral("/6F1D2C3B-4A5E-4F60-8A7B-9C0D1E2F3A4B");
    QVERIFY(QFile::link(elsewhere, base + QStringLiteral(".pid")));
    QVERIFY(QFile::link(elsewhere, base + QStringLiteral(".stop")));
    const ServiceRecord record = open();
    QCOMPARE(record.process(), std::nullopt);
    QCOMPARE(record.stopMark(), std::nullopt);
    QVERIFY(!record.hasStopMark());
    // Nor removed: it is not a file the program wrote.
    record.removeProcess();
    record.removeStopMark();
    QVERIFY(QFileInfo(base + QStringLiteral(".pid")).isSymLink());
    QVERIFY(QFileInfo(base + QStringLiteral(".stop")).isSymLink());
}

void TestServiceRecord::anEndRemovesOnlyWhatStillNamesIt()
{
    const ServiceRecord record = open();
    // A later start wrote its own meanwhile.
    QCOMPARE(record.writeProcess({5151, 2000}), QString());
    QCOMPARE(record.writeStopMark({5151, 2100, "0b7f3c1e-52a4-4d2e-9a61-3f0c8e1d2b4a"}), QString());
    record.removeProcessOf({4242, 1000});
    record.removeStopMarkOf(4242, 1100);
    record.removeStopMarkOf(5151, 2099);
    QCOMPARE(record.process(), std::optional<ServiceRecord::Process>({5151, 2000}));
    QVERIFY(record.hasStopMark());

    record.removeProcessOf({5151, 2000});
    record.removeStopMarkOf(5151, 2100);
    QCOMPARE(record.process(), std::nullopt);
    QVERIFY(!record.hasStopMark());
    QVERIFY(QDir(m_folder).isEmpty());
}

void TestServiceRecord::aFileThatCannotBeWrittenSaysWhy_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reasonKey"); // the program's own reason; none: the system's
    QTest::newRow("full disk") << "full disk" << "fr" << QString();
    // Removed while the program used it (the state folder was cleared).
    QTest::newRow("folder gone") << "folder gone" << "en" << QString();
    // The program's own refusals are its texts, in the user's language.
    QTest::newRow("a link in their place") << "link" << "fr" << "fileError.symbolicLink";
    QTest::newRow("a folder in their place") << "folder" << "ja" << "fileError.notRegularFile";
}

// A record or stop mark that cannot be written says why, for the service's
// log: a later run will not find what it would have named. The system's
// errors are told in its words, the program's own reasons in the user's
// language.
void TestServiceRecord::aFileThatCannotBeWrittenSaysWhy()
{
    QFETCH(QString, why);
    QFETCH(QString, language);
    QFETCH(QString, reasonKey);
    const LanguageTable table(language);
    const QString base = m_folder + QStringLiteral("/6F1D2C3B-4A5E-4F60-8A7B-9C0D1E2F3A4B");
    for (const QString &suffix : {QStringLiteral(".pid"), QStringLiteral(".stop")}) {
        if (why == QLatin1String("link"))
            QVERIFY(QFile::link(m_env->path("elsewhere") + QStringLiteral("/record"), base + suffix));
        if (why == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(base + suffix));
    }
    std::unique_ptr<SmallFileSystem> disk;
    if (why == QLatin1String("full disk")) {
        disk = std::make_unique<SmallFileSystem>(m_folder);
        if (!disk->mounted())
            QSKIP(qPrintable(TestPrivileges::notRootHere(QStringLiteral("mounting a small file system"))));
        QVERIFY(disk->fillLeaving(QStringLiteral("filler"), 0));
    }
    const ServiceRecord record = open();
    if (why == QLatin1String("folder gone"))
        QVERIFY(QDir(m_folder).removeRecursively());
    const QString processFailure = record.writeProcess({4242, 987654});
    const QString markFailure = record.writeStopMark({4242, 123456, "0b7f3c1e-52a4-4d2e-9a61-3f0c8e1d2b4a"});
    const QString expected = !reasonKey.isEmpty() ? localized(reasonKey)
        : QString::fromLocal8Bit(std::strerror(why == QLatin1String("full disk") ? ENOSPC : ENOENT));
    QCOMPARE(processFailure, expected);
    QCOMPARE(markFailure, expected);
    QCOMPARE(record.process(), std::nullopt);
    QVERIFY(!record.hasStopMark());
}

ZORLA_TEST(TestServiceRecord)
#include "tst_ServiceRecord.moc"
