/*
 * Maps a microphone status to one of the skin's image sets and applies that set to the button's
 * three images. The status is stored only when a set exists for it.
 */
#include "app/widgets/CButtonMicUI.h"

namespace q5 {

CButtonMicUI::CButtonMicUI(QWidget* parent) : CButtonUI(parent) {
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QString CButtonMicUI::ImageSetFor(int status) {
    using namespace micstatus;
    switch (status) {
        case 0:
            return QStringLiteral("mic_close");
        case kAlwaysOn:
            return QStringLiteral("mic_aon");
        case kOpen:
            return QStringLiteral("mic_open");
        case kDisabled:
            return QStringLiteral("mic_close_dis");
        case kMagicPower:
            return QStringLiteral("mic_close_magic");
        default:
            break;
    }
    // Combined statuses need the magic-power bit, and open is tested before always on and
    // disabled. So 11 (8|2|1) gives "mic_open_magic", while 3 (always on and open) has no set.
    if (!(status & kMagicPower)) return {};
    if (status & kOpen) return QStringLiteral("mic_open_magic");
    if (status & kAlwaysOn) return QStringLiteral("mic_aon_magic");
    if (status & kDisabled) return QStringLiteral("mic_close_magic_dis");
    return {};
}

bool CButtonMicUI::SetState(int status) {
    const QString set = ImageSetFor(status);
    if (set.isEmpty()) return false;
    // Suffix 1 is the normal image, 0 the hover image and 2 the pushed one.
    SetNormalImage(set + QStringLiteral("1.png"));
    SetHotImage(set + QStringLiteral("0.png"));
    SetPushedImage(set + QStringLiteral("2.png"));
    status_ = status;
    return true;
}

}  // namespace q5
