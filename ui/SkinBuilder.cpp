#include "ui/SkinBuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QUiLoader>
#include <QWidget>

#include "ui/CActiveXUI.h"
#include "ui/CButtonUI.h"
#include "ui/CMenuUI.h"
#include "ui/CStackWinUI.h"
#include "ui/CTileLayoutUI.h"
#include "ui/Controls.h"
#include "ui/Markup.h"
#include "ui/SkinResources.h"

namespace q5 {
namespace {

class SkinLoader : public QUiLoader {
public:
    SkinLoader(IControlFactory* callback, QString folder)
        : callback_(callback), folder_(std::move(folder)) {
        clearPluginPaths();
    }

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* w = nullptr;
        if (callback_ != nullptr) w = callback_->CreateControl(className, parent);
        if (w == nullptr) w = CreateToolkitControl(className, parent);
        if (w == nullptr) w = QUiLoader::createWidget(className, parent, name);
        if (w == nullptr) return nullptr;
        w->setObjectName(name);
        // The tree's first control carries the skin folder at once, so that controls built
        // inside it (lists building their items) find the skin while the tree is being built.
        if (SkinFolderOf(w).isEmpty()) SetSkinFolderOf(w, folder_);
        return w;
    }

private:
    IControlFactory* callback_;
    QString folder_;
};

// What the layout says in properties that the toolkit, not Qt, understands.
void ApplyToolkitProperties(QWidget* root, const QString& folder) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        // A control's own style sheet names skin images relative to the skin folder too.
        if (w->styleSheet().contains(QLatin1String("url("))) {
            w->setStyleSheet(ResolveStyleSheetUrls(w->styleSheet(), folder));
        }
        // Designer keeps object names unique in a form; a control that must share its name
        // with another (the same menu item in two menus) gives it as "controlname".
        const QVariant controlName = w->property("controlname");
        if (controlName.isValid()) w->setObjectName(controlName.toString());
        const QVariant style = w->property("textstyle");
        if (style.isValid()) SetTextStyle(w, style.toUInt());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (HasMarkup(label->text())) SetText(label, label->text());
        }
    }
}

}  // namespace

QWidget* CreateToolkitControl(const QString& tag, QWidget* parent) {
    if (tag == QLatin1String("Button")) return new CButtonUI(parent);
    if (tag == QLatin1String("TileLayout")) return new CTileLayoutUI(parent);
    if (tag == QLatin1String("ActiveX")) return new CActiveXUI(parent);
    if (tag == QLatin1String("Menu")) return new CMenuUI(parent);
    if (tag == QLatin1String("MenuElement")) return new CMenuElementUI(parent);
    if (tag == QLatin1String("StackWin")) return new CStackWinUI(parent);
    if (tag == QLatin1String("StackWinHeader")) return new CStackWinHeaderUI(parent);
    if (tag == QLatin1String("StackWinItem")) return new CStackWinItemUI(parent);
    if (tag == QLatin1String("StackWinBody")) return new CStackWinBodyUI(parent);
    return nullptr;
}

SkinBuilder::SkinBuilder(QString skinFolder) : folder_(std::move(skinFolder)) {}

QWidget* SkinBuilder::Create(const QString& file, IControlFactory* callback, QWidget* parent) {
    if (layout_.isEmpty() || file != file_) {
        file_ = file;
        layout_.clear();
        if (file.isEmpty() || QDir::isAbsolutePath(file) || file.contains(QStringLiteral(".."))) {
            error_ = QStringLiteral("layout name not allowed: %1").arg(file);
            return nullptr;
        }
        QFile in(folder_ + QLatin1Char('/') + file);
        if (!in.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read %1: %2").arg(in.fileName(), in.errorString());
            return nullptr;
        }
        layout_ = in.readAll();
        if (layout_.isEmpty()) {
            error_ = QStringLiteral("empty layout %1").arg(file);
            return nullptr;
        }
    }
    return CreateCopy(callback, parent);
}

QWidget* SkinBuilder::CreateCopy(IControlFactory* callback, QWidget* parent) {
    if (layout_.isEmpty()) return nullptr;
    SkinLoader loader(callback, folder_);
    loader.setWorkingDirectory(QDir(folder_));
    QBuffer buffer(&layout_);
    buffer.open(QIODevice::ReadOnly);
    QWidget* root = loader.load(&buffer, parent);
    if (root == nullptr) {
        error_ = QStringLiteral("%1: %2").arg(file_, loader.errorString());
        return nullptr;
    }
    SetSkinFolderOf(root, folder_);
    ApplyToolkitProperties(root, folder_);
    return root;
}

}  // namespace q5
