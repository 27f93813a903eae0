// Skin resources: the skin folder, its style sheet and its images.
//
// Windows that share resources hold the same SkinResources. Images are looked up by name in the
// skin folder and its "images" folder; a "name@2x.png" variant is used on high-density screens.
// A missing image gives a null pixmap: controls then draw a plain fallback.
#pragma once

#include <QPixmap>
#include <QString>

#include <memory>

class QWidget;

namespace q5 {

class SkinResources {
public:
    explicit SkinResources(QString folder);

    const QString& Folder() const { return folder_; }

    // Path of a file of the skin ("Main.xml", "images/x.png"); empty when the name would leave
    // the skin folder.
    QString FilePath(const QString& name) const;

    // The skin's style sheets ("skin.qss" then "widgets.qss"), with relative url() references
    // resolved against the skin folder. Read once.
    const QString& StyleSheet() const;

private:
    QString folder_;
    mutable QString styleSheet_;
    mutable bool styleSheetRead_ = false;
};

using SkinResourcesPtr = std::shared_ptr<SkinResources>;

// Rewrites url(relative) in a style sheet to url(<folder>/relative).
QString ResolveStyleSheetUrls(const QString& sheet, const QString& folder);

// The image of that name from a skin folder, for a device pixel ratio; null when missing.
QPixmap LoadSkinImage(const QString& folder, const QString& name, qreal devicePixelRatio);

// The skin folder a control was built from (set on every tree the skin builder creates), or
// empty.
QString SkinFolderOf(const QWidget* control);
void SetSkinFolderOf(QWidget* root, const QString& folder);

// The image of that name from the skin the control was built from; null when missing.
QPixmap SkinImage(const QWidget* control, const QString& name);

}  // namespace q5
