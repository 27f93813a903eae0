/*
 * Resolves skin file names inside one folder, refusing absolute names and ".." segments, reads the
 * two style sheets once and rewrites their relative url() references to paths in the skin folder.
 * Images are looked up in the folder and its "images" subfolder, use a "@2x" file on high-density
 * screens when one exists, and are kept in QPixmapCache under a key of folder, name and density.
 * The skin folder is stored as a property on a window, so SkinImage can find it from any control
 * by walking up its parents.
 */
#include "ui/SkinResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QWidget>

namespace q5 {
namespace {

const char* const kSkinFolderProperty = "q5SkinFolder";

// Skin file names are relative and stay inside the skin folder.
bool IsSafeName(const QString& name) {
    // Only '/' separates segments: "images/x.png" passes, "a/../b" and an empty name do not.
    if (name.isEmpty() || QDir::isAbsolutePath(name)) return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

QString ReadText(const QString& path) {
    QFile file(path);
    // A file that cannot be opened adds empty text.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QString HighDensityName(const QString& path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash) return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString FindImageFile(const QString& folder, const QString& name) {
    if (folder.isEmpty() || !IsSafeName(name)) return {};
    // The skin folder itself is tried before its "images" subfolder.
    for (const QString& candidate :
         {folder + QLatin1Char('/') + name, folder + QStringLiteral("/images/") + name}) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

}  // namespace

SkinResources::SkinResources(QString folder) : folder_(std::move(folder)) {}

QString SkinResources::FilePath(const QString& name) const {
    if (!IsSafeName(name)) return {};
    return folder_ + QLatin1Char('/') + name;
}

const QString& SkinResources::StyleSheet() const {
    if (!styleSheetRead_) {
        styleSheetRead_ = true;
        QString sheet = ReadText(FilePath(QStringLiteral("skin.qss")));
        // The newline keeps the last rule of the first sheet apart from the first rule of the
        // second.
        sheet += QLatin1Char('\n');
        sheet += ReadText(FilePath(QStringLiteral("widgets.qss")));
        styleSheet_ = ResolveStyleSheetUrls(sheet, folder_);
    }
    return styleSheet_;
}

QString ResolveStyleSheetUrls(const QString& sheet, const QString& folder) {
    // Qt resolves relative style sheet urls against the process's working folder, not the
    // sheet's, so the skin's references are made absolute here.
    static const QRegularExpression url(
        QString::fromLatin1(R"re(url\(\s*(["']?)(?![a-zA-Z]+:|/|:)([^)"']+)\1\s*\))re"));
    QString out;
    qsizetype last = 0;
    auto it = url.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text between matches is copied unchanged; last marks the end of the previous match.
        out += sheet.mid(last, m.capturedStart() - last);
        const QString name = m.captured(2).trimmed();
        out += IsSafeName(name) ? QStringLiteral("url(\"%1/%2\")").arg(folder, name)
                                : QStringLiteral("url(\"\")");
        last = m.capturedEnd();
    }
    out += sheet.mid(last);
    return out;
}

// Controls paint their images on every repaint: the cache is keyed by what they ask for, so a
// repaint finds its image without looking for the file again.
QPixmap LoadSkinImage(const QString& folder, const QString& name, qreal devicePixelRatio) {
    const bool dense = devicePixelRatio > 1.0;
    // Folder, name and density class together keep the 1x and 2x pixmaps of one name, and images
    // of different skins, apart in the cache.
    const QString key = QStringLiteral("q5skin|") + folder + QLatin1Char('|') + name +
                        (dense ? QStringLiteral("|2") : QStringLiteral("|1"));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const QString path = FindImageFile(folder, name);
    // Nothing is cached for a missing or unreadable image, so each later request looks for the
    // file again.
    if (path.isEmpty()) return {};
    QString file = path;
    qreal ratio = 1.0;
    if (dense) {
        const QString denseFile = HighDensityName(path);
        if (QFileInfo(denseFile).isFile()) {
            file = denseFile;
            // With ratio 2 the pixmap's logical size is half its pixel size; without a "@2x" file
            // the 1x file is cached under the dense key with ratio 1.
            ratio = 2.0;
        }
    }
    if (!pixmap.load(file)) return {};
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QString SkinFolderOf(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(kSkinFolderProperty);
        // The nearest ancestor carrying the property wins.
        if (v.isValid()) return v.toString();
    }
    return {};
}

void SetSkinFolderOf(QWidget* root, const QString& folder) {
    root->setProperty(kSkinFolderProperty, folder);
}

QPixmap SkinImage(const QWidget* control, const QString& name) {
    if (control == nullptr || name.isEmpty()) return {};
    return LoadSkinImage(SkinFolderOf(control), name, control->devicePixelRatioF());
}

}  // namespace q5
