// Builds control trees from the skin's layout files (Qt Designer XML).
//
// The create-control callback is asked first for every tag of the layout; tags it leaves to the
// toolkit are the toolkit's own controls ("Button", "TileLayout", "ActiveX", "Menu",
// "MenuElement", "StackWin"...) or Qt's widgets. A builder reads its layout once and can then hand
// out any number of fresh copies of the tree.
//
// Properties of the layout that the toolkit reads: "controlname" (the control's name when it
// must repeat another control's name, which Qt Designer does not allow), "textstyle" (a label's
// text style flags), "group" (an option's group), "clickable" (a label that sends "click"),
// "skinRole" (the style sheet's look), and on the root "caption", "roundcorner", "sizebox".
#pragma once

#include <QByteArray>
#include <QString>

#include "ui/ControlFactory.h"

class QWidget;

namespace q5 {

class SkinBuilder {
public:
    // Layout files are looked up in this skin folder.
    explicit SkinBuilder(QString skinFolder);

    // Reads the layout file (if not yet read) and builds a tree from it; nullptr when the file
    // cannot be read or is not a layout. The tree is a child of parent when one is given.
    QWidget* Create(const QString& file, IControlFactory* callback, QWidget* parent = nullptr);
    // Builds another tree from the layout read before; nullptr when none was read.
    QWidget* CreateCopy(IControlFactory* callback, QWidget* parent = nullptr);

    bool HasLayout() const { return !layout_.isEmpty(); }
    const QString& File() const { return file_; }
    const QString& ErrorString() const { return error_; }
    const QString& SkinFolder() const { return folder_; }

private:
    QString folder_;
    QString file_;
    QByteArray layout_;
    QString error_;
};

// Creates the toolkit's own control for a tag, or nullptr for a tag that is not the toolkit's.
QWidget* CreateToolkitControl(const QString& tag, QWidget* parent);

}  // namespace q5
