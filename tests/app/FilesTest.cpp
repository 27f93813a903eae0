// Settings files and setting groups against the emulated unit over UDP.
//
// File dialogs and message boxes answer through the main window's hooks; the restart that
// follows a settings file load is recorded instead of run.
#include <QFile>

#include <sys/stat.h>
#include <fstream>
#include <iterator>

#include "MainFrameHarness.h"
#include "app/ProgressWindow.h"
#include "app/TransferWorker.h"
#include "protocol/SettingsImage.h"
#include "support/RecordingWindow.h"
#include "ui/SkinWindow.h"

namespace q5::test {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector rather
// than an error, so a failed save shows up as a mismatch in the comparison.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation means the file holds exactly the given bytes, with no tail left from earlier content
// under the same name.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The bytes a settings file should hold. The save test compares what was written against these,
// and the load tests write them out as the file to load.
Bytes ImageBytes(const SettingsImage& image) {
    return Bytes(image.bytes.begin(), image.bytes.end());
}

// A valid image that differs from the default in every block of the write plan.
SettingsImage FileImage() {
    SettingsImage image = DefaultImage();
    // The step of 37 is shorter than the 40-byte blocks the load test sees, so every block below
    // the mark gets at least one changed byte. The bound keeps each write at least five bytes
    // below the mark offset. For example, offset 37 gives 37*7+3 = 262, which is stored as 6.
    for (std::size_t offset = 0; offset + 4 < img::kValidityMark; offset += 37) {
        image[offset] = static_cast<std::uint8_t>(offset * 7 + 3);
    }
    // Two named fields get non-default values as well, so they also differ from the default image.
    image[img::kLineOutLevel] = 21;
    image[img::kCsContinueTime] = 9;
    return image;
}

// Adds a scratch folder and answers file dialogs and restarts itself. Message boxes still go
// through the harness, which collects them in boxes_.
class FilesTest : public MainFrameHarness {
public:
    void SetUp() override {
        MainFrameHarness::SetUp();
        folder_ = stateFolder_.Path() / "files";
        std::filesystem::create_directories(folder_);
        // Every file dialog is recorded and answered with nextFile_. An empty nextFile_ acts as a
        // cancelled dialog.
        frame_->SetFileDialogHook(
            [this](FileDialogKind kind, const QString& title, const QString& filter) {
                dialogs_.push_back({kind, title, filter});
                return nextFile_;
            });
        // Only counts restarts, so a successful load leaves the test process running.
        frame_->SetRestartHook([this] { ++restarts_; });
    }

    // Sets the answer for the next file dialog, and every later one until it is changed again.
    void ChooseFile(const std::filesystem::path& path) {
        nextFile_ = QString::fromStdString(path.string());
    }

    // Messages shown since the last call.
    std::vector<MessageCall> TakeBoxes() { return std::exchange(boxes_, {}); }

    struct DialogCall {
        FileDialogKind kind;
        QString title;
        QString filter;
    };

    std::filesystem::path folder_;
    QString nextFile_;
    std::vector<DialogCall> dialogs_;
    int restarts_ = 0;
};

// The filter that both the open and the save dialogs must be given.
const QString kFilter = QStringLiteral("混音器配置文件(q5dat) (*.q5dat)");

// --- Saving -------------------------------------------------------------------------------

TEST_F(FilesTest, SaveAppendsTheSuffixOnlyWhenTheNameLacksItExactly) {
    // The image being saved differs from the default in every block, so a save that wrote the
    // default image would fail the comparison.
    frame_->Image() = FileImage();
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"abc", "abc.q5dat"},
        {"abc.q5dat", "abc.q5dat"},        // overwriting an existing file keeps its name
        {"abc.Q5DAT", "abc.Q5DAT.q5dat"},  // the comparison is case-sensitive
        {"note.txt", "note.txt.q5dat"},
    };
    // All the cases reuse the same folder. "abc.q5dat" is written by the first two cases, and the
    // second one overwrites it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        ChooseFile(folder_ / c.chosen);
        frame_->OnSaveSettingsFile();
        EXPECT_EQ(ReadFile(folder_ / c.written), ImageBytes(FileImage()));
        const auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("保存成功！"));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("提示："));
        EXPECT_EQ(boxes[0].buttons, MessageButtons::kOk);
    }
    // Proves that a name already ending exactly in ".q5dat" did not get the suffix added a second
    // time.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "abc.q5dat.q5dat"));
    ASSERT_FALSE(dialogs_.empty());
    EXPECT_EQ(dialogs_[0].kind, FileDialogKind::kSave);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("打开配置文件"));
    EXPECT_EQ(dialogs_[0].filter, kFilter);
    // Saving writes frame_->Image() directly, so the unit sees no traffic at all.
    EXPECT_TRUE(Received().empty()) << "saving does not read the unit";
}

TEST_F(FilesTest, SaveCancelledOrUnwritableSaysSoAndReportsNoSuccess) {
    // A cancelled dialog shows nothing, neither success nor error.
    nextFile_.clear();
    frame_->OnSaveSettingsFile();
    EXPECT_TRUE(TakeBoxes().empty());

    ChooseFile(folder_ / "missing-folder" / "abc");
    frame_->OnSaveSettingsFile();
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("错误："));
    // The error text names the path with the suffix already added.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("abc.q5dat"))) << boxes[0].text.toStdString();

    // A folder that may not be written to (root ignores the permission bits).
    if (geteuid() != 0) {
        const auto locked = folder_ / "locked";
        std::filesystem::create_directories(locked);
        // Read and execute only, so a new file cannot be created inside.
        chmod(locked.c_str(), 0500);
        ChooseFile(locked / "abc");
        frame_->OnSaveSettingsFile();
        boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("错误："));
        // Write permission comes back, so the scratch folder can be removed afterwards.
        chmod(locked.c_str(), 0700);
    }
}

// --- Loading ------------------------------------------------------------------------------

// Payloads of the writes and finish commands the unit received, in order.
std::vector<Bytes> TransferCommands(const std::vector<Bytes>& received) {
    // Keeps only block writes and the finish command, dropping any other traffic in the trace. It
    // reads p[0], so every received payload must be non-empty.
    std::vector<Bytes> out;
    for (const Bytes& p : received) {
        if (p[0] == cmd::kWriteBlock || p[0] == cmd::kFinishLoad) out.push_back(p);
    }
    return out;
}

// The layout is command, offset low byte, offset high byte, count, then the image bytes. For
// example, the block at 440 with 33 bytes starts 0xB8, 0x01, 33.
Bytes WritePayload(const SettingsImage& image, const ImageBlock& block) {
    Bytes p = {cmd::kWriteBlock, static_cast<std::uint8_t>(block.offset & 0xFF),
               static_cast<std::uint8_t>(block.offset >> 8),
               static_cast<std::uint8_t>(block.count)};
    p.insert(p.end(), image.data() + block.offset, image.data() + block.offset + block.count);
    return p;
}

TEST_F(FilesTest, LoadWritesTwelveBlocksThenFinishesAndRestarts) {
    const SettingsImage file = FileImage();
    WriteFile(folder_ / "good.q5dat", ImageBytes(file));
    ChooseFile(folder_ / "good.q5dat");
    const SettingsImage before = frame_->Image();

    frame_->OnLoadSettingsFile();

    std::vector<Bytes> expected;
    for (const ImageBlock& block : kWritePlan) expected.push_back(WritePayload(file, block));
    expected.push_back({cmd::kFinishLoad, 0x5A, 0xA5});
    const std::vector<Bytes> sent = TransferCommands(Received());
    // Twelve block writes plus one finish command.
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent, expected);
    // The first block carries 40 bytes.
    EXPECT_EQ(sent[0][3], 40);
    // The last block starts at 440 and carries 33 bytes, ending at 473. That is why the size cases
    // further down name 472 and 474 for files one byte short and one byte long.
    EXPECT_EQ(sent[11][1] | (sent[11][2] << 8), 440);
    EXPECT_EQ(sent[11][3], 33);
    // The unit now holds the file exactly.
    EXPECT_EQ(unit_.Memory(), file);
    EXPECT_EQ(frame_->Image(), before) << "the image waits for the new process to read the unit";

    // First the overwrite warning, which the harness answers with its default, then the success
    // notice.
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("执行后主机将复位且设置将被覆盖，确定执行？"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(boxes[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(boxes[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(boxes[1].text, QStringLiteral("执行成功！"));
    EXPECT_EQ(boxes[1].caption, QStringLiteral("提示"));
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, FileDialogKind::kOpen);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("打开配置文件..."));
    EXPECT_EQ(dialogs_[0].filter, kFilter);
    EXPECT_EQ(restarts_, 1);
}

TEST_F(FilesTest, UnitThatStopsAnsweringAtTheFourthBlockEndsTheTransferAfterThree) {
    const SettingsImage file = FileImage();
    WriteFile(folder_ / "good.q5dat", ImageBytes(file));
    ChooseFile(folder_ / "good.q5dat");
    // Short reply timeouts: the fourth block and the finish command each use up three tries.
    frame_->Channel().SetReplyTimeout(cmd::kWriteBlock, 300);
    frame_->Channel().SetReplyTimeout(cmd::kFinishLoad, 300);
    emu::FaultSettings faults;
    // The unit answers three more frames, blocks 0 to 2, and then stops responding.
    faults.silentAfter = static_cast<int>(link_.FramesReceived()) + 3;
    link_.Faults().Set(faults);
    const SettingsImage before = unit_.Memory();

    frame_->OnLoadSettingsFile();

    std::vector<int> offsets;
    for (const Bytes& p : TransferCommands(Received())) {
        if (p[0] == cmd::kWriteBlock) offsets.push_back(p[1] | (p[2] << 8));
    }
    // Blocks 0..2 acknowledged; block 3 tried three times; nothing after it.
    EXPECT_EQ(offsets, (std::vector<int>{0, 40, 80, 120, 120, 120}));
    const SettingsImage after = unit_.Memory();
    // Only the three acknowledged blocks changed; the bytes from 120 onwards are still the unit's
    // old ones.
    EXPECT_TRUE(std::equal(after.data(), after.data() + 120, file.data()));
    EXPECT_TRUE(std::equal(after.data() + 120, after.data() + kImageSize, before.data() + 120));

    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("执行失败！"));
    // A failed transfer still reports its result, and the restart is still requested.
    EXPECT_EQ(restarts_, 1) << "the program restarts all the same";
}

// The worker alone, reporting to a recording window: its exact progress and close result.
TEST_F(FilesTest, TransferWorkerReportsItsProgressAndResult) {
    RecordingWindow wait;
    TransferRequest request;
    request.frame = frame_.get();
    request.waitWindow = wait.Handle();
    request.image = FileImage().bytes;
    // Starts the worker directly on the wait thread. A return of 1 is what this test requires to
    // go on.
    ASSERT_EQ(frame_->WaitThread().Start(kPriorityNormal, &MainFrame::TransferWorker, &request), 1);
    // Blocks until the worker posts its close message with the written result.
    ASSERT_TRUE(wait.WaitFor(kMsgClose, kTransferWritten));
    frame_->WaitThread().Stop(5000);

    std::vector<std::uintptr_t> progress;
    for (const PostedMessage& m : wait.Messages()) {
        if (m.msg == kMsgSetProgress) progress.push_back(m.wParam);
    }
    // A first step of 1, then one step per written block: thirteen values for the twelve blocks.
    EXPECT_EQ(progress, (std::vector<std::uintptr_t>{1, 16, 33, 50, 66, 83, 100, 116, 133, 150, 166,
                                                     183, 199}));
    EXPECT_EQ(wait.Messages().back(), (PostedMessage{kMsgClose, kTransferWritten, 0}));
    EXPECT_EQ(unit_.Memory(), FileImage());
    // The worker writes only the blocks and leaves the finish command to its caller.
    EXPECT_EQ(ReceivedCount(cmd::kFinishLoad), 0) << "the finish command is the window's";
}

// Writing a broken file would overwrite the unit's whole configuration with garbage.
TEST_F(FilesTest, FilesOfTheWrongSizeOrWithoutTheMarkAreRefusedBeforeAnythingIsSent) {
    SettingsImage broken = FileImage();
    // Flips one byte of the validity mark and leaves the size correct.
    broken[img::kValidityMark + 2] ^= 0xFF;
    Bytes longer = ImageBytes(FileImage());
    longer.push_back(0);
    Bytes shorter = ImageBytes(FileImage());
    shorter.pop_back();
    const struct {
        const char* name;
        Bytes content;
        const char* says;
    } cases[] = {
        {"short.q5dat", shorter, "472"},
        {"long.q5dat", longer, "474"},
        {"empty.q5dat", {}, "0"},
        {"mark.q5dat", ImageBytes(broken), "校验标志"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder_ / c.name, c.content);
        ChooseFile(folder_ / c.name);
        frame_->OnLoadSettingsFile();
        const auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].caption, QStringLiteral("错误："));
        EXPECT_TRUE(boxes[1].text.contains(QString::fromUtf8(c.says)))
            << boxes[1].text.toStdString();
    }
    // A file that cannot be read: gone, a folder, a pipe (whose read would block).
    const auto pipe = folder_ / "pipe.q5dat";
    // Opening a FIFO for reading with no writer would block, so the loader has to turn it down
    // without hanging.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A missing file, a directory and the FIFO each get the unreadable-file message after the
    // warning.
    for (const auto& path : {folder_ / "gone.q5dat", folder_, pipe}) {
        ChooseFile(path);
        frame_->OnLoadSettingsFile();
        const auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("无法读取配置文件")))
            << boxes[1].text.toStdString();
    }
    // None of the refused files sent anything: no transfer, no restart, and the unit keeps its
    // defaults.
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(unit_.Memory(), DefaultImage());
}

TEST_F(FilesTest, LoadStopsWhenTheWarningOrTheDialogIsCancelled) {
    WriteFile(folder_ / "good.q5dat", ImageBytes(FileImage()));
    ChooseFile(folder_ / "good.q5dat");
    // Cancelling the warning ends the load before any file dialog opens.
    nextAnswer_ = kMessageCancel;
    frame_->OnLoadSettingsFile();
    EXPECT_TRUE(dialogs_.empty());

    nextAnswer_ = kMessageOk;
    // Accepting the warning but cancelling the dialog also sends nothing.
    nextFile_.clear();
    frame_->OnLoadSettingsFile();
    EXPECT_EQ(dialogs_.size(), 1u);
    // Both boxes are the overwrite warning, one from each attempt; no error or result follows.
    EXPECT_EQ(TakeBoxes().size(), 2u) << "the two warnings, nothing after them";
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(restarts_, 0);
}

// --- Groups -------------------------------------------------------------------------------

TEST_F(FilesTest, LoadGroupSendsTheEntryAndDisconnects) {
    const struct {
        int entry;
        std::uint8_t group;
    } cases[] = {{0, 0xFF}, {3, 3}, {7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        unit_.Trace().Clear();
        Choose(QStringLiteral("load_group_cob"), c.entry);
        Click(QStringLiteral("load_group_btn"));
        EXPECT_EQ(Received(), (std::vector<Bytes>{{cmd::kLoadGroup, c.group}}));
        const auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("确定要执行此操作吗？"));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(boxes[0].buttons, MessageButtons::kOkCancel);
        EXPECT_EQ(boxes[0].icon, MessageIcon::kNone);
        // A recalled group leaves the program disconnected, both in its state and on its
        // indicator.
        EXPECT_FALSE(frame_->IsConnected());
        EXPECT_EQ(frame_->Channel().InterfaceKindNow(), kInterfaceNone);
        EXPECT_TRUE(Control(QStringLiteral("disconnect_main"))->isVisibleTo(frame_.get()));
        // The operator reconnects before the next recall.
        ConnectAndRead();
        frame_->ShowConnectionState(1);
    }
}

TEST_F(FilesTest, SaveGroupSendsGroupsOneToEightAndStaysConnected) {
    const struct {
        int entry;
        std::uint8_t group;
    } cases[] = {{0, 1}, {7, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        unit_.Trace().Clear();
        Choose(QStringLiteral("save_group_cob"), c.entry);
        Click(QStringLiteral("save_group_btn"));
        EXPECT_EQ(Received(), (std::vector<Bytes>{{cmd::kSaveGroup, c.group}}));
        EXPECT_TRUE(frame_->IsConnected());
        EXPECT_NE(frame_->Channel().InterfaceKindNow(), kInterfaceNone);
        // The unit stored its current memory under that group.
        EXPECT_EQ(unit_.Group(c.group), unit_.Memory());
    }
}

TEST_F(FilesTest, GroupsSendNothingWhenCancelledOrDisconnected) {
    // Both buttons still ask for confirmation first. A cancel sends nothing.
    nextAnswer_ = kMessageCancel;
    Click(QStringLiteral("load_group_btn"));
    Click(QStringLiteral("save_group_btn"));
    EXPECT_EQ(TakeBoxes().size(), 2u);
    EXPECT_TRUE(Received().empty());

    // The indicator says disconnected while the link is still open: still nothing goes out.
    nextAnswer_ = kMessageOk;
    // Only the indicator is set to disconnected. The commands go by it and send nothing, while the
    // channel itself stays open.
    frame_->ShowConnectionState(0);
    Click(QStringLiteral("load_group_btn"));
    Click(QStringLiteral("save_group_btn"));
    EXPECT_EQ(TakeBoxes().size(), 2u) << "the confirmation comes first";
    EXPECT_TRUE(Received().empty());
    EXPECT_NE(frame_->Channel().InterfaceKindNow(), kInterfaceNone);
}

}  // namespace
}  // namespace q5::test
