/*
 * Checks extension lists, text bundle lookup, colour and font conversions, file checks and message
 * alerts. The conversions are mostly table-driven: a local Case struct holds input and expected
 * result, and its name or input is printed on failure. The alert tests open a real message box,
 * find it with openAlertOn or as the active modal widget, click a button and look at what the
 * handler recorded. An alert with a parent window returns at once, while one without a window
 * blocks until it is dismissed, so the two kinds are driven differently.
 */
#include "foundation/helpers/QMRCommon.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

using velto::test::fixturePath;

TEST(QMRCommonTest, ExtensionListsKeepTheirOrderAndCaseRules)
{
    const QStringList documents = QMRCommon::supportedDocumentExt();
    // The size is asserted together with the first and last entries, so adding an extension to the
    // list means updating this number.
    ASSERT_EQ(documents.size(), 18);
    EXPECT_EQ(documents.first(), QStringLiteral("md"));
    EXPECT_EQ(documents.last(), QStringLiteral("textbundle"));
    const QStringList external = QMRCommon::externalSupportDocumentsExt();
    ASSERT_EQ(external.size(), 13);
    EXPECT_EQ(external.at(1), QStringLiteral("veltotheme"));
    EXPECT_EQ(external.last(), QStringLiteral("sh"));

    struct Case
    {
        const char *path;
        bool supported;
    };
    // Document extensions are matched with their case: "a.md" is supported and "a.MD" is not. A
    // path without an extension, such as README, is refused. The table mixes entries from both
    // lists, for example "md" and "sh".
    const std::vector<Case> cases = {
        {"/notes/a.md", true},       {"/notes/a.MD", false},   {"/notes/style.css", true},
        {"/notes/run.sh", true},     {"/notes/a.textbundle", true}, {"/notes/README", false},
        {"/notes/a.pdf", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRCommon::isSupportedDocumentExtWithPath(QString::fromUtf8(c.path)), c.supported) << c.path;

    // Unlike the document check, the image and text bundle checks ignore case.
    EXPECT_TRUE(QMRCommon::checkIsImageFileWithExtension(QStringLiteral("PNG")));
    EXPECT_TRUE(QMRCommon::checkIsImageFileWithExtension(QStringLiteral("heic")));
    EXPECT_FALSE(QMRCommon::checkIsImageFileWithExtension(QStringLiteral("tiff")));
    EXPECT_FALSE(QMRCommon::checkIsImageFileWithExtension(QString()));
    EXPECT_TRUE(QMRCommon::chekcFileIsTextbundle(QStringLiteral("/x/Note.TextBundle")));
    EXPECT_FALSE(QMRCommon::chekcFileIsTextbundle(QStringLiteral("/x/Note.bundle")));
}

TEST(QMRCommonTest, TextBundleTextFile)
{
    const std::optional<QUrl> text =
        QMRCommon::fetchTextbundleTextFileURLWithPath(fixturePath(QStringLiteral("helpers/textbundle/Note.textbundle")));
    // The result is the text file inside the bundle folder, not the folder itself.
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->toLocalFile().endsWith(QStringLiteral("Note.textbundle/Text.markdown")));
    // The path of a folder URL ends in "/".
    EXPECT_EQ(QMRCommon::fetchTextbundleTextFileURLWithPath(
                  fixturePath(QStringLiteral("helpers/textbundle/Note.textbundle/"))),
              text);
    // A folder with another suffix gives no result, and neither does a bundle that does not exist.
    EXPECT_FALSE(QMRCommon::fetchTextbundleTextFileURLWithPath(fixturePath(QStringLiteral("helpers/textbundle/Plain.bundle"))));
    EXPECT_FALSE(QMRCommon::fetchTextbundleTextFileURLWithPath(QStringLiteral("/no/such/Note.textbundle")));

    QTemporaryDir dir;
    // The suffix is right here, but the folder has no text file to return.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Empty.textbundle")));
    EXPECT_FALSE(QMRCommon::fetchTextbundleTextFileURLWithPath(dir.filePath(QStringLiteral("Empty.textbundle"))));
}

TEST(QMRCommonTest, HexTextOfColours)
{
    struct Case
    {
        const char *name;
        QColor color;
        const char *hex;
    };
    // Components are truncated, not rounded: 0.5 * 255 = 127.5 gives 7f, and 0.999 * 255 = 254.7
    // gives fe. An invalid colour and a fully transparent one both give empty text, whereas
    // partial alpha is simply dropped.
    const std::vector<Case> cases = {
        {"half truncates down", QColor::fromRgbF(1.0f, 0.5f, 0.0f), "ff7f00"},
        {"0.999 truncates to fe", QColor::fromRgbF(0.999f, 0.0f, 1.0f), "fe00ff"},
        {"small components keep a leading zero", QColor(1, 2, 3), "010203"},
        {"alpha is ignored", QColor(0x12, 0x34, 0x56, 0x10), "123456"},
        {"other colour models convert", QColor::fromHsv(0, 255, 255), "ff0000"},
        {"absent colour", QColor(), ""},
        {"clear colour", QColor(Qt::transparent), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRCommon::hexColorStringWithColor(c.color), QString::fromLatin1(c.hex)) << c.name;
}

TEST(QMRCommonTest, ColoursOfHexText)
{
    struct Case
    {
        const char *hex;
        QRgb rgb;
    };
    // Reading stops at the first character that is not a hex digit, and what was read so far is
    // the value. "12ab9z" is therefore 0x12ab9, which splits into 01, 2a and b9, while "#ffffff"
    // stops at once and gives black. Of eight digits only the low six count, so "ff123456" becomes
    // 123456. A leading space and a "0x" prefix are skipped.
    const std::vector<Case> cases = {
        {"ffffff", qRgb(255, 255, 255)}, {"0xffffff", qRgb(255, 255, 255)}, {"#ffffff", qRgb(0, 0, 0)},
        {"zz", qRgb(0, 0, 0)},           {"12ab9z", qRgb(0x01, 0x2a, 0xb9)},   {"ff123456", qRgb(0x12, 0x34, 0x56)},
        {" 336699", qRgb(0x33, 0x66, 0x99)},
    };
    for (const Case &c : cases) {
        const std::optional<QColor> color = QMRCommon::colorWithHexColorString(QString::fromLatin1(c.hex));
        ASSERT_TRUE(color.has_value()) << c.hex;
        EXPECT_EQ(color->rgb(), c.rgb) << c.hex;
        EXPECT_EQ(color->alpha(), 255) << c.hex;
    }
    // Unreadable text gives black, but a null string gives no colour at all.
    EXPECT_FALSE(QMRCommon::colorWithHexColorString(QString()).has_value());
}

TEST(QMRCommonTest, HexTextRoundTripsThroughColours)
{
    for (int value = 0; value < 256; ++value) {
        // Each channel takes every byte value once over the loop: counting up, counting down, and
        // in steps of 7, which has no common factor with 256. This guards the truncation in the
        // colour-to-text direction, where a component slightly below its true value would come out
        // one too small.
        const QString hex = QString::asprintf("%02x%02x%02x", value, 255 - value, (value * 7) % 256);
        const std::optional<QColor> color = QMRCommon::colorWithHexColorString(hex);
        ASSERT_TRUE(color.has_value());
        ASSERT_EQ(QMRCommon::hexColorStringWithColor(*color), hex);
    }
}

TEST(QMRCommonTest, CurrentLineBackground)
{
    struct Case
    {
        const char *name;
        QColor base;
        double amount;
        float red, green, blue;
    };
    // Red alone picks the direction: up to 0.5 the colour is lightened, above it darkened. 128 /
    // 255 is about 0.50196, so that grey becomes 0.47196. Black gets an additional 0.06, so 0.06
    // gives 0.12 and 0.03 gives 0.09. A sum above 1, as in 0.99 + 0.06, becomes 0.97, and a
    // difference below 0 stays at 0.
    const std::vector<Case> cases = {
        {"black gets lighter", QColor(Qt::black), 0.06, 0.12f, 0.12f, 0.12f},
        {"white gets darker", QColor(Qt::white), 0.06, 0.94f, 0.94f, 0.94f},
        {"red decides the direction", QColor::fromRgbF(1, 0, 0), 0.06, 0.94f, 0.0f, 0.0f},
        {"absent colour reads as black", QColor(), 0.03, 0.09f, 0.09f, 0.09f},
        {"overflow becomes 0.97", QColor::fromRgbF(0.4f, 0.99f, 0.2f), 0.06, 0.46f, 0.97f, 0.26f},
        {"red of exactly 0.5 lightens", QColor::fromRgbF(0.5f, 0.5f, 0.5f), 0.03, 0.53f, 0.53f, 0.53f},
        {"red just above 0.5 darkens", QColor(128, 128, 128), 0.03, 0.47196f, 0.47196f, 0.47196f},
    };
    for (const Case &c : cases) {
        const QColor line = QMRCommon::currentLineBackgroundColorByColor(c.base, c.amount);
        // QColor stores components as 16-bit integers, so the floating-point values do not come
        // back exactly.
        EXPECT_NEAR(line.redF(), c.red, 0.001) << c.name;
        EXPECT_NEAR(line.greenF(), c.green, 0.001) << c.name;
        EXPECT_NEAR(line.blueF(), c.blue, 0.001) << c.name;
        EXPECT_EQ(line.alphaF(), 1.0f) << c.name;
    }
}

TEST(QMRCommonTest, FontsKeepTheirFamily)
{
    QFont base(QStringLiteral("DejaVu Sans"), 12);
    const QFont larger = QMRCommon::fontWithNewSize(17.5, base);
    // A fractional size must survive, which an integer point size could not hold.
    EXPECT_EQ(larger.pointSizeF(), 17.5);
    EXPECT_EQ(larger.family(), base.family());
    EXPECT_TRUE(QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitBold, base).bold());
    EXPECT_TRUE(QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitItalic, base).italic());
    // No traits at all must return a font equal to the base.
    EXPECT_EQ(QMRCommon::fontWithSymbolicTraits(0, base), base);
    const QFont bold = QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitBold, base);
    // Starts from a bold font, since removing the trait from a regular one would prove nothing.
    EXPECT_FALSE(QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitUnbold, bold).bold());
}

TEST(QMRCommonTest, FileChecks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.md"));
    QFile file(path);
    // Opening for writing creates the empty file that the checks below need; its content does not
    // matter.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(QMRCommon::checkURLIsWritable(QUrl::fromLocalFile(path)));
    EXPECT_FALSE(QMRCommon::checkURLIsWritable(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.md")))));
    EXPECT_FALSE(QMRCommon::checkURLIsWritable(QUrl()));
    EXPECT_TRUE(QMRCommon::isCanReadFileImmediateWithPath(path));
    EXPECT_FALSE(QMRCommon::isCanReadFileImmediateWithPath(QString()));
    EXPECT_FALSE(QMRCommon::isCanReadFileImmediateWithURL(QUrl()));
}

// The buttons of the alert that is open on `window`, with the alert itself.
QMessageBox *openAlertOn(QWidget &window)
{
    // The search is repeated while waiting, because the alert may not be visible yet when the call
    // that opens it returns. Without an alert the result is null, which the callers assert on.
    QMessageBox *found = nullptr;
    velto::test::waitFor([&] {
        found = window.findChild<QMessageBox *>();
        return found && found->isVisible();
    });
    return found;
}

QStringList buttonTexts(QMessageBox *alert)
{
    QStringList texts;
    for (QAbstractButton *button : alert->buttons())
        texts.append(button->text());
    // Sorted so that comparisons do not depend on the order in which the box lists its buttons.
    texts.sort();
    return texts;
}

TEST(QMRCommonTest, AlertWithHandlerOffersCancelAndReportsTheChoice)
{
    QWidget window;
    window.show();
    // Every handler call is appended, so a missing call and a repeated one would both show up in
    // the comparison.
    std::vector<bool> answers;
    QMRCommon::showAlertWithTitle(QStringLiteral("Delete?"), QStringLiteral("The file goes to the Trash."), &window,
                                  [&answers](bool ok) { answers.push_back(ok); });
    // The QPointer turns null when the box is destroyed. Waiting for that further down checks that
    // a dismissed alert is deleted and not just hidden.
    QPointer<QMessageBox> alert = openAlertOn(window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The file goes to the Trash."));
    EXPECT_EQ(buttonTexts(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
    EXPECT_TRUE(answers.empty()); // the call returned while the alert is still open

    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    }
    ASSERT_TRUE(velto::test::waitFor([&] { return alert.isNull(); }));
    EXPECT_EQ(answers, std::vector<bool>{false});

    // The first alert is already gone at this point, so the search below can find only the new
    // one. Its answer is added after the earlier false.
    QMRCommon::showAlertWithTitle(QStringLiteral("Delete?"), QString(), &window,
                                  [&answers](bool ok) { answers.push_back(ok); });
    alert = openAlertOn(window);
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == QStringLiteral("OK"))
            button->click();
    }
    ASSERT_TRUE(velto::test::waitFor([&] { return alert.isNull(); }));
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

TEST(QMRCommonTest, AlertWithoutHandlerShowsOnlyOk)
{
    QWidget window;
    window.show();
    QMRCommon::showAlertWithTitle(QStringLiteral("Done"), QStringLiteral("Exported."), &window, nullptr);
    QPointer<QMessageBox> alert = openAlertOn(window);
    ASSERT_TRUE(alert);
    // Without a handler there is no choice to report, so no Cancel button is offered.
    EXPECT_EQ(buttonTexts(alert), QStringList{QStringLiteral("OK")});
    alert->buttons().first()->click();
    EXPECT_TRUE(velto::test::waitFor([&] { return alert.isNull(); }));
}

TEST(QMRCommonTest, MessageAlertsAreTitledByType)
{
    struct Case
    {
        qint64 type;
        const char *title;
    };
    // 1 and 2 have titles of their own; other values, tested with 0 and 7, fall back to
    // "Success!".
    const std::vector<Case> cases = {{1, "Error:"}, {2, "Info:"}, {0, "Success!"}, {7, "Success!"}};
    for (const Case &c : cases) {
        // Each case gets a new window, so an alert from an earlier case cannot be found by
        // mistake.
        QWidget window;
        window.show();
        QMRCommon::showAlertWithMessage(QStringLiteral("Something happened."), c.type, &window);
        QPointer<QMessageBox> alert = openAlertOn(window);
        ASSERT_TRUE(alert) << c.type;
        EXPECT_EQ(alert->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Something happened."));
        EXPECT_EQ(buttonTexts(alert), QStringList{QStringLiteral("OK")});
        alert->buttons().first()->click();
        EXPECT_TRUE(velto::test::waitFor([&] { return alert.isNull(); }));
    }
}

TEST(QMRCommonTest, AlertWithoutWindowIsApplicationModalAndReturnsWhenDismissed)
{
    // The timer is tied to this object, so it cannot fire once the test has ended.
    QObject context;
    bool sawModalAlert = false;
    // The alert blocks this call in its own event loop; a timer in that loop inspects and ends it.
    QTimer::singleShot(0, &context, [&sawModalAlert] {
        velto::test::waitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; });
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!alert)
            return;
        // The modality is read before the click, while the box is still open.
        sawModalAlert = alert->windowModality() == Qt::ApplicationModal;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == QStringLiteral("OK"))
                button->click();
        }
    });
    std::vector<bool> answers;
    // The timer has to be set before this call, which does not return until the alert is closed.
    // The results can therefore be checked directly afterwards, without waiting.
    QMRCommon::showAlertWithTitle(QStringLiteral("Continue?"), QString(), nullptr,
                                  [&answers](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(sawModalAlert);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

} // namespace
