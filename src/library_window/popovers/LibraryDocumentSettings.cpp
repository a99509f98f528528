#include "library_window/popovers/LibraryDocumentSettings.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library_window/popovers/QMRCatSettingViewController.h"

#include <QPointer>

namespace {

// The editor owns this adapter; the view it hands out is re-parented into the editor's popover,
// which may be destroyed first, so the view is held weakly and deleted here only while it lives.
class CatSettingAdapter final : public EditorCategorySettings
{
public:
    CatSettingAdapter()
        : m_controller(new QMRCatSettingViewController)
    {
    }
    ~CatSettingAdapter() override { delete m_controller.data(); }

    QWidget *view() override { return m_controller; }
    void setupDataWithDocUUID(qint64 uuid) override
    {
        if (m_controller)
            m_controller->setupDataWithDocUUID(uuid);
    }
    bool isDataChnaged() const override { return m_controller && m_controller->isDataChnaged(); }
    void saveDocCatsAndTags() override
    {
        if (m_controller)
            m_controller->saveDocCatsAndTags();
    }

private:
    QPointer<QMRCatSettingViewController> m_controller;
};

} // namespace

void registerLibraryDocumentSettings(EditorExtrasHooks &hooks)
{
    hooks.makeCategorySettings = []() -> std::unique_ptr<EditorCategorySettings> {
        return std::make_unique<CatSettingAdapter>();
    };
}
