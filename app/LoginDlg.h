// The login window ("login.xml"): interface choice, password, "log in automatically" and
// "remember password", and for the network and serial links the unit's address and port or
// the serial port. It reads and updates the login settings record of the state block as the
// operator works it; the unit itself judges the password during the connect.
//
// Controls: "LoginComInterface" (combo: the interface index), "LoginUserName", "LoginPassword"
// (edits), "LoginEnter" (accept), "LoginAutoLogin", "LoginRememberPass" (check boxes),
// "closebtn", "btn_return" (give up), "flash" (movie host); "LoginNetPanel" with
// "LoginNetAddress" and "LoginNetPort" (shown for the network link), "LoginSerialPanel" with
// the editable combo "LoginSerialPort" (shown for the serial link), and "LoginReason", one line
// that says why the last connect failed (or what is wrong with the entries).
//
// The modal run returns 0 when the operator accepted (or the automatic login applied) and 1
// when the operator gave up.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <string>

#include "app/core/StateFile.h"
#include "ui/CWinImpComm.h"

class QComboBox;
class QLineEdit;

namespace q5 {

inline constexpr int kLoginAccepted = 0;
inline constexpr int kLoginCancelled = 1;
inline constexpr int kPasswordMaxUnits = static_cast<int>(kPasswordUnits) - 1;  // 31

class CLoginDlg : public CWinImpComm {
    Q_OBJECT

public:
    // settings: the state block whose login settings the window shows and updates; it must
    // outlive the window. password: the plain text to start with (carried over from the
    // previous login window of the same sequence; empty at first).
    CLoginDlg(StateBlock& settings, std::u16string password, IControlFactory* factory = nullptr);
    ~CLoginDlg() override;

    // The password as last typed or restored, in plain text.
    const std::u16string& PasswordText() const { return password_; }

    // Answers "is the Control key held?" when the window opens (null: the keyboard's state).
    void SetControlKeyQuery(std::function<bool()> query) { controlKeyHeld_ = std::move(query); }

    // The reason line's text; shown from the start, replaced by any complaint about the entries.
    void SetFailureText(const QString& text);
    // What the reason line shows now.
    const QString& FailureLine() const { return line_; }
    // The window has handled its "windowinit" notification.
    bool IsInitialised() const { return initialised_; }

protected:
    QString GetSkinFile() const override { return QStringLiteral("login.xml"); }
    void InitWindow() override;
    void Notify(Notification& msg) override;
    void OnClick(Notification& msg) override;
    void OnSelectChanged(Notification& msg) override;

private:
    void OnWindowInit();
    void OnInterfaceSelected();
    void OnPasswordEdited();
    void OnRememberChanged(bool remember);
    void OnEnter();
    void ShowLinkFields(int interfaceIndex);
    void FillSerialPorts();
    // Takes the network or serial entries into the record; false (with a complaint on the
    // reason line) when they cannot be used.
    bool TakeLinkEntries();
    void ShowLine(const QString& text);
    void Complain(const QString& text, QWidget* focus);
    bool ControlKeyHeld() const;

    StateBlock& settings_;
    std::u16string password_;
    std::function<bool()> controlKeyHeld_;
    QString failureText_;
    QString line_;
    bool initialised_ = false;

    QPointer<QComboBox> interfaces_;
    QPointer<QLineEdit> passwordEdit_;
    QPointer<QLineEdit> netAddress_;
    QPointer<QLineEdit> netPort_;
    QPointer<QComboBox> serialPort_;
    QPointer<QWidget> reason_;
};

}  // namespace q5
