#pragma once

#include "editor/extras/EditorExtrasHooks.h"
#include "editor/media/QMREditorLinkViewController.h"
#include "editor/media/QMRNeedToAuthorizeViewController.h"

#include <functional>

// The media panels behind the editor's banner and detail overlay (EditorExtrasHooks::media()
// makes them).

// The folder-access banner of the editor: the media feature's panel with its two buttons.
class MediaAuthorizeBanner final : public EditorAuthorizeBanner
{
public:
    explicit MediaAuthorizeBanner(QWidget *parent);
    QWidget *view() override { return m_vc.view(); }
    void setIsDarkMode(bool dark) override { m_vc.setIsDarkMode(dark); }
    void setActions(std::function<void()> authorize, std::function<void()> close) override
    {
        m_onAuthorize = std::move(authorize);
        m_onClose = std::move(close);
    }
    QMRNeedToAuthorizeViewController &controller() { return m_vc; }

private:
    QMRNeedToAuthorizeViewController m_vc;
    std::function<void()> m_onAuthorize;
    std::function<void()> m_onClose;
};

// The detail overlay of the editor: the media feature's web-rendered preview panel.
class MediaDetailOverlay final : public EditorDetailOverlay
{
public:
    explicit MediaDetailOverlay(QWidget *parent) { m_vc.view()->setParent(parent); }
    QWidget *view() override { return m_vc.view(); }
    void setDocumentURL(const QUrl &url) override { m_vc.setDocumentURL(url); }
    void setIsDarkMode(bool dark) override { m_vc.setIsDarkMode(dark); }
    void setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &link) override { m_vc.setLinkData(link); }
    void setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &code) override { m_vc.setCodeData(code); }
    std::shared_ptr<QMRMarkNodeDataLink> linkData() const override { return m_vc.linkData(); }
    std::shared_ptr<QMRMarkNodeDataCodeBlock> codeData() const override { return m_vc.codeData(); }
    // The panel posts its frame changes itself.
    const void *notificationSender() const override { return &m_vc; }

    QMREditorLinkViewController &controller() { return m_vc; }

private:
    QMREditorLinkViewController m_vc;
};
