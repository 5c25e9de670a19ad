/*
 * Checks how VNCQualitySettings reads its stored preferences, clears them and lists frame
 * encodings. The data-driven test writes raw settings text for each key and expects load() to turn
 * that text into a field, or to fall back to the default-constructed value. So Q{} stands for "all
 * defaults" throughout. The reset test stores every key, runs resetToDefaults() and checks that
 * only the keys named by keys() are removed. The last test pins the encoding order of each profile
 * and the raw colour-depth mapping.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "remote/VNCQualitySettings.h"

#include <QTest>

using Q = VNCQualitySettings;
using StoredValues = QList<std::pair<const PreferenceKey *, const char *>>; // settings.ini text per key
// Lets VNCQualitySettings travel in a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(VNCQualitySettings)

class TestVNCQualitySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsWithFallbacks_data()
    {
        QTest::addColumn<StoredValues>("stored");
        QTest::addColumn<Q>("expected");
        QTest::newRow("nothing stored") << StoredValues{} << Q{};
        Q best;
        best.encodingProfile = Q::EncodingProfile::bestCompression;
        QTest::newRow("profile") << StoredValues{{&Preferences::vncEncodingProfile, "bestCompression"}} << best;
        // Profile names are matched case-sensitively: a name that differs only in case is
        // unreadable and leaves the default profile.
        QTest::newRow("profile other case") << StoredValues{{&Preferences::vncEncodingProfile, "BestCompression"}} << Q{};
        QTest::newRow("profile unknown") << StoredValues{{&Preferences::vncEncodingProfile, "turbo"}} << Q{};
        Q medium;
        medium.colorDepth = Q::ColorDepth::medium;
        QTest::newRow("depth 16") << StoredValues{{&Preferences::vncColorDepth, "16"}} << medium;
        // Here only 16 changes the depth. 24 maps to the default depth (see colorDepthFromRaw(24)
        // below), so it also equals Q{}. 32, 8, 0 and non-numeric text are unreadable and fall
        // back.
        for (const char *depth : {"24", "32", "8", "0", "sixteen"})
            QTest::addRow("depth %s", depth) << StoredValues{{&Preferences::vncColorDepth, depth}} << Q{};
        Q allKeys;
        allKeys.inputMode = Q::InputMode::allKeysIncludingHotkeys;
        QTest::newRow("input 3") << StoredValues{{&Preferences::vncInputMode, "3"}} << allKeys;
        Q viewOnly;
        viewOnly.inputMode = Q::InputMode::viewOnly;
        // Zero is a real mode and not a missing value: it must yield viewOnly rather than the
        // default.
        QTest::newRow("input 0 counts as present") << StoredValues{{&Preferences::vncInputMode, "0"}} << viewOnly;
        for (const char *mode : {"4", "-1", "two"})
            QTest::addRow("input %s", mode) << StoredValues{{&Preferences::vncInputMode, mode}} << Q{};
        Q off;
        off.isScalingEnabled = false;
        off.useDisplayLink = false;
        off.isClipboardRedirectionEnabled = false;
        off.isShared = false;
        // The switch reader ignores case and surrounding spaces, and accepts false, 0 and no as
        // off.
        QTest::newRow("switches false")
            << StoredValues{{&Preferences::vncScalingEnabled, "false"}, {&Preferences::vncUseDisplayLink, "0"}, {&Preferences::vncClipboardEnabled, "no"}, {&Preferences::vncShared, " NO "}}
            << off;
        // A text the preferences table cannot read is its default, as the Remote pane shows it.
        QTest::newRow("switches unreadable")
            << StoredValues{{&Preferences::vncScalingEnabled, "enabled"}, {&Preferences::vncUseDisplayLink, "of"}, {&Preferences::vncClipboardEnabled, "maybe"}, {&Preferences::vncShared, "-1"}}
            << Q{};
        QTest::newRow("switches on and off")
            << StoredValues{{&Preferences::vncScalingEnabled, "off"}, {&Preferences::vncUseDisplayLink, "Off"}, {&Preferences::vncClipboardEnabled, " off "}, {&Preferences::vncShared, "OFF"}}
            << off;
        // Whether each of these texts is read as on or is unreadable, the expected result is the
        // default. So this row only checks that none of them is read as off.
        QTest::newRow("switches true")
            << StoredValues{{&Preferences::vncScalingEnabled, "true"}, {&Preferences::vncUseDisplayLink, "2"}, {&Preferences::vncClipboardEnabled, "YES"}, {&Preferences::vncShared, "1"}}
            << Q{};
    }
    void loadsWithFallbacks()
    {
        QFETCH(StoredValues, stored);
        QFETCH(Q, expected);
        TestEnvironment env;
        // Raw text is stored rather than typed values, so that load() has to parse each text
        // itself.
        for (const auto &[key, text] : stored)
            AppSettings::setText(*key, QString::fromUtf8(text));
        QCOMPARE(Q::load(), expected);
    }

    void resetRemovesOnlyTheSevenKeys()
    {
        TestEnvironment env;
        for (const PreferenceKey &key : Q::keys())
            AppSettings::setText(key, QStringLiteral("0"));
        AppSettings::setValue(Preferences::vncOptimizeTarget, QStringLiteral("w1280"));
        // Confirms that the stored zeros took effect, so the later match with Q{} shows the reset
        // removed them rather than load() never reading them.
        QCOMPARE(Q::load().isShared, false);
        Q::resetToDefaults();
        QCOMPARE(Q::load(), Q{});
        for (const PreferenceKey &key : Q::keys())
            QVERIFY(!AppSettings::contains(key));
        // vncOptimizeTarget is outside keys(), so the reset must leave its value alone.
        QCOMPARE(AppSettings::value(Preferences::vncOptimizeTarget), QStringLiteral("w1280"));
    }

    void encodingsPerProfile()
    {
        using E = Q::FrameEncoding;
        QCOMPARE(Q::frameEncodings(Q::EncodingProfile::raw), (QList<E>{E::copyRect, E::raw}));
        QCOMPARE(Q::frameEncodings(Q::EncodingProfile::fast), (QList<E>{E::zrle, E::copyRect, E::hextile, E::tight, E::zlib, E::raw}));
        QCOMPARE(Q::frameEncodings(Q::EncodingProfile::bestCompression),
                 (QList<E>{E::tight, E::zrle, E::copyRect, E::hextile, E::zlib, E::raw}));
        QCOMPARE(Q::frameEncodings(Q::EncodingProfile::appleOnly), (QList<E>{E::zrle, E::copyRect, E::hextile, E::raw}));
        // The enum values are the protocol numbers: the session test compares them directly with
        // what the server receives.
        QCOMPARE(int(E::zrle), 16);
        // There are four profiles, so the four checks above cover every one.
        QCOMPARE(allCases<Q::EncodingProfile>().size(), 4);
        QCOMPARE(Q::colorDepthFromRaw(24), std::optional(Q::ColorDepth::high));
        // 32 is not a known raw depth, which matches the "depth 32" row falling back to the
        // default.
        QCOMPARE(Q::colorDepthFromRaw(32), std::nullopt);
    }
};

ZORLA_TEST(TestVNCQualitySettings)
#include "tst_VNCQualitySettings.moc"
