#include "BlackOnWhite.h"
#include "common/TestMain.h"
#include "widgets/WrappedText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

// Wrapped text shows every stroke of its lines: the low ones of "_", "g"
// and "y" too, on the last line as on the others.
class TestWrappedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lowStrokesAreDrawn_data();
    void lowStrokesAreDrawn();
    void linesFollowTheWidgetsDirection_data();
    void linesFollowTheWidgetsDirection();
    void isolateGoesOnAcrossLines();
    void commandBreaksOnlyAtItsSpaces_data();
    void commandBreaksOnlyAtItsSpaces();
};

void TestWrappedText::initTestCase()
{
    QVERIFY2(!BlackOnWhite::family().isEmpty(), "DejaVu Sans (fonts-dejavu-core) could not be loaded");
}

void TestWrappedText::lowStrokesAreDrawn_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("text");
    for (const int size : {9, 10, 11, 12, 13, 16}) {
        QTest::addRow("underscores %dpx", size) << size << QStringLiteral("__________");
        QTest::addRow("two lines %dpx", size) << size << QStringLiteral("__________\n__________");
    }
}

void TestWrappedText::lowStrokesAreDrawn()
{
    QFETCH(int, pixelSize);
    QFETCH(QString, text);
    QWidget frame;
    BlackOnWhite::makeFrame(frame);
    WrappedText wrapped(BlackOnWhite::font(pixelSize), &BlackOnWhite::black, 0, &frame);
    wrapped.setText(text);
    const int width = 400;
    wrapped.setGeometry(0, 0, width, wrapped.heightForWidth(width));
    frame.resize(width, wrapped.height() + 20);
    const QImage image = frame.grab().toImage();
    // Each line's strokes: the dark pixels below the line's middle.
    const int lineHeight = wrapped.height() / int(text.count(QLatin1Char('\n')) + 1);
    for (int line = 0; line * lineHeight < wrapped.height(); ++line) {
        int dark = 0;
        for (int y = line * lineHeight + lineHeight / 2; y < (line + 1) * lineHeight + 4 && y < image.height(); ++y) {
            for (int x = 0; x < width; ++x)
                dark += BlackOnWhite::isInk(image.pixel(x, y)) ? 1 : 0;
        }
        QVERIFY2(dark > 0, qPrintable(QStringLiteral("line %1 of height %2").arg(line).arg(lineHeight)));
    }
}

namespace {

// `text` drawn black on white by a WrappedText `width` wide in `direction`.
QImage drawn(const QString &text, Qt::LayoutDirection direction, int width, int maxLines = 0)
{
    QWidget frame;
    BlackOnWhite::makeFrame(frame, direction);
    WrappedText wrapped(BlackOnWhite::font(12), &BlackOnWhite::black, maxLines, &frame);
    wrapped.setText(text);
    wrapped.setGeometry(0, 0, width, wrapped.heightForWidth(width));
    frame.resize(width, wrapped.height());
    return frame.grab().toImage();
}

} // namespace

void TestWrappedText::linesFollowTheWidgetsDirection_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("edge"); // what the line shows at its starting edge
    // A line of a right-to-left paragraph may begin with a name, a number or
    // a command: it is still laid out as part of that paragraph, the name
    // at the right edge, not the left.
    QTest::newRow("name first") << Qt::RightToLeft << QStringLiteral("Zorla Varuv يعمل الآن.")
                                << QStringLiteral("Zorla Varuv");
    QTest::newRow("isolated command first")
        << Qt::RightToLeft << QStringLiteral("\u2066python3 -m http.server\u2069 تشغل المنفذ")
        << QStringLiteral("python3 -m http.server");
    QTest::newRow("number first") << Qt::RightToLeft << QStringLiteral("10217)، وهي عملية لم يبدأها Zorla Varuv.")
                                  << QStringLiteral("10217");
    QTest::newRow("command's end first")
        << Qt::RightToLeft
        << QStringLiteral("المنفذ 31885 تشغله \u2066/root/.pyenv/versions/3.11.7/bin/python3 -m http.server 31885\u2069 (PID 10217)")
        << QStringLiteral("المنفذ 31885 تشغله");
    QTest::newRow("last of two lines") << Qt::RightToLeft << QStringLiteral("10217)، وهي عملية لم يبدأها Zorla Varuv.") << QStringLiteral("10217");
    QTest::newRow("left to right, name first") << Qt::LeftToRight << QStringLiteral("Zorla Varuv مرحبا")
                                               << QStringLiteral("Zorla Varuv");
}

void TestWrappedText::linesFollowTheWidgetsDirection()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, text);
    QFETCH(QString, edge);
    const int width = 300;
    const int maxLines = QByteArray(QTest::currentDataTag()) == "last of two lines" ? 1 : 0;
    const QImage whole = drawn(text, direction, width, maxLines);
    const QImage part = drawn(edge, direction, width, maxLines);
    QCOMPARE(whole.width(), part.width());
    // Where the part alone has ink, the whole line draws the same.
    int inked = 0, differing = 0;
    for (int y = 0; y < std::min(part.height(), whole.height()); ++y) {
        for (int x = 0; x < width; ++x) {
            const bool ink = BlackOnWhite::isInk(part.pixel(x, y));
            inked += ink ? 1 : 0;
            differing += ink && !BlackOnWhite::isInk(whole.pixel(x, y)) ? 1 : 0;
        }
    }
    QVERIFY(inked > 20);
    QVERIFY2(differing <= inked / 20, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
}

namespace {

// The ink of `image` between rows `top` and `bottom`, cut to its box.
QImage inkOf(const QImage &image, int top, int bottom)
{
    QRect box;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (BlackOnWhite::isInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return image.copy(box);
}

} // namespace

// A left-to-right piece (a command) cut across lines of a right-to-left
// text reads as it does in a left-to-right one, its last line included:
// "end…", not "…end".
void TestWrappedText::isolateGoesOnAcrossLines()
{
    QString text = QStringLiteral("\u2066");
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("abcd efgh ");
    text += QStringLiteral("end\u2026\u2069");
    const int width = 200;
    const QImage rightToLeft = drawn(text, Qt::RightToLeft, width);
    const QImage leftToRight = drawn(text, Qt::LeftToRight, width);
    QCOMPARE(rightToLeft.size(), leftToRight.size());
    const QFontMetrics metrics(BlackOnWhite::font(12));
    QVERIFY(rightToLeft.height() >= 3 * metrics.height());
    // The last line's row, without the low strokes of the one above.
    const int top = rightToLeft.height() - metrics.height() + 2;
    const QImage mine = inkOf(rightToLeft, top, rightToLeft.height());
    const QImage theirs = inkOf(leftToRight, top, leftToRight.height());
    // Placed on another fraction of a pixel, the same ink may be one wider.
    QVERIFY2(std::abs(mine.width() - theirs.width()) <= 1 && mine.height() == theirs.height(),
             qPrintable(QStringLiteral("%1x%2, %3x%4").arg(mine.width()).arg(mine.height()).arg(theirs.width()).arg(theirs.height())));
    int differing = 0;
    for (int y = 0; y < mine.height(); ++y) {
        for (int x = 0; x < std::min(mine.width(), theirs.width()); ++x)
            differing += BlackOnWhite::isInk(mine.pixel(x, y)) != BlackOnWhite::isInk(theirs.pixel(x, y)) ? 1 : 0;
    }
    QVERIFY2(differing <= mine.width() * mine.height() / 4, qPrintable(QString::number(differing)));
}

ZORLA_TEST(TestWrappedText)
void TestWrappedText::commandBreaksOnlyAtItsSpaces_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("text");
    const QString command = QStringLiteral("\u2066/usr/bin/python3 -m http.server --bind 127.0.0.1 31885\u2069");
    QTest::newRow("English") << Qt::LeftToRight
                             << QStringLiteral("Port 31885 is held by ") + command
            + QStringLiteral(" (PID\u00a010217), a process Zorla Varuv did not start.");
    QTest::newRow("French") << Qt::LeftToRight
                            << QStringLiteral("Le port 31885 est occupé par ") + command
            + QStringLiteral(" (PID\u00a010217), un processus que Zorla Varuv n’a pas lancé.");
    QTest::newRow("Arabic") << Qt::RightToLeft
                            << QStringLiteral("المنفذ 31885 تشغله ") + command + QStringLiteral(" (PID\u00a010217)، وهي عملية.");
    QTest::newRow("combining marks") << Qt::LeftToRight
                                     << QStringLiteral("Held by \u2066cafe\u0301-bar --e\u0301te\u0301 x\u2069 now.");
}

void TestWrappedText::commandBreaksOnlyAtItsSpaces()
{
    // Wherever the lines end, a command's lines end at its spaces, and the
    // lines together are the text.
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, text);
    QWidget frame;
    BlackOnWhite::makeFrame(frame, direction);
    WrappedText wrapped(BlackOnWhite::font(11), &BlackOnWhite::black, 0, &frame);
    wrapped.breakIsolatesOnlyAtSpaces();
    wrapped.setText(text);
    const qsizetype opened = text.indexOf(QChar(0x2066));
    const qsizetype closed = text.indexOf(QChar(0x2069));
    // From the width of the widest word on: a narrower line breaks a word anywhere.
    int widest = 0;
    for (const QString &word : text.split(QLatin1Char(' ')))
        widest = std::max(widest, QFontMetrics(wrapped.font()).horizontalAdvance(word) + 2);
    for (int width = widest; width <= 400; width += 5) {
        const QStringList lines = wrapped.lines(width);
        QCOMPARE(lines.join(QString()), text);
        qsizetype end = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            end += lines.at(i).size();
            if (end > opened + 1 && end < closed) {
                QVERIFY2(text.at(end - 1).isSpace(),
                         qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join(QStringLiteral(" | ")))));
            }
        }
        // The process id stays with its number.
        for (const QString &line : lines)
            QVERIFY2(!line.endsWith(QStringLiteral("(PID\u00a0")) && !line.endsWith(QStringLiteral("(PID")), qPrintable(line));
    }
}

#include "tst_WrappedText.moc"
