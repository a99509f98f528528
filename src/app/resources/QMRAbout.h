#pragma once

#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

// The About window: the product name, the icon, "Version <version> (<build>)" and credit buttons.
// Every button placed directly in the window is a credit button; its "tag" property picks the web
// page it opens (tag 1 the product's site, 500 to 515 the works Velto uses).
//
// Threading: main thread only.
class QMRAbout : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kTagProperty = "tag";

    // `version` and `build` default to the running build's.
    explicit QMRAbout(QString version = QString(), QString build = QString(), QWidget *parent = nullptr);

    QLabel *lbName() const { return m_lbName; }
    QLabel *lbVersion() const { return m_lbVersion; }
    QLabel *iconImgView() const { return m_iconImgView; }

    // The credit table: tag to web page.
    static const QMap<int, QUrl> &creditURLs();
    // Where the pages open (the desktop's browser by default).
    void setURLOpener(std::function<void(const QUrl &)> opener) { m_opener = std::move(opener); }

    // Fills the labels and connects every button among the window's direct children.
    void windowDidLoad();
    void gotoTheURLAction(QAbstractButton *sender);

private:
    void buildInterface();

    QString m_version;
    QString m_build;
    QLabel *m_lbName = nullptr;
    QLabel *m_lbVersion = nullptr;
    QLabel *m_iconImgView = nullptr;
    std::function<void(const QUrl &)> m_opener;
};
