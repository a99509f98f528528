#pragma once

#include <QWebEngineView>

// A web view that never scrolls its page by wheel: every wheel event goes on unchanged to the
// view that contains it, so math and attachments rendered inside the editor text scroll the
// editor.
class QMRNoScrollWebView : public QWebEngineView
{
public:
    explicit QMRNoScrollWebView(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchChild(QObject *child);
    bool forwardWheel(QWheelEvent *wheel);
};
