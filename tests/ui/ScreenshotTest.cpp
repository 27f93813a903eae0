// Renders every window of the skin to PNG, in the state the panel shows while connected, so the
// look can be checked by eye. With Q5_SCREENSHOT_DIR set the images are written there
// (docs/screenshots holds the committed ones); the test itself checks that each window renders
// at its layout's size with visible content.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

#include "UiTestSupport.h"
#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "app/widgets/CMyCheckBoxUI.h"
#include "ui/Controls.h"

namespace q5::test {
namespace {

// Builds each window named in the parameter table, fills the ones that need sample data, shows it
// and grabs it to an image saved as PNG. It then checks the image against the layout size scaled
// by the device pixel ratio, and checks that enough distinct colours appear. All filling happens
// before Render, because Render shows the window and grabs it straight away. With the environment
// variable empty or unset, images go to a folder under the system temp path.
QString OutputFolder() {
    const QString dir = qEnvironmentVariable("Q5_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/q5-ui-screenshots") : dir;
}

// Distinct colours in a sample of the image: a blank or broken render has very few.
int ColourVariety(const QImage& image) {
    // Every seventh pixel is sampled in both directions. A 1024 x 550 image gives 147 x 79 = 11613
    // samples, so the result can never exceed that.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

QImage Render(LayoutWindow& window, const QString& file) {
    window.show();
    EXPECT_TRUE(WaitFor([&] { return window.initialised; }));
    DeliverPostedEvents();  // late layouts and the animation host's first frame
    // grab paints at the screen's pixel ratio, which is why the size checks scale the layout size.
    const QImage image = window.grab().toImage();
    // The path is created for every image, so whichever shot runs first makes the folder.
    QDir().mkpath(OutputFolder());
    image.save(OutputFolder() + QLatin1Char('/') + file);
    return image;
}

// Fills the main window through program calls: eight entries in each of the three combos, four
// level sliders with their number labels, the backlight controls, two silent check boxes, and
// eight microphones shown in both lists.
void FillMain(LayoutWindow& w) {
    auto* speakers = w.FindControl<QComboBox>("speak_num");
    auto* load = w.FindControl<QComboBox>("load_group_cob");
    auto* save = w.FindControl<QComboBox>("save_group_cob");
    for (int i = 1; i <= 8; ++i) {
        speakers->addItem(QString::number(i));
        load->addItem(QString::number(i));
        save->addItem(QString::number(i));
    }
    // The items are "1" to "8", so index 3 shows 4.
    speakers->setCurrentIndex(3);
    SetText(w.FindControl("txt_calendar"),
            QStringLiteral("2024年5月20日 星期一  甲辰年四月十三  14:30:05"));
    const struct {
        const char* name;
        int level;
    } levels[] = {
        {"line_vol_out", 42}, {"aux_vol_out", 36}, {"line_vol_in", 42}, {"aux_vol_in", 20}};
    // Each row names a pair of controls, slider name_sld and label name_vol. For example,
    // line_vol_out_sld and line_vol_out_vol both show 42.
    for (const auto& l : levels) {
        w.FindControl<QSlider>(QString::fromLatin1(l.name) + "_sld")->setValue(l.level);
        SetText(w.FindControl(QString::fromLatin1(l.name) + "_vol"), QString::number(l.level));
    }
    w.FindControl<QSlider>("lcd_lum_sld")->setValue(3);
    SetText(w.FindControl("lcd_lum_vol"), "3");
    w.FindControl<QComboBox>("bktm_cob")->setCurrentIndex(2);
    // The silent setter changes the look without sending a select-changed notification.
    w.FindControl<CMyCheckBoxUI>("afc_on")->SetCheckSilent(true);
    w.FindControl<CMyCheckBoxUI>("meet_limit_mode")->SetCheckSilent(true);

    auto* buttons = w.FindControl<CListMicUI>("MicList");
    auto* strips = w.FindControl<CListControlMicUI>("MicContList");
    const struct {
        int status;
        const char16_t* name;
        int volume, second, priority, delay;
    } mics[] = {{2, u"主席", 50, 42, 1, 10},       {1, u"MIC2", 42, 42, 5, 10},
                {0, u"发言人三号", 38, 30, 5, 20}, {4, u"MIC4", 42, 42, 5, 10},
                {8, u"Guest 5", 45, 42, 3, 0},     {10, u"翻译", 42, 40, 5, 10},
                {9, u"MIC7", 30, 42, 8, 120},      {12, u"MIC8", 42, 42, 5, 999}};
    // Row i goes to both lists, so button i and strip i show the same microphone with the same
    // status value.
    for (int i = 0; i < 8; ++i) {
        const QString name = QString::fromUtf16(mics[i].name);
        buttons->SetState(i, mics[i].status);
        buttons->SetName(i, name);
        strips->SetName(i, name);
        strips->SetState(i, mics[i].status);
        strips->SetVolume(i, mics[i].volume);
        strips->SetSecondLevel(i, mics[i].second);
        strips->SetPriority(i, mics[i].priority);
        strips->SetDelayTime(i, mics[i].delay);
    }
}

// One shot: the layout file, the output file name, and the window size in device-independent
// pixels that the image must match after scaling.
struct Shot {
    const char* layout;
    const char* png;
    int width;
    int height;
};

class ScreenshotTest : public ::testing::TestWithParam<Shot> {
protected:
    void SetUp() override { App(); }
};

TEST_P(ScreenshotTest, WindowRendersAtItsSizeWithContent) {
    const Shot shot = GetParam();
    CControlFactory factory;
    LayoutWindow window(QString::fromLatin1(shot.layout), &factory);
    ASSERT_TRUE(window.Create()) << window.BuildError().toStdString();
    const QString layout = QString::fromLatin1(shot.layout);
    if (layout == QLatin1String("Main.xml")) FillMain(window);
    if (layout == QLatin1String("logo.xml") || layout == QLatin1String("wait.xml")) {
        window.FindControl<QProgressBar>("LogoProg")->setValue(layout == "logo.xml" ? 141 : 116);
    }
    if (layout == QLatin1String("login.xml")) {
        window.FindControl<QLineEdit>("LoginPassword")->setText("123456");
        // The login layout is shot twice, and only the png name tells the network variant apart.
        if (QString::fromLatin1(shot.png).contains("network")) {
            // What the login window shows for the network link after a failed connect.
            window.FindControl<QComboBox>("LoginComInterface")->setCurrentIndex(3);
            window.FindControl("LoginNetPanel")->show();
            SetText(window.FindControl("LoginNetAddress"), "192.168.1.100");
            SetText(window.FindControl("LoginNetPort"), "5000");
            SetText(window.FindControl("LoginReason"), QStringLiteral("网络连接失败"));
        }
    }
    if (layout == QLatin1String("CenScSet.xml")) {
        SetText(window.FindControl("mic0_edt"), "FF 01 00 04 00 00 05 ");
        SetText(window.FindControl("mic1_edt"), "FF 01 00 04 00 00 06 ");
        SetText(window.FindControl("mic2_edt"), "0A 1B");
        // Opaque red text in the third field.
        SetTextColor(window.FindControl("mic2_edt"), 0xFFFF0000);
        SetText(window.FindControl("sc_continue_tm_edt"), "2");
    }
    const QImage image = Render(window, QString::fromLatin1(shot.png));
    // The expected size is the layout size times the ratio, rounded. At a ratio of 1.5, 380 x 392
    // becomes 570 x 588.
    const qreal ratio = window.devicePixelRatioF();
    EXPECT_EQ(image.width(), qRound(shot.width * ratio));
    EXPECT_EQ(image.height(), qRound(shot.height * ratio));
    // More than 40 sampled colours rules out a blank or broken render.
    EXPECT_GT(ColourVariety(image), 40);
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenshotTest,
                         ::testing::Values(Shot{"Main.xml", "main.png", 1024, 550},
                                           Shot{"login.xml", "login.png", 380, 392},
                                           Shot{"login.xml", "login-network.png", 380, 392},
                                           Shot{"CenScSet.xml", "censcset.png", 560, 512},
                                           Shot{"logo.xml", "logo.png", 380, 210},
                                           Shot{"wait.xml", "wait.png", 380, 226}),
                         [](const auto& info) {
                             // The test name is the png name up to its first dot, with '-' turned
                             // into '_' because gtest names take only letters, digits and
                             // underscores. login-network.png gives login_network.
                             std::string name(info.param.png);
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace q5::test
