/*
 * Table-driven test of KeySyms::fromQtKey, which turns a Qt key code plus the text that key
 * produced into an X11 keysym. Printable text gives its character's keysym, modifier and function
 * keys give fixed keysyms, and a key with neither gives 0.
 */
#include "common/TestMain.h"
#include "remote/KeySyms.h"

#include <QTest>

class TestKeySyms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("keysym");
        QTest::newRow("letter") << int(Qt::Key_A) << "a" << quint32('a');
        QTest::newRow("shifted letter") << int(Qt::Key_A) << "A" << quint32('A');
        // The text is the control character Ctrl+C produces, so the mapping must fall back to the
        // key code and give the lower-case letter.
        QTest::newRow("Ctrl+C gives its letter") << int(Qt::Key_C) << "\x03" << quint32('c');
        QTest::newRow("Latin-1") << int(Qt::Key_Eacute) << "é" << quint32(0xe9);
        // Characters above Latin-1 are expected as 0x01000000 plus their code point, here U+20AC.
        QTest::newRow("beyond Latin-1") << int(Qt::Key_unknown) << "€" << quint32(0x010020ac);
        QTest::newRow("Control") << int(Qt::Key_Control) << "" << quint32(0xffe3);
        QTest::newRow("Alt stands for Option") << int(Qt::Key_Alt) << "" << quint32(0xffe9);
        QTest::newRow("Meta stands for Command") << int(Qt::Key_Meta) << "" << quint32(0xffeb);
        // Meta and Super both map to the same keysym.
        QTest::newRow("Super stands for Command") << int(Qt::Key_Super_L) << "" << quint32(0xffeb);
        QTest::newRow("Return") << int(Qt::Key_Return) << "\r" << quint32(0xff0d);
        QTest::newRow("F12") << int(Qt::Key_F12) << "" << quint32(0xffc9);
        QTest::newRow("Left") << int(Qt::Key_Left) << "" << quint32(0xff51);
        // An unknown key with empty text gives 0, meaning nothing is sent.
        QTest::newRow("nothing to send") << int(Qt::Key_unknown) << "" << quint32(0);
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(quint32, keysym);
        // The same key code with different text, as in the first two rows, must give different
        // keysyms, so the text takes precedence where it is printable.
        QCOMPARE(KeySyms::fromQtKey(key, text), keysym);
    }
};

ZORLA_TEST(TestKeySyms)
#include "tst_KeySyms.moc"
