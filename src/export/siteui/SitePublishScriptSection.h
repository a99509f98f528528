#pragma once

#include "export/siteui/SitePublishScript.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "platform/TimerDriver.h"

#include <QWidget>

#include <optional>

class MyPreferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The publish-script tab of the Site Extension pane: the step before the run, the script and
// whether the site opens after publishing, kept per site in the library's metadata folder.
//
// Edits are saved 0.7 s after the first change of a burst, with the latest text; a change for
// another site first writes the pending save of the previous one. Loading the controls is not
// a change. In a library kept in the cloud every save queues the file for sync.
class SitePublishScriptSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kSaveDelayMs = 700;

    SitePublishScriptSection(MyPreferences &prfs,
                             velto::platform::NotificationCenter &center =
                                 velto::platform::NotificationCenter::defaultCenter(),
                             velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                             QWidget *parent = nullptr);
    ~SitePublishScriptSection() override;

    void translateUI();
    // The site whose settings are shown (none: changes are not saved); loads them.
    void setCurrentSite(std::optional<qint64> catUUID);
    std::optional<qint64> currentSite() const { return m_site; }
    void shellScriptLoadData();
    void shellScriptSetTextViewString(const QString &text);
    void shellScriptLoadSample();
    void shellScriptHowToUse();
    void doSaveTheShellScriptData();
    void saveTheShellScriptDataFire();
    bool isSavePending() const { return m_pending.has_value(); }

    static QString sampleScript();

    QComboBox *puBeforeAction() const { return m_puBeforeAction; }
    QPlainTextEdit *tvScript() const { return m_tvScript; }
    QCheckBox *checkboxIsShow() const { return m_checkboxIsShow; }
    QPushButton *btnLoadSample() const { return m_btnLoadSample; }

private:
    struct Pending {
        qint64 catUUID = 0;
        SitePublishScript::Settings settings;
    };

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    velto::platform::Timer m_shellScriptSaveTimer;
    std::optional<qint64> m_site;
    std::optional<Pending> m_pending;
    bool m_isLoading = false;
    QComboBox *m_puBeforeAction;
    QPlainTextEdit *m_tvScript;
    QCheckBox *m_checkboxIsShow;
    QPushButton *m_btnLoadSample;
    QPushButton *m_btnHowToUse;
    QLabel *m_tranBeforYouPublishNote;
    QLabel *m_tranUseVarNote;
};
