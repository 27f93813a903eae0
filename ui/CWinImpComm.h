// The common base of the program's skinned windows.
//
// A window names its layout file (GetSkinFile) in the skin folder, answers the create-control
// callback with the control factory it was given, and receives its controls' notifications in
// Notify. What its own Notify passes on to CWinImpComm::Notify is dispatched: "click" to
// OnClick, "selectchanged" to OnSelectChanged, "itemclick" to OnItemClick. The base's OnClick
// closes the window with 1 for "closebtn" and minimises, maximises or restores it for "minbtn",
// "maxbtn" and "restorebtn".
//
// Typical use:
//   class CLoginDlg : public CWinImpComm {
//       QString GetSkinFile() const override { return "login.xml"; }
//       void Notify(Notification& msg) override { ...; CWinImpComm::Notify(msg); }
//   };
//   CLoginDlg dlg(&factory);
//   dlg.ShareResources(mainWindow);
//   if (!dlg.Create(&mainWindow)) ...;
//   dlg.CenterWindow();
//   int result = dlg.ShowModal();
#pragma once

#include <QString>

#include "ui/ControlFactory.h"
#include "ui/Notification.h"
#include "ui/SkinResources.h"
#include "ui/SkinWindow.h"

namespace q5 {

class CWinImpComm : public SkinWindow, public INotifyUI, public IControlFactory {
    Q_OBJECT

public:
    explicit CWinImpComm(IControlFactory* factory = nullptr, QWidget* owner = nullptr);
    ~CWinImpComm() override;

    // Builds the window from its layout, owned by owner (none: a top-level window). False when
    // the layout cannot be built.
    bool Create(QWidget* owner = nullptr);

    // Uses the skin resources of another window (folder, style sheet, images).
    void ShareResources(const CWinImpComm& other) { resources_ = other.resources_; }
    void SetResources(SkinResourcesPtr resources) { resources_ = std::move(resources); }
    const SkinResourcesPtr& Resources() const { return resources_; }

    void Notify(Notification& msg) override;

    // The create-control callback: the factory given at construction.
    QWidget* CreateControl(const QString& tag, QWidget* parent) override;

protected:
    virtual QString GetSkinFile() const = 0;
    // The skin folder: "Skin" beside the program, else the installed one.
    virtual QString GetSkinFolder() const;
    // Runs after the control tree is built, before the window is first shown.
    virtual void InitWindow() {}

    virtual void OnClick(Notification& msg);
    virtual void OnSelectChanged(Notification&) {}
    virtual void OnItemClick(Notification&) {}

private:
    IControlFactory* factory_;
    SkinResourcesPtr resources_;
};

}  // namespace q5
