// Settings files and setting groups: the four buttons of the main window that keep the unit's
// configuration outside the unit.
//
// A settings file (".q5dat") is the 473-byte settings image as it is, with no header. Loading
// one writes it over the unit's whole configuration and restarts the program, which then reads
// the unit afresh; so a file is checked (size and validity mark) before a single byte is sent.
// Setting groups are stored by the unit itself: recalling one resets the unit (the panel
// disconnects), saving one does not.
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/MainFrame.h"
#include "app/ProgressWindow.h"
#include "app/TransferWorker.h"
#include "app/WaitDlg.h"
#include "app/core/AtomicFile.h"
#include "protocol/Commands.h"
#include "ui/SkinWindow.h"

namespace q5 {
namespace {

const QString kSaveTitle = QStringLiteral("打开配置文件");
const QString kOpenTitle = QStringLiteral("打开配置文件...");
const QString kFileFilter = QStringLiteral("混音器配置文件(q5dat) (*.q5dat)");
const QString kSuffix = QStringLiteral(".q5dat");
const QString kSaved = QStringLiteral("保存成功！");
const QString kLoadWarning = QStringLiteral("执行后主机将复位且设置将被覆盖，确定执行？");
const QString kDone = QStringLiteral("执行成功！");
const QString kFailed = QStringLiteral("执行失败！");
const QString kTipsColon = QStringLiteral("提示：");
const QString kTips = QStringLiteral("提示");
const QString kWarning = QStringLiteral("警告");
const QString kErrorCaption = QStringLiteral("错误：");
const QString kNotAFile = QStringLiteral("文件不存在或不是普通文件");

// Settings files are not secret; the operator's other programs may read them.
constexpr mode_t kSettingsFileMode = 0644;

// The unit needs a moment to act on a group command before the link changes.
constexpr auto kGroupSettleTime = std::chrono::milliseconds(800);
constexpr auto kGroupAfterTime = std::chrono::milliseconds(200);

// The transfer worker ends within the channel's three tries of one block; this is only the
// bound after which stopping it is reported late.
constexpr int kTransferStopMs = 1000;

// The entry of "load_group_cob" before the groups "1".."8" recalls the factory settings.
constexpr int kFactoryGroup = 0xFF;

QString SystemError(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString CannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("无法保存配置文件：\n%1\n（%2）").arg(path, reason);
}

QString CannotRead(const QString& path, const QString& reason) {
    return QStringLiteral("无法读取配置文件：\n%1\n（%2）").arg(path, reason);
}

QString RefusedFile(const QString& path, int check, qint64 size) {
    if (check == kSettingsFileWrongSize) {
        return QStringLiteral("配置文件大小不对（%1 字节，应为 %2 字节），没有写入主机：\n%3")
            .arg(size)
            .arg(kImageSize)
            .arg(path);
    }
    return QStringLiteral("配置文件已损坏（校验标志不对），没有写入主机：\n%1").arg(path);
}

// The operator sees the wait cursor while the panel sleeps on the UI thread.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

int SelectedIndex(const MainFrame& frame, const QString& comboName) {
    auto* combo = frame.FindControl<QComboBox>(comboName);
    return combo != nullptr ? combo->currentIndex() : -1;
}

}  // namespace

// --- File dialogs -------------------------------------------------------------------------

QString MainFrame::ShowFileDialog(FileDialogKind kind, const QString& title,
                                  const QString& filter) {
    if (fileDialogHook_) return fileDialogHook_(kind, title, filter);
    QFileDialog dialog(this, title, QString(), filter);
    if (kind == FileDialogKind::kSave) {
        // Asking before an existing file is replaced is the dialog's default.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

// --- Settings files -----------------------------------------------------------------------

// The file holds what the panel last sent or heard; the unit is not read again first.
void MainFrame::OnSaveSettingsFile() {
    QString path = ShowFileDialog(FileDialogKind::kSave, kSaveTitle, kFileFilter);
    if (path.isEmpty()) return;
    if (!path.endsWith(kSuffix, Qt::CaseSensitive)) path += kSuffix;
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const int rc = WriteFileAtomically(file, state_.image.data(), kImageSize, kSettingsFileMode);
    if (rc != 0) {
        ShowMessage(CannotWrite(path, SystemError(-rc)), kErrorCaption, MessageButtons::kOk,
                    MessageIcon::kError);
        return;
    }
    ShowMessage(kSaved, kTipsColon, MessageButtons::kOk, MessageIcon::kNone);
}

void MainFrame::OnLoadSettingsFile() {
    if (ShowMessage(kLoadWarning, kWarning, MessageButtons::kOkCancel, MessageIcon::kWarning) !=
        kMessageOk) {
        return;
    }
    const QString path = ShowFileDialog(FileDialogKind::kOpen, kOpenTitle, kFileFilter);
    if (path.isEmpty()) return;

    // The whole configuration of the unit is overwritten by these bytes: a file of the wrong
    // size or without the image's validity mark is refused before anything is sent.
    auto request = std::make_unique<TransferRequest>();
    {
        // A folder, pipe or device is no settings file (and a pipe would block the read).
        if (!QFileInfo(path).isFile()) {
            ShowMessage(CannotRead(path, kNotAFile), kErrorCaption, MessageButtons::kOk,
                        MessageIcon::kError);
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ShowMessage(CannotRead(path, file.errorString()), kErrorCaption, MessageButtons::kOk,
                        MessageIcon::kError);
            return;
        }
        // One byte more than an image tells a long file from a right one.
        const QByteArray data = file.read(static_cast<qint64>(kImageSize) + 1);
        if (file.error() != QFileDevice::NoError) {
            ShowMessage(CannotRead(path, file.errorString()), kErrorCaption, MessageButtons::kOk,
                        MessageIcon::kError);
            return;
        }
        const auto size = static_cast<std::size_t>(data.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
        const int check = CheckSettingsFile(bytes, size);
        if (check != kSettingsFileOk) {
            const qint64 fileSize = size > kImageSize ? file.size() : data.size();
            ShowMessage(RefusedFile(path, check, fileSize), kErrorCaption, MessageButtons::kOk,
                        MessageIcon::kError);
            return;
        }
        std::memcpy(request->image.data(), bytes, kImageSize);
    }

    // No status poll until the channel has been idle again for a while.
    channel_.SetIdle(0);

    CWaitDlg wait(QStringLiteral("wait.xml"));
    wait.SetResources(Resources());
    // Without its layout the window still closes on the worker's result.
    wait.Create(this);
    request->frame = this;
    request->waitWindow = wait.Handle();
    if (waitThread_.Start(kPriorityNormal, &MainFrame::TransferWorker, request.get()) != 1) {
        std::fputs("Begin ThreadWait failed!\n", stderr);
        return;
    }
    wait.CenterWindow();
    const int result = wait.ShowModal();
    waitThread_.Stop(kTransferStopMs);

    std::uint8_t frame[kQueuedFrameMax];
    const int length = BuildFinishLoad(frame);
    if (length > 0) SendConfirmed(frame, length, -1, true, true, nullptr);

    ShowMessage(result != kTransferWritten ? kFailed : kDone, kTips, MessageButtons::kOk,
                MessageIcon::kNone);
    request.reset();
    // The unit restarts with the new settings; so does the panel, which then reads them.
    if (restartHook_) {
        restartHook_();
    } else {
        RestartProgram();
    }
}

int MainFrame::TransferWorker(void* param) {
    auto* request = static_cast<TransferRequest*>(param);
    if (request == nullptr || request->frame == nullptr) return kTransferNotAcknowledged;
    MainFrame& frame = *request->frame;
    PostProgress(request->waitWindow, kTransferProgressStart);
    int result = kTransferWritten;
    for (int k = 0; k < kWritePlanBlocks; ++k) {
        const ImageBlock& block = kWritePlan[static_cast<std::size_t>(k)];
        std::uint8_t command[kQueuedFrameMax];
        const int length = BuildWriteBlock(command, block.offset,
                                           request->image.data() + block.offset, block.count);
        if (length <= 0) {
            result = kTransferRefused;
            break;
        }
        if (frame.SendConfirmed(command, length, -1, true, true, nullptr) == 0) {
            result = kTransferNotAcknowledged;
            break;
        }
        PostProgress(request->waitWindow,
                     k + 1 < kWritePlanBlocks ? TransferProgressAfter(k) : kTransferProgressDone);
        // The program is ending: the blocks written so far stay written, as after a failure.
        if (!frame.WaitThread().ShouldRun() && k + 1 < kWritePlanBlocks) {
            result = kTransferNotAcknowledged;
            break;
        }
    }
    SkinWindow::PostClose(request->waitWindow, result);
    return result;
}

// --- Setting groups -----------------------------------------------------------------------

void MainFrame::OnLoadGroup() {
    if (ShowMessage(confirmText_, confirmCaption_, MessageButtons::kOkCancel, MessageIcon::kNone) !=
        kMessageOk) {
        return;
    }
    const int entry = SelectedIndex(*this, QStringLiteral("load_group_cob"));
    if (entry < 0) return;
    const int group = entry == 0 ? kFactoryGroup : entry;
    std::uint8_t frame[kQueuedFrameMax];
    const int length = BuildLoadGroup(frame, group);
    if (length <= 0 || connected_ == 0) return;

    connected_ = 0;
    SendConfirmed(frame, length, -1, true, true, nullptr);
    // The unit resets with the recalled group; the operator reconnects ("reconnect_main").
    WaitCursor cursor;
    ShowConnectionState(0);
    std::this_thread::sleep_for(kGroupSettleTime);
    channel_.Disconnect();
    std::this_thread::sleep_for(kGroupAfterTime);
}

void MainFrame::OnSaveGroup() {
    if (ShowMessage(confirmText_, confirmCaption_, MessageButtons::kOkCancel, MessageIcon::kNone) !=
        kMessageOk) {
        return;
    }
    const int entry = SelectedIndex(*this, QStringLiteral("save_group_cob"));
    if (entry < 0) return;
    std::uint8_t frame[kQueuedFrameMax];
    const int length = BuildSaveGroup(frame, entry + 1);
    if (length <= 0 || connected_ == 0) return;

    // The link stays open; connected is cleared only while the unit stores the group.
    connected_ = 0;
    SendConfirmed(frame, length, -1, true, true, nullptr);
    WaitCursor cursor;
    std::this_thread::sleep_for(kGroupSettleTime);
    connected_ = 1;
    std::this_thread::sleep_for(kGroupAfterTime);
}

}  // namespace q5
