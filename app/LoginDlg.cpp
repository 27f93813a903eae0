/*
 * Runs the login window over the login record of a StateBlock. InitWindow looks up the controls
 * and fills them from the record before the window appears. Notify routes the "windowinit"
 * notification (which may log in automatically), interface selections, password edits and the
 * movie host. Edits go into the record as they happen. Accepting checks the password and the link
 * entries before closing with kLoginAccepted. Each control is held in a QPointer and may be null
 * when the layout lacks it, so every use checks it first.
 */
#include "app/LoginDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include <string>
#include <vector>

#include "app/LoginSettings.h"
#include "comm/SerialPorts.h"
#include "platform/CodePage.h"
#include "ui/CActiveXUI.h"
#include "ui/Controls.h"

namespace q5 {

namespace {

const QString kInterfaces = QStringLiteral("LoginComInterface");
const QString kUserName = QStringLiteral("LoginUserName");
const QString kPassword = QStringLiteral("LoginPassword");
const QString kEnter = QStringLiteral("LoginEnter");
const QString kAutoLogin = QStringLiteral("LoginAutoLogin");
const QString kRemember = QStringLiteral("LoginRememberPass");
const QString kReturn = QStringLiteral("btn_return");
const QString kMovieHost = QStringLiteral("flash");
const QString kNetPanel = QStringLiteral("LoginNetPanel");
const QString kNetAddress = QStringLiteral("LoginNetAddress");
const QString kNetPort = QStringLiteral("LoginNetPort");
const QString kSerialPanel = QStringLiteral("LoginSerialPanel");
const QString kSerialPort = QStringLiteral("LoginSerialPort");
const QString kReason = QStringLiteral("LoginReason");
const QString kMovie = QStringLiteral("login_anim.gif");

// The scramble turns "<" into the end of the text, so such a password cannot be stored whole.
const QString kPasswordHasMask = QStringLiteral("密码不能包含字符“<”，请换一个密码");
const QString kBadNetwork =
    QStringLiteral("请输入有效的网络地址（如 192.168.1.100）和端口（1-65535）");
const QString kBadSerial = QStringLiteral("请选择串口，或输入设备路径（如 /dev/ttyUSB0）");

// The size is given in UTF-16 units, so no terminator is needed and embedded characters are copied
// as they are.
std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

QString FromU16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Only a button is updated; any other control, or null, is left alone.
void SetCheckSilently(QWidget* control, bool checked) {
    if (auto* box = qobject_cast<QAbstractButton*>(control)) SetSelectedSilent(box, checked);
}

}  // namespace

CLoginDlg::CLoginDlg(StateBlock& settings, std::u16string password, IControlFactory* factory)
    : CWinImpComm(factory), settings_(settings), password_(std::move(password)) {}

CLoginDlg::~CLoginDlg() = default;

// failureText_ is kept so that InitWindow can show it again once the reason control exists; text
// set before then is therefore not lost.
void CLoginDlg::SetFailureText(const QString& text) {
    failureText_ = text;
    ShowLine(text);
}

// line_ changes even when the layout has no reason control. A QLabel is set to plain text, so
// markup in a message is shown literally.
void CLoginDlg::ShowLine(const QString& text) {
    line_ = text;
    if (auto* label = qobject_cast<QLabel*>(reason_.data())) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (reason_ != nullptr) {
        SetText(reason_, text);
    }
}

// The record is shown before the window first appears, so no empty fields flash up. Topmost is
// set here too: changing window flags of a shown window hides it, which would end its modal run.
void CLoginDlg::InitWindow() {
    SetTopMost(true);
    interfaces_ = FindControl<QComboBox>(kInterfaces);
    passwordEdit_ = FindControl<QLineEdit>(kPassword);
    netAddress_ = FindControl<QLineEdit>(kNetAddress);
    netPort_ = FindControl<QLineEdit>(kNetPort);
    serialPort_ = FindControl<QComboBox>(kSerialPort);
    reason_ = FindControl(kReason);
    // reason_ was found just above, so the stored failure text appears now.
    SetFailureText(failureText_);

    SetCheckSilently(FindControl(kAutoLogin), settings_.autoLogin != 0);
    SetCheckSilently(FindControl(kRemember), settings_.rememberPassword != 0);

    // With remember set, the record's password replaces the one carried over. Otherwise the
    // record's password is cleared and refilled with the carried-over text, so the connect uses
    // what was typed earlier.
    if (settings_.rememberPassword != 0) {
        password_ = settings_.Password();
    } else {
        // The password typed in the previous window of this sequence is the one to connect with,
        // remembered or not.
        settings_.ClearPassword();
        settings_.SetPassword(password_);
    }
    if (passwordEdit_ != nullptr) {
        passwordEdit_->setMaxLength(kPasswordMaxUnits);
        passwordEdit_->setText(FromU16(password_));
    }

    if (interfaces_ != nullptr) {
        // The record learns how many interfaces the layout offers before the stored index is
        // selected.
        settings_.interfaceCount = static_cast<std::uint8_t>(interfaces_->count());
        interfaces_->setCurrentIndex(settings_.interfaceIndex);
    }
    // Called once so that the panels and the record's interface text match the selection before
    // any operator action.
    OnInterfaceSelected();

    // An address is filled in only if the record has one, and a port only if it is non-zero;
    // otherwise the layout's own text stays.
    if (netAddress_ != nullptr && HasNetworkAddress(settings_)) {
        netAddress_->setText(QString::fromStdString(settings_.NetAddressText()));
    }
    if (netPort_ != nullptr && settings_.NetPort() != 0) {
        netPort_->setText(QString::number(settings_.NetPort()));
    }
    FillSerialPorts();
}

// The combo is editable so that a device path not in the list can be typed. A stored choice that
// is missing from the list is inserted at the top and selected; an empty stored choice leaves the
// selection as filled.
void CLoginDlg::FillSerialPorts() {
    if (serialPort_ == nullptr) return;
    serialPort_->setEditable(true);
    std::vector<std::string> entries;
    FillPortList(entries, -1);
    for (const std::string& entry : entries) serialPort_->addItem(QString::fromStdString(entry));
    const QString stored = FromU16(SerialChoiceText(settings_.SerialPort()));
    if (stored.isEmpty()) return;
    int index = serialPort_->findText(stored);
    if (index < 0) {
        serialPort_->insertItem(0, stored);
        index = 0;
    }
    serialPort_->setCurrentIndex(index);
}

void CLoginDlg::Notify(Notification& msg) {
    const QString name = msg.sender != nullptr ? msg.sender->objectName() : QString();
    if (msg.type == notify::kWindowInit) {
        OnWindowInit();
    } else if (msg.type == notify::kItemSelect) {
        if (name == kInterfaces) OnInterfaceSelected();
    } else if (msg.type == notify::kTextChanged) {
        if (name == kPassword) OnPasswordEdited();
    } else if (msg.type == notify::kShowActiveX) {
        if (auto* host = qobject_cast<CActiveXUI*>(msg.sender);
            host != nullptr && name == kMovieHost) {
            host->LoadMovie(kMovie);
        }
    } else {
        CWinImpComm::Notify(msg);
    }
}

void CLoginDlg::OnWindowInit() {
    initialised_ = true;
    // Automatic login accepts at once unless Control is held, which keeps the window open so the
    // settings can be changed.
    if (settings_.autoLogin != 0 && !ControlKeyHeld()) Close(kLoginAccepted);
}

// An injected query takes precedence over the real keyboard state.
bool CLoginDlg::ControlKeyHeld() const {
    if (controlKeyHeld_) return controlKeyHeld_();
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// Without a selection the record is left alone and the panels follow the stored index.
void CLoginDlg::OnInterfaceSelected() {
    if (interfaces_ == nullptr || interfaces_->currentIndex() < 0) {
        ShowLinkFields(settings_.interfaceIndex);
        return;
    }
    settings_.interfaceIndex = static_cast<std::uint8_t>(interfaces_->currentIndex());
    settings_.SetInterfaceText(ToU16(interfaces_->currentText()));
    ShowLinkFields(settings_.interfaceIndex);
}

// If the layout has the panel it is shown or hidden; otherwise the individual fields are enabled
// or disabled. An index that is neither network nor serial hides or disables both.
void CLoginDlg::ShowLinkFields(int interfaceIndex) {
    const auto show = [this](const QString& panel, std::initializer_list<QWidget*> fields,
                             bool visible) {
        if (QWidget* box = FindControl(panel)) {
            box->setVisible(visible);
            return;
        }
        for (QWidget* field : fields) {
            if (field != nullptr) field->setEnabled(visible);
        }
    };
    show(kNetPanel, {netAddress_, netPort_}, interfaceIndex == kInterfaceIndexNetwork);
    show(kSerialPanel, {serialPort_}, interfaceIndex == kInterfaceIndexSerial);
}

void CLoginDlg::OnPasswordEdited() {
    if (passwordEdit_ == nullptr) return;
    password_ = ToU16(passwordEdit_->text());
    // Kept whatever the remember flag says: the connect takes the password from the record.
    // The state file receives it only while remember is set.
    settings_.SetPassword(password_);
}

void CLoginDlg::OnSelectChanged(Notification& msg) {
    if (msg.sender == nullptr) return;
    const QString name = msg.sender->objectName();
    const bool selected = IsSelected(msg.sender);
    if (name == kAutoLogin) {
        settings_.autoLogin = selected ? 1 : 0;
    } else if (name == kRemember) {
        OnRememberChanged(selected);
    }
}

// Turning remember on copies the edit's current text into the record. Turning it off clears the
// record's password, the plain text and the edit.
void CLoginDlg::OnRememberChanged(bool remember) {
    settings_.rememberPassword = remember ? 1 : 0;
    if (remember) {
        if (passwordEdit_ != nullptr) settings_.SetPassword(ToU16(passwordEdit_->text()));
        return;
    }
    settings_.ClearPassword();
    password_.clear();
    if (passwordEdit_ != nullptr) passwordEdit_->clear();
}

void CLoginDlg::OnClick(Notification& msg) {
    const QString name = msg.sender != nullptr ? msg.sender->objectName() : QString();
    if (name == kEnter) {
        OnEnter();
    } else if (name == kReturn) {
        Close(kLoginCancelled);
    } else {
        CWinImpComm::OnClick(msg);
    }
}

void CLoginDlg::OnEnter() {
    // The user name is only read; the unit knows no users.
    if (QLineEdit* user = FindControl<QLineEdit>(kUserName)) (void)user->text();
    // The check uses the last typed or restored text. It runs before the link entries, so a
    // refused password leaves the record's address and port untouched.
    if (password_.find(u'<') != std::u16string::npos) {
        Complain(kPasswordHasMask, passwordEdit_);
        return;
    }
    if (!TakeLinkEntries()) return;
    Close(kLoginAccepted);
}

bool CLoginDlg::TakeLinkEntries() {
    // A layout without these fields leaves the stored choice as it is.
    if (settings_.interfaceIndex == kInterfaceIndexNetwork && netAddress_ != nullptr &&
        netPort_ != nullptr) {
        std::array<std::uint8_t, 4> address{};
        std::uint16_t port = 0;
        const QString addressText =
            netAddress_ != nullptr ? netAddress_->text().trimmed() : QString();
        const QString portText = netPort_ != nullptr ? netPort_->text().trimmed() : QString();
        if (!ParseIpv4(addressText.toStdString(), address) ||
            address == std::array<std::uint8_t, 4>{} || !ParsePort(portText.toStdString(), port)) {
            Complain(kBadNetwork, netAddress_);
            return false;
        }
        settings_.netAddress = address;
        settings_.SetNetPort(port);
    } else if (settings_.interfaceIndex == kInterfaceIndexSerial && serialPort_ != nullptr) {
        std::u16string stored;
        const QString text =
            serialPort_ != nullptr ? serialPort_->currentText().trimmed() : QString();
        if (!SerialChoiceFromText(ToU16(text), stored) || !settings_.SetSerialPort(stored)) {
            Complain(kBadSerial, serialPort_);
            return false;
        }
    }
    return true;
}

// Only the visible line is replaced; failureText_ keeps the connect failure text.
void CLoginDlg::Complain(const QString& text, QWidget* focus) {
    ShowLine(text);
    if (focus != nullptr) focus->setFocus();
}

}  // namespace q5
