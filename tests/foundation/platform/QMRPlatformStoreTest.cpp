/*
 * Checks how QMRPlatform keeps text view states between launches and drops old ones. A simulated
 * launch reads the store from disk, optionally changes it, and writes it back, so states pass from
 * one launch to the next through the file. Reading raises each state's counter by one, and storing
 * a fresh state for the same URL starts its count again. The folder roots are global, so the
 * fixture points them at a temporary folder and clears them afterwards.
 */
#include "foundation/data/QMRData.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRPlatform.h"

#include "platform/ArchiveRegistry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class QMRPlatformStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QMRData::setFolderRoots({m_dir.filePath("support"), m_dir.filePath("caches"), m_dir.filePath("docs"),
                                 m_dir.filePath("res")});
    }
    // Without this, later tests would keep roots inside a folder that is deleted along with the
    // fixture.
    void TearDown() override { QMRData::setFolderRoots({}); }

    // One application launch: the store is read at launch and written at quit.
    static void launch(const std::function<void(QMRPlatform &)> &duringLaunch = {})
    {
        // A new object for each launch ensures that nothing is carried over in memory.
        QMRPlatform platform;
        platform.readTextViewStateDataFromDisk();
        if (duringLaunch)
            duringLaunch(platform);
        platform.saveTextViewStateDataToDisk();
    }

    static std::shared_ptr<QMRTextViewStateData> freshState() { return std::make_shared<QMRTextViewStateData>(); }

    QTemporaryDir m_dir;
    // The space in the name makes the URL used as a key go through the disk format with a
    // character that needs escaping.
    const QUrl m_doc = QUrl::fromLocalFile("/home/u/notes/a b.md");
    const QUrl m_other = QUrl::fromLocalFile("/home/u/notes/other.md");
};

TEST_F(QMRPlatformStoreTest, StateSurvives365LaunchesWithoutBeingStoredAgain)
{
    // This launch stores the state with its counter at 0. Launch n of the loop then reads it as n,
    // so launch 365 still sees it with 365.
    launch([this](QMRPlatform &platform) { platform.addTextViewStateData(m_doc, freshState()); });

    for (int launchNumber = 1; launchNumber <= 365; ++launchNumber) {
        launch([&](QMRPlatform &platform) {
            // The other document is stored anew every launch, so it never ages out.
            platform.addTextViewStateData(m_other, freshState());
            if (launchNumber == 365) {
                ASSERT_TRUE(platform.getTextViewStateByURL(m_doc));
                EXPECT_EQ(platform.getTextViewStateByURL(m_doc)->activeNumber(), 365);
            }
        });
    }

    // This is the 366th read since the state was stored, one beyond the limit, so it is gone. The
    // other document was stored again in launch 365 and has been read once since, hence its
    // counter of 1.
    QMRPlatform platform;
    platform.readTextViewStateDataFromDisk();
    EXPECT_FALSE(platform.getTextViewStateByURL(m_doc));
    ASSERT_TRUE(platform.getTextViewStateByURL(m_other));
    EXPECT_EQ(platform.getTextViewStateByURL(m_other)->activeNumber(), 1);
}

TEST_F(QMRPlatformStoreTest, DamagedNegativeCounterEndsTheState)
{
    launch([this](QMRPlatform &platform) {
        auto state = freshState();
        // One read would only raise -5 to -4, far below the upper limit, so a negative counter has
        // to be rejected by a check of its own.
        state->setActiveNumber(-5);
        platform.addTextViewStateData(m_doc, state);
    });
    QMRPlatform platform;
    platform.readTextViewStateDataFromDisk();
    EXPECT_TRUE(platform.textViewStateDataDic().isEmpty());
}

TEST_F(QMRPlatformStoreTest, AbsentURLOrStateChangesNothing)
{
    QMRPlatform platform;
    platform.addTextViewStateData(QUrl(), freshState());
    platform.addTextViewStateData(m_doc, nullptr);
    EXPECT_TRUE(platform.textViewStateDataDic().isEmpty());

    const auto state = freshState();
    platform.addTextViewStateData(m_doc, state);
    // A null state does not act as a removal: the entry stored just before stays, as the same
    // object.
    platform.addTextViewStateData(m_doc, nullptr);
    EXPECT_EQ(platform.getTextViewStateByURL(m_doc), state);
}

TEST_F(QMRPlatformStoreTest, UnreadableStateFileStartsAnEmptyStore)
{
    {
        QFile file(QMRData::applicationSupportDirURL().toLocalFile() + "textViewStateData.sdata");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an archive");
    }
    QMRPlatform platform;
    // Stored before the read, so the empty result shows that a failed read also discards what was
    // in memory.
    platform.addTextViewStateData(m_doc, freshState());
    platform.readTextViewStateDataFromDisk();
    EXPECT_TRUE(platform.textViewStateDataDic().isEmpty());
}

} // namespace

namespace {

// The editor's own state record derives from the foundation one and adds its fields.
class EditorViewState : public QMRTextViewStateData
{
public:
    qint64 scrollLine = 0;

    QString archiveClassName() const override { return QStringLiteral("EditorViewState"); }
    QVariantMap archiveFields() const override
    {
        // The base fields come first, because they carry the counter that ageing depends on;
        // leaving them out would lose it on every save.
        QVariantMap fields = QMRTextViewStateData::archiveFields();
        fields.insert("scrollLine", scrollLine);
        return fields;
    }
    void restoreArchiveFields(const QVariantMap &fields) override
    {
        QMRTextViewStateData::restoreArchiveFields(fields);
        scrollLine = fields.value("scrollLine").toLongLong();
    }
};

TEST_F(QMRPlatformStoreTest, DerivedEditorStatesAreStoredAndAged)
{
    // The derived class must be registered before the launch reads its record, and it names the
    // foundation class as its parent.
    velto::platform::ArchiveRegistry::shared().registerClass<EditorViewState>("EditorViewState",
                                                                              QMRTextViewStateData::kArchiveClassName);
    launch([this](QMRPlatform &platform) {
        auto state = std::make_shared<EditorViewState>();
        state->scrollLine = 120;
        platform.addTextViewStateData(m_doc, state);
    });
    QMRPlatform platform;
    platform.readTextViewStateDataFromDisk();
    // The cast succeeds only if the record was rebuilt as the derived type and not cut down to the
    // foundation one.
    const auto state = std::dynamic_pointer_cast<EditorViewState>(platform.getTextViewStateByURL(m_doc));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->scrollLine, 120);
    EXPECT_EQ(state->activeNumber(), 1);
}

} // namespace
