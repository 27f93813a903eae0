/*
 * Runs the connect step on a worker thread. RunConnect opens the channel named by the login
 * settings and reads the settings image piece by piece into a local image. The state block's image
 * is replaced only when every piece was read and the image reports at least one microphone. Every
 * failure goes through Fail, which disconnects and pauses before the detail code is returned.
 * MainFrame::ConnectWorker stores that detail in the request, maps it to the reported result and
 * closes the progress window through its handle; ConnectFailureText turns a detail into the login
 * window's line.
 */
#include "app/ConnectWorker.h"

#include <array>
#include <cstdint>

#include "app/LoginSettings.h"
#include "app/MainFrame.h"
#include "app/ProgressWindow.h"
#include "engine/Event.h"
#include "protocol/Commands.h"
#include "protocol/SettingsImage.h"
#include "ui/SkinWindow.h"

namespace q5 {

namespace {

// A pause that ends at once when the worker is being stopped.
void Pause(int ms) {
    Event never;
    never.Wait(ms);
}

// The detail passes through unchanged, so each caller returns Fail(...) directly; the disconnect
// comes before the pause, so the channel is already closed while the step waits.
int Fail(const ConnectTarget& target, int detail) {
    target.channel.Disconnect();
    Pause(kFailurePauseMs);
    return detail;
}

// Reads one piece into image, up to three tries.
bool ReadPiece(CCommCmdAll& channel, const ImageBlock& block, SettingsImage& image) {
    // The request frame is built once and resent unchanged on every attempt; a length of zero or
    // less means the block could not be encoded, and nothing is sent.
    std::array<std::uint8_t, kQueuedFrameMax> frame{};
    const int length = BuildReadBlock(frame.data(), block.offset, block.count);
    if (length <= 0) return false;
    for (int attempt = 0; attempt < kPieceTries; ++attempt) {
        std::array<std::uint8_t, kParsedFrameMax> reply{};
        int replyLength = 0;
        // A reply counts only when its size equals block.replySize and ExtractReadReply accepts
        // it, which writes block.count bytes at block.offset of the image; any other reply leads
        // to the next attempt.
        const int size =
            channel.SendFrame(frame.data(), length, reply.data(), &replyLength, kWaitForever, true);
        if (size == block.replySize &&
            ExtractReadReply(reply.data(), size, block.count, image.data() + block.offset)) {
            return true;
        }
    }
    return false;
}

// The Connect result is ignored, the password set as login code is never checked, and no image is
// read, so the state block keeps its image.
int ConnectSimulated(const ConnectTarget& target, const std::u16string& name) {
    std::array<std::uint8_t, kConnectReplyBuffer> reply{};
    // Nothing can fail that the simulated unit would care about.
    target.channel.Connect(name, nullptr, reply.data(), static_cast<int>(reply.size()),
                           target.notifyWindow);
    for (int value = 0; value < kSimulatedSteps; ++value) {
        Pause(kSimulatedStepPauseMs);
        PostProgress(target.progressWindow, value);
    }
    return kConnectOk;
}

// The pointer must stay valid during Connect: usbMatch belongs to the main window and the password
// is RunConnect's local string. Any other interface name gets null.
const void* ConnectArgument(const ConnectTarget& target, const std::u16string& name,
                            const std::u16string& password) {
    if (name == u"USB") return &target.usbMatch;
    if (name == u"TCP") return password.c_str();
    return nullptr;
}

}  // namespace

int RunConnect(const ConnectTarget& target) {
    const std::u16string name = InterfaceNameFor(target.state);
    const std::u16string password = target.state.Password();
    // The login code is set before any branch, so the simulated path gets it too.
    target.channel.SetLoginCode(password);
    if (name == u"SIM") return ConnectSimulated(target, name);

    if (name == u"TCP") {
        // A file that never had an address would send datagrams to 0.0.0.0:0.
        if (!HasNetworkAddress(target.state)) return Fail(target, kConnectBadInterface);
        target.channel.SetNetworkAddress(target.state.netAddress, target.state.NetPort());
    }
    std::array<std::uint8_t, kConnectReplyBuffer> reply{};
    const int connected =
        target.channel.Connect(name, ConnectArgument(target, name, password), reply.data(),
                               static_cast<int>(reply.size()), target.notifyWindow);
    // A refused connect reports the channel's own code, such as a login refusal or a busy device.
    if (connected != kConnectOk) return Fail(target, connected);

    PostProgress(target.progressWindow, 1);
    // The image is local, so a failed or partial read never touches target.state.image.
    SettingsImage image{};
    // The interface kind is read after connecting; only a network link pauses between pieces.
    const bool network = target.channel.InterfaceKindNow() == kInterfaceNetwork;
    for (int piece = 0; piece < kReadPlanBlocks; ++piece) {
        if (!ReadPiece(target.channel, kReadPlan[piece], image)) {
            return Fail(target, kConnectImageUnreadable);
        }
        // After piece 1 this posts 1 + 398 / 17 = 24, after piece 15 1 + 5970 / 17 = 352.
        PostProgress(target.progressWindow, ProgressAfterPiece(piece + 1));
        if (network) Pause(kNetworkPiecePauseMs);
    }
    // An image without microphones is refused before it replaces the one we have.
    if (image[img::kMicCountField] == 0) return Fail(target, kConnectNoMicrophones);
    target.state.image = image;
    return kConnectOk;
}

// Only the two image-read codes are folded into kConnectNoAnswer; every other detail, 0 included,
// passes through.
int ReportedResult(int detail) {
    return detail == kConnectImageUnreadable || detail == kConnectNoMicrophones ? kConnectNoAnswer
                                                                                : detail;
}

// The interface index refines only the bad-interface and open-failure texts; an unknown code gets
// the generic reason, and every non-zero code gets the same prefix.
std::u16string ConnectFailureText(int detail, int interfaceIndex) {
    std::u16string reason;
    switch (detail) {
        case kConnectOk:
            return {};
        case kConnectBadInterface:
            reason = interfaceIndex == kInterfaceIndexNetwork  ? u"网络地址或端口无效"
                     : interfaceIndex == kInterfaceIndexSerial ? u"串口选择无效"
                                                               : u"接口选择无效";
            break;
        case kConnectNoAnswer:
            reason = u"设备无应答";
            break;
        case kConnectLoginRefused:
            reason = u"密码错误";
            break;
        case kConnectEngineFailed:
            reason = u"通信线程未能启动";
            break;
        case kConnectBusy:
            reason = u"设备被占用或无访问权限";
            break;
        case kConnectOpenFailed:
            reason = interfaceIndex == kInterfaceIndexNetwork  ? u"网络连接失败"
                     : interfaceIndex == kInterfaceIndexSerial ? u"串口无法打开"
                                                               : u"未找到设备";
            break;
        case kConnectImageUnreadable:
            reason = u"读取设备设置失败";
            break;
        case kConnectNoMicrophones:
            reason = u"设备未报告任何话筒";
            break;
        case kConnectTimeLimit:
            reason = u"连接超时";
            break;
        default:
            reason = u"连接失败";
            break;
    }
    return u"上次连接失败：" + reason;
}

// param must point to a ConnectRequest. The detail is stored before the close is posted, so
// whoever reads it after the worker stops sees this run's value.
int MainFrame::ConnectWorker(void* param) {
    auto& request = *static_cast<ConnectRequest*>(param);
    MainFrame& frame = *request.frame;
    const ConnectTarget target{frame.channel_, frame.state_, frame.usbMatch_, frame.Handle(),
                               request.progressWindow};
    const int detail = RunConnect(target);
    request.detail.store(detail);
    const int result = ReportedResult(detail);
    SkinWindow::PostClose(request.progressWindow, result);
    return result;
}

}  // namespace q5
