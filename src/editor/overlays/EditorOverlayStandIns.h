#pragma once

#include "editor/extras/EditorExtrasHooks.h"

#include <QPointer>

class QFrame;
class QPushButton;

// The plain banner used until the media feature registers its own: a message with an
// authorise and a close button.
class PlainAuthorizeBanner final : public EditorAuthorizeBanner
{
public:
    explicit PlainAuthorizeBanner(QWidget *parent);
    ~PlainAuthorizeBanner() override;
    QWidget *view() override;
    void setIsDarkMode(bool dark) override;
    void setActions(std::function<void()> authorize, std::function<void()> close) override;
    QPushButton *authorizeButton() const { return m_authorize; }
    QPushButton *closeButton() const { return m_close; }

private:
    QPointer<QFrame> m_view;
    QPushButton *m_authorize = nullptr;
    QPushButton *m_close = nullptr;
    std::function<void()> m_onAuthorize;
    std::function<void()> m_onClose;
};

// The plain detail overlay used until the media feature registers its own: it holds the record
// it was given and shows its address or code as text.
class PlainDetailOverlay final : public EditorDetailOverlay
{
public:
    explicit PlainDetailOverlay(QWidget *parent);
    ~PlainDetailOverlay() override;
    QWidget *view() override;
    void setDocumentURL(const QUrl &url) override { m_documentURL = url; }
    void setIsDarkMode(bool) override {}
    void setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &link) override;
    void setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &code) override;
    std::shared_ptr<QMRMarkNodeDataLink> linkData() const override { return m_link; }
    std::shared_ptr<QMRMarkNodeDataCodeBlock> codeData() const override { return m_code; }
    // How often the content was loaded (a record set); tests read it.
    int loadCount() const { return m_loads; }

private:
    QPointer<QFrame> m_view;
    QUrl m_documentURL;
    std::shared_ptr<QMRMarkNodeDataLink> m_link;
    std::shared_ptr<QMRMarkNodeDataCodeBlock> m_code;
    int m_loads = 0;
};
