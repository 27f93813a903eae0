/*
 * Turns a hidden tree of element controls into a QMenu on demand. FillMenu walks direct element
 * children recursively: separators become lines, elements with element children become submenus,
 * and the rest become actions. Each action's triggered signal sends itemclick from its element
 * through the skin manager. Popup closes any popup still open, builds a new one that deletes
 * itself on close, and keeps only a guarded pointer to it.
 */
#include "ui/CMenuUI.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include "ui/Controls.h"
#include "ui/Notification.h"
#include "ui/SkinManager.h"
#include "ui/SkinResources.h"

namespace q5 {
namespace {

QList<CMenuElementUI*> ElementChildren(const QWidget* container) {
    return container->findChildren<CMenuElementUI*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

CMenuElementUI::CMenuElementUI(QWidget* parent) : QLabel(parent) {}

CMenuUI::CMenuUI(QWidget* parent) : QWidget(parent) {
    // A definition, never shown itself.
    setVisible(false);
}

QList<CMenuElementUI*> CMenuUI::Elements() const {
    return ElementChildren(this);
}

CMenuElementUI* CMenuUI::ElementAt(int position) const {
    const QList<CMenuElementUI*> elements = Elements();
    return position >= 0 && position < elements.size() ? elements[position] : nullptr;
}

void FillMenu(QMenu* menu, const QWidget* container, QWidget* notifySource) {
    for (CMenuElementUI* element : ElementChildren(container)) {
        if (element->IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        const QString text = GetText(element);
        // A submenu element gets no icon and no click notification; only leaf elements send
        // itemclick.
        if (!ElementChildren(element).isEmpty()) {
            QMenu* sub = menu->addMenu(text);
            sub->setEnabled(element->isEnabled());
            FillMenu(sub, element, notifySource);
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setObjectName(element->objectName());
        action->setEnabled(element->isEnabled());
        // Icons are looked up relative to notifySource, which in Popup is the menu control, not
        // the element.
        const QPixmap icon = SkinImage(notifySource, element->GetIcon());
        if (!icon.isNull()) action->setIcon(QIcon(icon));
        // A click after the element was destroyed does nothing. The connection's context is the
        // menu, so the connection ends with the menu.
        const QPointer<CMenuElementUI> source(element);
        QObject::connect(action, &QAction::triggered, menu, [source] {
            if (!source) return;
            if (SkinManager* manager = SkinManager::Of(source)) {
                manager->SendNotify(source, notify::kItemClick);
            }
        });
    }
}

QMenu* CMenuUI::Popup(QPoint screenPos) {
    // popup_ is guarded, so it is null once an earlier popup has closed and deleted itself.
    if (popup_) popup_->close();
    auto* menu = new QMenu(window());
    menu->setObjectName(objectName() + QStringLiteral("_popup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillMenu(menu, this, this);
    popup_ = menu;
    menu->popup(screenPos);
    return menu;
}

}  // namespace q5
