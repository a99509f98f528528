#include "app/quicknote/StatusItem.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace {

class TrayStatusItem : public StatusItem
{
public:
    explicit TrayStatusItem(const QList<QAction *> &actions)
    {
        // Trays know no template images: the variant that stands out on the palette's window colour.
        const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        m_icon.setIcon(statusItemIcon(dark));
        m_menu.addActions(actions);
        m_icon.setContextMenu(&m_menu);
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && activated)
                activated();
        });
        m_icon.show();
    }
    QRect geometry() const override { return m_icon.geometry(); }

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace

QIcon statusItemIcon(bool dark)
{
    // The images live in this static library: their resource must be registered by name.
    Q_INIT_RESOURCE(velto_app_images);
    return QIcon(dark ? QStringLiteral(":/images/statusbar-icon-dark.svg") : QStringLiteral(":/images/statusbar-icon.svg"));
}

std::unique_ptr<StatusItem> makeTrayStatusItem(const QList<QAction *> &actions)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<TrayStatusItem>(actions);
}
