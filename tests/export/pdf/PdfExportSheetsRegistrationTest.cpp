/*
 * Checks that registering the PDF export sheet leaves the factory already in the shared hooks in
 * charge of other kinds. It also asks the shared window services for a PDF sheet, which must come
 * with a dialog parented to the given window.
 */
#include "export/pdf/PdfExportSheets.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "window/export/WindowExportServices.h"

#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class OtherSheet : public EditorExportSheet
{
public:
    void setEditorVC(QMREditorVC *) override {}
    void setupUIData() override {}
    void updateContentData() override {}
    void show(QWidget *) override {}
};

} // namespace

TEST(PdfExportSheets, RegistersThePdfSheetAndKeepsTheOtherKinds)
{
    EditorExtrasHooks &hooks = EditorExtrasHooks::shared();
    const auto saved = hooks.makeExportSheet;
    QString askedFor;
    hooks.makeExportSheet = [&](const QString &kind) -> std::unique_ptr<EditorExportSheet> {
        askedFor = kind;
        return std::make_unique<OtherSheet>();
    };
    // Registration must come after the stub is set, because it passes other kinds on to the
    // factory it finds in place.
    registerPdfExportSheets();

    EXPECT_NE(hooks.makeExportSheet(QStringLiteral("pdf")), nullptr);
    EXPECT_TRUE(askedFor.isEmpty());
    EXPECT_NE(dynamic_cast<OtherSheet *>(hooks.makeExportSheet(QStringLiteral("image")).get()), nullptr);
    EXPECT_EQ(askedFor, QStringLiteral("image"));

    QWidget window;
    const auto sheet = WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::Pdf, nullptr, &window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->dialog(), nullptr);
    EXPECT_EQ(sheet->dialog()->parentWidget(), &window);

    // The stub writes to a local variable by reference, so the shared hook must not keep it after
    // this test.
    hooks.makeExportSheet = saved;
    WindowExportServices::shared().setSheetFactory(WindowExportServices::Sheet::Pdf, {});
}
