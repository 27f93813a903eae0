// The control-string settings window: nine byte strings (entries 0..8) that the operator types
// in hexadecimal and sends one at a time, the baud rate of the unit's control port, five on/off
// switches and the interval of the continuous sending (1..255).
//
// Every change goes to the unit at once as one command and into the settings image, which is
// the window's only storage:
//
//   image byte        control                 command
//   181               "BaudRate" (combo)      0x83 [index]
//   182               "opt_dis_sc"            0x86 [flag]
//   183               "opt_sc_open"           0x78 [flag]
//   213               "opt_sc_mic_off"        0x95 [flag]
//   219               "opt_sc_cust"           0x92 [flag]
//   220 + 17 * i      "mic%d_edt"/"mic%d_btn" 0x93 [i, n, n bytes]   (length byte, 16 data)
//   375               "opt_sc_continue"       0x96 [flag]
//   376               "sc_continue_tm_edt"    0x97 [value]
//
// The controls are filled from the image once, when the window is first shown; afterwards the
// main window passes on what the unit reports changed (ApplyReportedByte), which sets the
// controls without sending anything back, except the baud rate: its selection notifies like
// the operator's, so a reported baud rate is sent to the unit once more.
//
// An entry's text turns red when edited and black once sent: the operator's only sign of a
// string not yet sent. Closing the window only hides it; the main window owns it.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#include "ui/CWinImpComm.h"

namespace q5 {

class MainFrame;

// Text colours of an entry: edited but not sent, and sent. A sent entry takes the edit's own
// colour from the skin (on a dark skin, black would be unreadable); black when the skin has
// none.
inline constexpr std::uint32_t kEntryEditedColor = 0xFFFF0000;
inline constexpr std::uint32_t kEntrySentColor = 0xFF000000;

class CCenScSetDlg : public CWinImpComm {
    Q_OBJECT

public:
    // Builds its controls with the main window's control factory.
    explicit CCenScSetDlg(MainFrame& main);
    ~CCenScSetDlg() override;

    // The silent update for a reported image byte (181, 182, 183, 213, 219, 375, 376); other
    // offsets are ignored.
    void ApplyReportedByte(std::size_t offset, std::uint8_t value);
    // The text colour of a sent entry (0xAARRGGBB), known once the window has been shown.
    std::uint32_t EntrySentColor() const { return sentColor_; }

    void Notify(Notification& msg) override;

protected:
    QString GetSkinFile() const override { return QStringLiteral("CenScSet.xml"); }
    void OnClick(Notification& msg) override;
    void OnSelectChanged(Notification& msg) override;
    void OnEscape() override { hide(); }
    void OnSystemClose() override { hide(); }

private:
    void InitFromImage();
    void OnTextChanged(Notification& msg);
    void OnItemSelect(Notification& msg);
    void SendEntry(int entry);
    void OnContinueTimeChanged(const QString& text);
    void SetOptionSilently(const char* name, bool checked);
    void SelectBaudRate(int index);
    void SetContinueTimeText(int value);
    // Shows a message with the caption "错误：" and an OK button.
    void ShowError(const QString& text);

    MainFrame& main_;
    std::uint32_t sentColor_ = kEntrySentColor;
};

}  // namespace q5
