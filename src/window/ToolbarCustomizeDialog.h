#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

// The toolbar's customisation dialog: the items the window offers on the left, the toolbar's
// current items on the right; add, remove, drag to reorder, or go back to the defaults.
class ToolbarCustomizeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ToolbarCustomizeDialog(QWidget *parent = nullptr);

    void setItems(const QStringList &available, const QStringList &current, const QStringList &defaults,
                  std::function<QString(const QString &)> labelFor);
    QStringList currentIdentifiers() const;

    QListWidget *availableList() const { return m_available; }
    QListWidget *currentList() const { return m_current; }
    void addSelected();
    void removeSelected();
    void restoreDefaults();

private:
    void fillCurrent(const QStringList &ids);

    QListWidget *m_available = nullptr;
    QListWidget *m_current = nullptr;
    QStringList m_defaults;
    std::function<QString(const QString &)> m_labelFor;
};
