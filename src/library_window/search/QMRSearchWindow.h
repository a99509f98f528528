#pragma once

#include <QWidget>

// The quick-search panel's window: frameless, kept above other windows, dark. Escape closes it
// wherever the focus is; losing activation reports `deactivated` (its controller closes it).
class QMRSearchWindow : public QWidget
{
    Q_OBJECT

public:
    explicit QMRSearchWindow(QWidget *parent = nullptr);

Q_SIGNALS:
    void deactivated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
};
