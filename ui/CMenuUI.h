// Popup menus from a menu definition in a layout.
//
// A definition is a hidden "Menu" control whose "MenuElement" children are the items, in order;
// an element with element children opens a submenu, an element with the property "separator"
// draws a line. Each element keeps its name, text, tag and enabled state: the window greys items
// or tags them on the elements before it opens the menu, and choosing an item sends "itemclick"
// from its element to the window.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <QMenu>

namespace q5 {

class CMenuElementUI : public QLabel {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "MenuElement")
    Q_CLASSINFO("q5interface", "MenuElement")
    Q_PROPERTY(bool separator READ IsSeparator WRITE SetSeparator)
    Q_PROPERTY(QString icon READ GetIcon WRITE SetIcon)

public:
    explicit CMenuElementUI(QWidget* parent = nullptr);

    bool IsSeparator() const { return separator_; }
    void SetSeparator(bool separator) { separator_ = separator; }
    const QString& GetIcon() const { return icon_; }
    void SetIcon(const QString& name) { icon_ = name; }

private:
    bool separator_ = false;
    QString icon_;
};

class CMenuUI : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "Menu")
    Q_CLASSINFO("q5interface", "Menu")

public:
    explicit CMenuUI(QWidget* parent = nullptr);

    // The menu's items (its element children) in order.
    QList<CMenuElementUI*> Elements() const;
    CMenuElementUI* ElementAt(int position) const;

    // Builds a popup from the elements and opens it at a screen position. The popup closes by
    // itself; the window hears of the chosen item through "itemclick".
    QMenu* Popup(QPoint screenPos);
    // The popup that is open, or nullptr.
    QMenu* OpenPopup() const { return popup_; }

private:
    QPointer<QMenu> popup_;
};

// Builds a QMenu from the element children of a container (a menu or an element).
void FillMenu(QMenu* menu, const QWidget* container, QWidget* notifySource);

}  // namespace q5
