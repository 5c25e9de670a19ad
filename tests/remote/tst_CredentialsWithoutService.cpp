/*
 * Checks VNCCredentialStore when no Secret Service answers on the session bus. An asynchronous
 * save must report failure, and an asynchronous look-up must find nothing, as must the synchronous
 * readNow. The password text must appear neither in the captured stderr log nor in any file under
 * the temporary home. The look-up is queued after the save and awaited for up to 20 seconds, after
 * which the save's answer is expected to be there too.
 */
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "remote/VNCCredentialStore.h"

#include <QDirIterator>
#include <QTest>

// No Secret Service at all: nothing is stored anywhere else, and every
// look-up finds nothing.
class TestCredentialsWithoutService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savingFailsAndNothingIsFound()
    {
        // The test process's session bus is one nobody listens on.
        TestEnvironment env;
        const QUuid id = QUuid::createUuid();
        // Captures stderr from here on, so the store's log lines can be searched after every call
        // has answered.
        FdCapture capture(STDERR_FILENO);
        VNCCredentialStore store;
        QObject context;
        std::optional<bool> savedOk;
        std::optional<std::optional<VNCCredentialStore::Login>> found;
        store.save(id, QStringLiteral("Office"), QStringLiteral("ana"), QStringLiteral("pl4intext"), &context,
                   [&](bool ok) { savedOk = ok; });
        store.anyStoredAccount(id, QStringLiteral("Office"), &context, [&](auto login) { found = login; });
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 20000);
        // Checked only after the look-up answered, so the save, issued first, must have answered
        // by then.
        QCOMPARE(savedOk, std::optional(false));
        QCOMPARE(*found, std::nullopt);
        QCOMPARE(VNCCredentialStore::readNow(id, QStringLiteral("Office"), QStringLiteral("ana")), std::nullopt);
        // Its result is not checked; the call only has to return before the log is read.
        VNCCredentialStore::deleteAllNow(id, QStringLiteral("Office"));
        const QString log = capture.text();

        QVERIFY2(log.contains(QStringLiteral("(FAIL)")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("anyStoredAccount → NIL (list failed)")), qPrintable(log));
        // The plain password must not leak into the log in any form.
        QVERIFY(!log.contains(QStringLiteral("pl4intext")));
        // No file anywhere under the temporary home holds the password.
        QDirIterator files(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // Every file found must open for reading, or the test fails instead of passing over
            // it.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("pl4intext"), qPrintable(file.fileName()));
        }
    }
};

ZORLA_TEST(TestCredentialsWithoutService)
#include "tst_CredentialsWithoutService.moc"
