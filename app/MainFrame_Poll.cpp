// What the unit tells the panel on its own: changes made on its side (front panel, copy to the
// others), answered by the change poll, and the live status of the microphones, shown from its
// status reports.
#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>

#include <cstring>

#include "app/MainFrame.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "protocol/Commands.h"
#include "ui/Controls.h"

namespace q5 {
namespace {

// The microphone whose whole record a block is, or -1. The unit reports a copy to the others as
// a change of the source's whole record.
int WholeRecordOf(const ChangedBlock& block) {
    if (block.count != static_cast<int>(kMicRecordSize)) return -1;
    for (int j = 0; j < kMicCount; ++j) {
        if (block.offset == static_cast<int>(MicRecordOffset(j))) return j;
    }
    return -1;
}

// Image bytes that the control-string window shows.
bool IsControlStringByte(std::size_t offset) {
    switch (offset) {
        case img::kCsBaudRate:
        case img::kCsDisable:
        case img::kCsOpen:
        case img::kCsMicOff:
        case img::kCsCustom:
        case img::kCsContinue:
        case img::kCsContinueTime:
            return true;
        default:
            return false;
    }
}

}  // namespace

void MainFrame::RunChangePoll() {
    std::uint8_t frame[kQueuedFrameMax];
    std::uint8_t reply[kParsedFrameMax] = {};
    int size = 0;
    const int listLength = BuildReadChangeList(frame);
    size = SendCommand(frame, listLength, reply, nullptr, kChangePollWaitMs, true);
    // Only whole entries before the trailer are read; DecodeChangeList also drops blocks that
    // leave the image or are too long for a read reply.
    const std::vector<ChangedBlock> blocks =
        size > 6 ? DecodeChangeList(reply, size) : std::vector<ChangedBlock>{};
    for (const ChangedBlock& block : blocks) {
        const int readLength = BuildReadBlock(frame, block.offset, block.count);
        if (readLength == 0) continue;
        std::uint8_t data[kParsedFrameMax] = {};
        const int got = SendCommand(frame, readLength, data, nullptr, kChangePollWaitMs, true);
        if (got < block.count + 3) continue;
        if (const int source = WholeRecordOf(block); source >= 0) {
            // The unit copied this microphone's settings to the others: delay, volume, second
            // level, power, mode and priority. The names and the unit's own flag byte stay, as
            // they stay in the unit, so the image keeps matching the unit's memory. The read
            // data itself is not used.
            const std::uint8_t* from = state_.image.MicRecord(source);
            for (int j = 0; j < kMicCount; ++j) {
                if (j == source) continue;
                std::memcpy(state_.image.MicRecord(j) + rec::kDelay, from + rec::kDelay,
                            rec::kFlag - rec::kDelay);
            }
            RefreshOtherMicrophones(source);
        } else {
            ApplyChange(static_cast<std::size_t>(block.offset), data + 2, block.count);
        }
    }
    // A fresh status report follows; the poll carries no reply buffers of this handler.
    const int pollLength = BuildStatusPoll(frame);
    SendCommand(frame, pollLength, nullptr, nullptr, -1, false);
}

void MainFrame::ApplyChange(std::size_t offset, const std::uint8_t* bytes, int count) {
    if (count > 4 || count <= 0 || bytes == nullptr || offset >= kImageSize) return;
    SettingsImage& image = state_.image;
    if (!image.Store(offset, bytes, static_cast<std::size_t>(count))) return;

    if (offset >= img::kMicRecords && offset < img::kLineOutLevel) {
        if (micStrips_ == nullptr) return;
        const int mic = static_cast<int>((offset - img::kMicRecords) / kMicRecordSize);
        const std::size_t field = (offset - img::kMicRecords) % kMicRecordSize;
        switch (field) {
            case rec::kPower:
                micStrips_->SetPower(mic, image.MicByte(mic, rec::kPower) != 0);
                break;
            case rec::kSecondLevel:
                micStrips_->SetSecondLevel(mic, image.MicByte(mic, rec::kSecondLevel));
                break;
            case rec::kDelay:
                micStrips_->SetDelayTime(mic, image.MicDelay(mic));
                break;
            case rec::kPriority:
                micStrips_->SetPriority(mic, image.MicByte(mic, rec::kPriority));
                break;
            case rec::kVolume:
                micStrips_->SetVolume(mic, image.MicByte(mic, rec::kVolume));
                break;
            case rec::kMode:
                micStrips_->SetState(mic, DerivedStatus(image, mic));
                break;
            default:
                break;  // name bytes, the delay's high byte, the unit's flag
        }
        return;
    }

    const int value = image[offset];
    switch (offset) {
        case img::kLcdBrightness:
            if (auto* slider = FindControl<QSlider>(QStringLiteral("lcd_lum_sld"))) {
                slider->setValue(value);
            }
            SetText(FindControl(QStringLiteral("lcd_lum_vol")), QString::number(value));
            break;
        case img::kBacklightTime:
            SetComboIndex(QStringLiteral("bktm_cob"), value);
            break;
        case img::kLineOutLevel:
            SetLevelControls(QStringLiteral("line_vol_out_sld"), QStringLiteral("line_vol_out_vol"),
                             value);
            break;
        case img::kAuxOutLevel:
            SetLevelControls(QStringLiteral("aux_vol_out_sld"), QStringLiteral("aux_vol_out_vol"),
                             value);
            break;
        case img::kLineInLevel:
            SetLevelControls(QStringLiteral("line_vol_in_sld"), QStringLiteral("line_vol_in_vol"),
                             value);
            break;
        case img::kAuxInLevel:
            SetLevelControls(QStringLiteral("aux_vol_in_sld"), QStringLiteral("aux_vol_in_vol"),
                             value);
            break;
        case img::kSpeakingOrder:
            SelectOption(
                value != 0 ? QStringLiteral("meet_order_lifo") : QStringLiteral("meet_order_fifo"),
                true);
            break;
        case img::kLanguage:
            SetComboIndex(QStringLiteral("main_lang"), value);
            break;
        case img::kSpeakerCount:
            SetComboIndex(QStringLiteral("speak_num"), value - 1);
            break;
        case img::kLimitMode:
            TickSilently(QStringLiteral("meet_limit_mode"), value != 0);
            break;
        case img::kPriorityMode:
            TickSilently(QStringLiteral("meet_prio_mode"), value != 0);
            break;
        default:
            if (IsControlStringByte(offset)) {
                ForwardToControlStringWindow(offset, static_cast<std::uint8_t>(value));
            }
            break;  // feedback suppression (373) and the rest: the image only
    }
}

void MainFrame::RefreshOtherMicrophones(int index) {
    if (index < 0 || index >= kMicCount) return;
    for (int i = 0; i < MicTotal(); ++i) {
        if (i != index) ShowMicRecord(i, DerivedStatus(state_.image, i));
    }
}

// A status report shows each microphone's live status; the image's mode codes stay as they are.
// The strip goes first: when its options change, their handlers still see the button's old
// status and bring button, image and unit in line (a reported mode change is sent back once).
void MainFrame::OnReportReady() {
    std::uint8_t report[kParsedFrameMax] = {};
    const int size = channel_.TakeReport(report, static_cast<int>(sizeof report), kReportWaitMs);
    if (size < 2 || report[1] != cmd::kStatus) return;
    for (int i = 0; i < MicTotal(); ++i) {
        const int status = ReportMicStatus(report, size, i);
        if (status < 0) break;
        if (micStrips_ != nullptr) micStrips_->SetState(i, status);
        if (micList_ != nullptr) micList_->SetState(i, status);
    }
}

}  // namespace q5
