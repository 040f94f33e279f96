// The tonal-spot port against vectors computed by the reference library
// (scripts/oracle/material/gen.mjs), plus HCT properties that hold for any
// correct solver.

#include "theme/brand.h"
#include "theme/brand_scheme.h"
#include "theme/dynamic_scheme.h"
#include "theme/hct.h"
#include "theme/material_scheme.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <utility>

using namespace lumo::material;

namespace {

// Parses one colour from the vectors, written as hex digits, e.g. "FF000000" gives 0xFF000000.
// Text that is not hex, that is empty, or that is too large for 32 bits leaves ok false. qFatal
// then stops the whole run rather than one check, because no comparison means anything once the
// vector file is malformed.
Argb argbOf(const QJsonValue& value)
{
    bool ok = false;
    const Argb argb = value.toString().toUInt(&ok, 16);
    if (!ok)
        qFatal("bad colour in vectors: %s", qPrintable(value.toString()));
    return argb;
}

// Writes a colour as eight upper-case hex digits with leading zeros, so failure messages use the
// same form as the vector file. For example, 0x00FF00 gives "ff00", then "FF00", then "0000FF00".
QString hex(Argb argb)
{
    return QString::number(argb, 16).toUpper().rightJustified(8, u'0');
}

// Pairs each role name, as keyed in the vectors, with a pointer to the SchemeColors member that
// holds it. Because of this table the tests can walk every role in one loop, reading through
// got.*member. The order of entries matters only for the order of names in failure messages.
const std::pair<const char*, Argb SchemeColors::*> kRoles[] = {
    {"primary", &SchemeColors::primary},
    {"onPrimary", &SchemeColors::onPrimary},
    {"primaryContainer", &SchemeColors::primaryContainer},
    {"onPrimaryContainer", &SchemeColors::onPrimaryContainer},
    {"inversePrimary", &SchemeColors::inversePrimary},
    {"secondary", &SchemeColors::secondary},
    {"onSecondary", &SchemeColors::onSecondary},
    {"secondaryContainer", &SchemeColors::secondaryContainer},
    {"onSecondaryContainer", &SchemeColors::onSecondaryContainer},
    {"tertiary", &SchemeColors::tertiary},
    {"onTertiary", &SchemeColors::onTertiary},
    {"tertiaryContainer", &SchemeColors::tertiaryContainer},
    {"onTertiaryContainer", &SchemeColors::onTertiaryContainer},
    {"error", &SchemeColors::error},
    {"onError", &SchemeColors::onError},
    {"errorContainer", &SchemeColors::errorContainer},
    {"onErrorContainer", &SchemeColors::onErrorContainer},
    {"background", &SchemeColors::background},
    {"onBackground", &SchemeColors::onBackground},
    {"surface", &SchemeColors::surface},
    {"onSurface", &SchemeColors::onSurface},
    {"surfaceVariant", &SchemeColors::surfaceVariant},
    {"onSurfaceVariant", &SchemeColors::onSurfaceVariant},
    {"surfaceDim", &SchemeColors::surfaceDim},
    {"surfaceBright", &SchemeColors::surfaceBright},
    {"surfaceContainerLowest", &SchemeColors::surfaceContainerLowest},
    {"surfaceContainerLow", &SchemeColors::surfaceContainerLow},
    {"surfaceContainer", &SchemeColors::surfaceContainer},
    {"surfaceContainerHigh", &SchemeColors::surfaceContainerHigh},
    {"surfaceContainerHighest", &SchemeColors::surfaceContainerHighest},
    {"inverseSurface", &SchemeColors::inverseSurface},
    {"inverseOnSurface", &SchemeColors::inverseOnSurface},
    {"outline", &SchemeColors::outline},
    {"outlineVariant", &SchemeColors::outlineVariant},
    {"shadow", &SchemeColors::shadow},
    {"scrim", &SchemeColors::scrim},
    {"surfaceTint", &SchemeColors::surfaceTint},
    {"primaryFixed", &SchemeColors::primaryFixed},
    {"primaryFixedDim", &SchemeColors::primaryFixedDim},
    {"onPrimaryFixed", &SchemeColors::onPrimaryFixed},
    {"onPrimaryFixedVariant", &SchemeColors::onPrimaryFixedVariant},
    {"secondaryFixed", &SchemeColors::secondaryFixed},
    {"secondaryFixedDim", &SchemeColors::secondaryFixedDim},
    {"onSecondaryFixed", &SchemeColors::onSecondaryFixed},
    {"onSecondaryFixedVariant", &SchemeColors::onSecondaryFixedVariant},
    {"tertiaryFixed", &SchemeColors::tertiaryFixed},
    {"tertiaryFixedDim", &SchemeColors::tertiaryFixedDim},
    {"onTertiaryFixed", &SchemeColors::onTertiaryFixed},
    {"onTertiaryFixedVariant", &SchemeColors::onTertiaryFixedVariant},
};

// Every member of SchemeColors is listed above.
static_assert(sizeof(SchemeColors) == std::size(kRoles) * sizeof(Argb));

} // namespace

// _vectors is filled once in initTestCase and read by every data function and test after it. A
// failed load in initTestCase therefore skips the whole class.
class MaterialSchemeTest : public QObject {
    Q_OBJECT

    QJsonObject _vectors;

    // Shared by both data-driven scheme tests, so each entry under "schemes" gives one row in each
    // of them. The row carries the whole scheme object as "expected", and each test takes its own
    // part of it: "colors" or "keyColors". A row name reads like "<seed> dark contrast 0.5", and
    // %g prints a contrast of zero as "0".
    void addSchemeRows()
    {
        QTest::addColumn<Argb>("seed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("contrast");
        QTest::addColumn<QJsonObject>("expected");
        for (const QJsonValue& v : _vectors[u"schemes"].toArray()) {
            const QJsonObject scheme = v.toObject();
            const bool dark = scheme[u"dark"].toBool();
            const double contrast = scheme[u"contrast"].toDouble();
            // Both the seed's text and its parsed value go into the row. The text names the row;
            // the parsed value is what reaches the code under test.
            QTest::addRow("%s %s contrast %g", qPrintable(scheme[u"seed"].toString()), dark ? "dark" : "light",
                          contrast)
                << argbOf(scheme[u"seed"]) << dark << contrast << scheme;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If LUMO_TEST_DATA is unset, the path becomes "/material_scheme_vectors.json" at the
        // filesystem root, and the open below fails with that name in the message.
        const QString dir = qEnvironmentVariable("LUMO_TEST_DATA");
        QFile file(dir + QStringLiteral("/material_scheme_vectors.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // If the text is not a JSON object, fromJson(...).object() gives an empty object. The
        // emptiness checks that follow then fail, rather than failing later on.
        _vectors = QJsonDocument::fromJson(file.readAll()).object();
        // Both arrays must be non-empty. Otherwise the data-driven tests would get zero rows, and
        // the solver loop would check nothing, and all of them would pass without testing
        // anything.
        QVERIFY(!_vectors[u"schemes"].toArray().isEmpty());
        QVERIFY(!_vectors[u"solved"].toArray().isEmpty());
    }

    void everyRoleMatchesReference_data() { addSchemeRows(); }
    void everyRoleMatchesReference()
    {
        QFETCH(Argb, seed);
        QFETCH(bool, dark);
        QFETCH(double, contrast);
        QFETCH(QJsonObject, expected);
        const QJsonObject colors = expected[u"colors"].toObject();
        // This count check works together with the contains check in the loop. Together they
        // require the reference to hold exactly the roles in kRoles, no more and no fewer.
        QCOMPARE(colors.size(), qsizetype(std::size(kRoles)));

        const SchemeColors got = tonalSpot(seed, dark, contrast);
        // Every mismatching role is collected before anything is reported. One failure then lists
        // entries such as "primary FF112233 (want FF112244)" instead of stopping at the first
        // wrong role.
        QStringList wrong;
        for (const auto& [name, member] : kRoles) {
            QVERIFY2(colors.contains(QLatin1String(name)), name);
            const Argb want = argbOf(colors[QLatin1String(name)]);
            if (got.*member != want)
                wrong << QStringLiteral("%1 %2 (want %3)").arg(QLatin1String(name), hex(got.*member), hex(want));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The schemes compiled in for the brand seed are the ones the port computes.
    void brandSchemesAreTheSeedsTonalSpot_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void brandSchemesAreTheSeedsTonalSpot()
    {
        QFETCH(bool, dark);
        // Called with only the seed and the brightness, so the contrast is whatever tonalSpot uses
        // when none is given. The compiled brandLight and brandDark tables must equal this output
        // role by role. A change to the solver that is not carried into those tables fails here.
        const SchemeColors computed = tonalSpot(lumo::brand::seed, dark);
        const SchemeColors& built = dark ? brandDark : brandLight;
        QStringList wrong;
        for (const auto& [name, member] : kRoles)
            if (built.*member != computed.*member)
                wrong << QStringLiteral("%1 %2 (computed %3)").arg(QLatin1String(name), hex(built.*member), hex(computed.*member));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The palettes' key colours come from a binary search of its own, which
    // the roles above never show directly.
    void paletteKeyColorsMatchReference_data() { addSchemeRows(); }
    // A key colour missing from "keyColors" reads as an undefined value, and argbOf turns that
    // into a fatal error. The QCOMPARE inside the loop stops at the first palette that differs,
    // and its message names no palette, only the two hex strings.
    void paletteKeyColorsMatchReference()
    {
        QFETCH(Argb, seed);
        QFETCH(bool, dark);
        QFETCH(double, contrast);
        QFETCH(QJsonObject, expected);
        const QJsonObject keys = expected[u"keyColors"].toObject();
        const DynamicScheme s = schemeTonalSpot(Hct::fromInt(seed), dark, contrast);
        // The pointers refer to members of s, which lives until the end of this function, so they
        // stay valid for the loop.
        const std::pair<const char*, const TonalPalette*> palettes[] = {
            {"primary", &s.primaryPalette}, {"secondary", &s.secondaryPalette},
            {"tertiary", &s.tertiaryPalette}, {"neutral", &s.neutralPalette},
            {"neutralVariant", &s.neutralVariantPalette}, {"error", &s.errorPalette},
        };
        for (const auto& [name, palette] : palettes)
            QCOMPARE(hex(palette->keyColor().toInt()), hex(argbOf(keys[QLatin1String(name)])));
    }

    void hctOfColorMatchesReference()
    {
        // Each case holds an "argb" string and the reference hue, chroma and tone for that colour.
        const QJsonArray cases = _vectors[u"hctOfArgb"].toArray();
        QVERIFY(!cases.isEmpty());
        for (const QJsonValue& v : cases) {
            const QJsonObject c = v.toObject();
            const Hct hct = Hct::fromInt(argbOf(c[u"argb"]));
            // The input string also serves as the failure message, so a failure shows which colour
            // broke.
            const QByteArray what = c[u"argb"].toString().toLatin1();
            // Each of hue, chroma and tone must lie within 1e-9 of the reference. The first
            // component outside that tolerance ends the test.
            QVERIFY2(std::abs(hct.hue() - c[u"hue"].toDouble()) < 1e-9, what);
            QVERIFY2(std::abs(hct.chroma() - c[u"chroma"].toDouble()) < 1e-9, what);
            QVERIFY2(std::abs(hct.tone() - c[u"tone"].toDouble()) < 1e-9, what);
        }
    }

    // Requested hue/chroma/tone, in and out of gamut, to the reference's colour.
    void solverMatchesReference()
    {
        const QJsonArray cases = _vectors[u"solved"].toArray();
        QStringList wrong;
        for (const QJsonValue& v : cases) {
            // Each case is an array: [hue, chroma, tone, expected colour string]. The colour
            // produced must equal the expected one exactly, with no tolerance.
            const QJsonArray c = v.toArray();
            const Argb got = Hct::from(c[0].toDouble(), c[1].toDouble(), c[2].toDouble()).toInt();
            if (got != argbOf(c[3]))
                wrong << QStringLiteral("h%1 c%2 t%3: %4 (want %5)")
                             .arg(c[0].toDouble()).arg(c[1].toDouble()).arg(c[2].toDouble())
                             .arg(hex(got), c[3].toString());
        }
        // The message reports how many cases failed and then only the first ten, e.g. "3 of 500
        // wrong: h10 c40 t50: …", so that a broad regression does not flood the log.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong: ").arg(wrong.size()).arg(cases.size())
                                             + wrong.mid(0, 10).join(QStringLiteral("; "))));
    }

    // Any sRGB colour, taken to HCT and solved back, is itself again.
    void colorSurvivesRoundTripThroughHct()
    {
        // A step of 15 visits 0, 15, …, 255 on each channel. Since 17 × 15 = 255, both extremes
        // are included, which gives 18 values per channel and 18³ = 5832 colours.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15) {
                    // Alpha is always FF. Each channel is cast to Argb before it is shifted.
                    const Argb argb = 0xFF000000u | Argb(r) << 16 | Argb(g) << 8 | Argb(b);
                    const Hct hct = Hct::fromInt(argb);
                    // The comparison is made as hex strings, so the first colour that fails to
                    // come back prints both colours readably.
                    QCOMPARE(hex(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toInt()), hex(argb));
                }
    }

    // Asking for more chroma than the gamut holds keeps the tone and gives
    // the most chroma there is, not a different lightness.
    void outOfGamutRequestKeepsTone()
    {
        // 24 hues (0 to 345) times 10 tones (5 to 95) gives 240 requests. Each asks for chroma
        // 200, which is beyond what the gamut holds at any of these hue and tone pairs.
        for (double hue = 0; hue < 360; hue += 15)
            for (double tone = 5; tone <= 95; tone += 10) {
                const Hct hct = Hct::from(hue, 200, tone);
                QVERIFY2(std::abs(hct.tone() - tone) < 0.5, qPrintable(QStringLiteral("h%1 t%2").arg(hue).arg(tone)));
                QVERIFY(hct.chroma() < 200);
            }
    }
};

// The tests use no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(MaterialSchemeTest)
#include "material_scheme_test.moc"
