// The control-string window against the emulated unit over UDP: its start from the image, the
// hexadecimal entries, the interval edit, the switches and the baud rate, the silent updates
// from the change poll, and hiding.
//
// With Q5_SCREENSHOT_DIR set (and a real display, e.g. under Xvfb) the window is also saved as
// censcset-live.png there.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "MainFrameHarness.h"
#include "app/CenScSetDlg.h"
#include "app/core/HexEntry.h"

namespace q5::test {
namespace {

constexpr std::uint8_t kStartBaud = 3;
constexpr std::uint8_t kStartTime = 17;

// Control strings and switches that differ from the defaults.
SettingsImage ControlStringImage() {
    SettingsImage image = DefaultImage();
    image[img::kCsBaudRate] = kStartBaud;
    image[img::kCsDisable] = 1;
    image[img::kCsOpen] = 0;
    image[img::kCsMicOff] = 1;
    image[img::kCsCustom] = 1;
    image[img::kCsContinue] = 0;
    image[img::kCsContinueTime] = kStartTime;
    std::uint8_t* entry2 = image.data() + ControlStringOffset(2);
    entry2[0] = 3;
    entry2[1] = 0x0A;
    entry2[2] = 0x1B;
    entry2[3] = 0xFF;
    std::uint8_t* entry8 = image.data() + ControlStringOffset(8);
    entry8[0] = 16;
    for (int i = 1; i <= 16; ++i) entry8[i] = static_cast<std::uint8_t>(i * 15);
    return image;
}

Bytes RecordOf(const SettingsImage& image, int entry) {
    const std::uint8_t* r = image.data() + ControlStringOffset(entry);
    return Bytes(r, r + kControlStringSize);
}

class CenScSetTest : public MainFrameHarness {
public:
    SettingsImage StartImage() const override { return ControlStringImage(); }

    void SetUp() override {
        MainFrameHarness::SetUp();
        frame_->OpenControlStringWindow();
        window_ = frame_->ControlStringWindow();
        ASSERT_NE(window_, nullptr);
        // The controls are filled on the window's first "windowinit".
        ASSERT_TRUE(Until([&] { return TimeText() == QString::number(kStartTime); }));
        DeliverPostedEvents();
    }

    template <class T = QWidget>
    T* Cs(const QString& name) const {
        T* control = window_->FindControl<T>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }
    void CsClick(const QString& name) {
        auto* button = Cs<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        button->click();
    }
    QLineEdit* Entry(int i) const { return Cs<QLineEdit>(QString::asprintf("mic%d_edt", i)); }
    QString TimeText() const { return GetText(window_->FindControl("sc_continue_tm_edt")); }
    std::vector<MessageCall> TakeBoxes() { return std::exchange(boxes_, {}); }

    // What an operator's typing does: one edit notification per key.
    static void Type(QLineEdit* edit, const QString& text) { QTest::keyClicks(edit, text); }
    static void Erase(QLineEdit* edit) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
    }

    CCenScSetDlg* window_ = nullptr;
};

TEST_F(CenScSetTest, StartsFromTheImageAndTellsTheUnitItsBaudRate) {
    EXPECT_EQ(Entry(2)->text(), QStringLiteral("0A 1B FF "));
    // 16 bytes are 48 characters with the last space, which the 47-character edit leaves out.
    const Bytes full = RecordOf(ControlStringImage(), 8);
    EXPECT_EQ(Entry(8)->text().trimmed(),
              QString::fromStdU16String(FormatHexEntry(full.data() + 1, 16)).trimmed());
    EXPECT_EQ(Entry(0)->text(), QString());
    // A sent entry looks like an untouched one, whatever the skin's colours.
    EXPECT_EQ(window_->EntrySentColor(), Entry(0)->palette().color(QPalette::Text).rgba());
    EXPECT_NE(window_->EntrySentColor(), kEntryEditedColor);
    EXPECT_TRUE(IsSelected(Cs("opt_dis_sc")));
    EXPECT_FALSE(IsSelected(Cs("opt_sc_open")));
    EXPECT_TRUE(IsSelected(Cs("opt_sc_mic_off")));
    EXPECT_TRUE(IsSelected(Cs("opt_sc_cust")));
    EXPECT_FALSE(IsSelected(Cs("opt_sc_continue")));
    EXPECT_EQ(Cs<QComboBox>("BaudRate")->currentIndex(), kStartBaud);
    // Setting the switches is silent; the baud rate selection is the one thing sent.
    EXPECT_EQ(Received(), (std::vector<Bytes>{{cmd::kSetCsBaudRate, kStartBaud}}));
}

// Each row: what the operator typed into entry 4, and what the send button then sends
// (refused: a message and nothing sent).
TEST_F(CenScSetTest, EntryTextIsParsedIntoTheBytesSentAndStored) {
    const QString sixteen = QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    const struct {
        QString typed;
        bool accepted;
        Bytes data;
    } cases[] = {
        {QStringLiteral("0a 1B"), true, {0x0A, 0x1B}},
        {QStringLiteral("0 A1B"), true, {0x0A, 0x1B}},  // spaces may split a byte
        {QStringLiteral("0A1"), false, {}},             // odd number of digits
        {QStringLiteral("0G"), false, {}},
        {QString(), true, {}},  // the empty string clears the entry
        {sixteen,
         true,
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
          0xFF}},
        // 17 bytes fit into the edit without spaces but not into a string record.
        {QStringLiteral("0102030405060708090A0B0C0D0E0F1011"), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QLineEdit* edit = Entry(4);
        Type(edit, QStringLiteral("9"));  // make sure the erase below is an edit
        Erase(edit);
        Type(edit, c.typed);
        EXPECT_EQ(GetTextColor(edit), kEntryEditedColor);
        const Bytes recordBefore = RecordOf(frame_->Image(), 4);
        unit_.Trace().Clear();
        CsClick(QStringLiteral("mic4_btn"));
        const auto boxes = TakeBoxes();
        if (c.accepted) {
            Bytes payload = {cmd::kSetControlString, 4, static_cast<std::uint8_t>(c.data.size())};
            payload.insert(payload.end(), c.data.begin(), c.data.end());
            EXPECT_EQ(Received(), std::vector<Bytes>{payload});
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(GetTextColor(edit), window_->EntrySentColor());
            Bytes record(kControlStringSize, 0);
            record[0] = static_cast<std::uint8_t>(c.data.size());
            std::copy(c.data.begin(), c.data.end(), record.begin() + 1);
            EXPECT_EQ(RecordOf(frame_->Image(), 4), record);
            EXPECT_EQ(RecordOf(unit_.Memory(), 4), record) << "image and unit agree";
        } else {
            EXPECT_TRUE(Received().empty());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QStringLiteral("数据有错误，请检查！"));
            EXPECT_EQ(boxes[0].caption, QStringLiteral("错误："));
            EXPECT_EQ(GetTextColor(edit), kEntryEditedColor);
            EXPECT_EQ(RecordOf(frame_->Image(), 4), recordBefore);
        }
    }
}

TEST_F(CenScSetTest, IntervalEditSendsEveryValidValueAndExplainsTheOthers) {
    auto* edit = Cs<QLineEdit>("sc_continue_tm_edt");
    Erase(edit);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("不能为0！"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("错误："));

    unit_.Trace().Clear();
    Type(edit, QStringLiteral("255"));
    EXPECT_EQ(Received(), (std::vector<Bytes>{{cmd::kSetCsContinueTime, 2},
                                              {cmd::kSetCsContinueTime, 25},
                                              {cmd::kSetCsContinueTime, 255}}));
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(ImageByte(img::kCsContinueTime), 255);
    EXPECT_EQ(UnitByte(img::kCsContinueTime), 255);

    unit_.Trace().Clear();
    Type(edit, QStringLiteral("1"));
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("最大长度为3！"));
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(ImageByte(img::kCsContinueTime), 255);

    // From an empty edit: what each typed text shows (sent values in brackets).
    const struct {
        const char* typed;
        std::vector<std::uint8_t> sent;
        std::vector<QString> messages;
    } cases[] = {
        {"0", {}, {QStringLiteral("不能为0！")}},
        {"a", {}, {QStringLiteral("只能为数字")}},
        {"300", {3, 30}, {QStringLiteral("最大为255！")}},
        {"007", {7}, {QStringLiteral("不能为0！"), QStringLiteral("不能为0！")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->clear();  // the program's change: no notification
        TakeBoxes();
        unit_.Trace().Clear();
        Type(edit, QString::fromLatin1(c.typed));
        std::vector<Bytes> sent;
        for (std::uint8_t v : c.sent) sent.push_back({cmd::kSetCsContinueTime, v});
        EXPECT_EQ(Received(), sent);
        std::vector<QString> texts;
        for (const MessageCall& m : TakeBoxes()) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
    }
}

TEST_F(CenScSetTest, SwitchesAndBaudRateSendTheirCommandAndKeepTheirByte) {
    const struct {
        const char* name;
        std::uint8_t code;
        std::size_t offset;
    } cases[] = {
        {"opt_sc_open", cmd::kSetCsOpen, img::kCsOpen},
        {"opt_dis_sc", cmd::kSetCsDisable, img::kCsDisable},
        {"opt_sc_cust", cmd::kSetCsCustom, img::kCsCustom},
        {"opt_sc_mic_off", cmd::kSetCsMicOff, img::kCsMicOff},
        {"opt_sc_continue", cmd::kSetCsContinue, img::kCsContinue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* option = Cs<QAbstractButton>(QString::fromLatin1(c.name));
        for (int turn = 0; turn < 2; ++turn) {
            unit_.Trace().Clear();
            option->click();
            const bool on = option->isChecked();
            EXPECT_EQ(Received(), (std::vector<Bytes>{{c.code, on ? kFlagOn : kFlagOff}}));
            EXPECT_EQ(ImageByte(c.offset), on ? 1 : 0);
            EXPECT_EQ(UnitByte(c.offset), on ? 1 : 0);
        }
    }
    unit_.Trace().Clear();
    Cs<QComboBox>("BaudRate")->setCurrentIndex(5);
    EXPECT_EQ(Received(), (std::vector<Bytes>{{cmd::kSetCsBaudRate, 5}}));
    EXPECT_EQ(ImageByte(img::kCsBaudRate), 5);
    EXPECT_EQ(UnitByte(img::kCsBaudRate), 5);
}

// Changes made on the unit reach the window through the change poll. Only the baud rate is
// sent back (its selection notifies like the operator's).
TEST_F(CenScSetTest, ChangesReportedByTheUnitUpdateTheWindowSilentlyExceptTheBaudRate) {
    unit_.Trace().Clear();
    ASSERT_TRUE(unit_.FrontPanelChange(img::kCsBaudRate, {6}));
    ASSERT_TRUE(Until([&] { return ReceivedCount(cmd::kSetCsBaudRate) == 1; }));
    EXPECT_EQ(Cs<QComboBox>("BaudRate")->currentIndex(), 6);
    EXPECT_EQ(ImageByte(img::kCsBaudRate), 6);

    unit_.Trace().Clear();
    ASSERT_TRUE(unit_.FrontPanelChange(img::kCsOpen, {1}));
    ASSERT_TRUE(Until([&] { return IsSelected(Cs("opt_sc_open")); }));
    ASSERT_TRUE(unit_.FrontPanelChange(img::kCsMicOff, {0}));
    ASSERT_TRUE(Until([&] { return !IsSelected(Cs("opt_sc_mic_off")); }));
    ASSERT_TRUE(unit_.FrontPanelChange(img::kCsContinueTime, {200}));
    ASSERT_TRUE(Until([&] { return TimeText() == QStringLiteral("200"); }));
    ASSERT_TRUE(unit_.FrontPanelChange(img::kCsContinueTime, {0}));
    ASSERT_TRUE(Until([&] { return TimeText() == QStringLiteral("2"); }));
    DeliverPostedEvents();
    for (std::uint8_t code :
         {cmd::kSetCsOpen, cmd::kSetCsMicOff, cmd::kSetCsContinueTime, cmd::kSetCsBaudRate}) {
        EXPECT_EQ(ReceivedCount(code), 0) << int(code);
    }
    EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(CenScSetTest, ClosingHidesAndReopeningKeepsTheControlsAsTheyWere) {
    CsClick(QStringLiteral("btn_return"));
    EXPECT_FALSE(window_->isVisible());
    frame_->OpenControlStringWindow();
    EXPECT_EQ(frame_->ControlStringWindow(), window_);
    EXPECT_TRUE(window_->isVisible());

    // The image changes behind the window's back: showing it again does not refill it.
    frame_->Image()[ControlStringOffset(2)] = 0;
    CsClick(QStringLiteral("closebtn"));
    EXPECT_FALSE(window_->isVisible());
    frame_->OpenControlStringWindow();
    DeliverPostedEvents();
    EXPECT_EQ(Entry(2)->text(), QStringLiteral("0A 1B FF "));

    Entry(0)->setFocus();  // keys go to the focused control first
    QTest::keyClick(Entry(0), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    frame_->OpenControlStringWindow();
    window_->close();  // the window manager's close
    EXPECT_FALSE(window_->isVisible());
}

// Evidence for the eye: the window as the operator sees it while connected.
TEST_F(CenScSetTest, Screenshot) {
    const QString dir = qEnvironmentVariable("Q5_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "Q5_SCREENSHOT_DIR not set";
    Type(Entry(1), QStringLiteral("01 02 03"));
    CsClick(QStringLiteral("mic1_btn"));
    Type(Entry(5), QStringLiteral("FF 01 0"));
    DeliverPostedEvents();
    const QImage image = window_->grab().toImage();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + QStringLiteral("/censcset-live.png")));
}

}  // namespace
}  // namespace q5::test
