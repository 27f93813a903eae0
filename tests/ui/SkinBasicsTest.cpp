// The skin's building blocks: label mark-up, style sheet urls, image lookup, the layout builder
// and the common control properties.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "ui/CActiveXUI.h"
#include "ui/Controls.h"
#include "ui/Markup.h"
#include "ui/SkinBuilder.h"
#include "ui/SkinResources.h"

namespace q5::test {
namespace {

// Exercises the skin helpers on their own, without a layout window: the mark-up converter and the
// label text round trip, the shared tag, text and colour properties, style sheet url rewriting,
// image lookup at two pixel ratios, the layout builder on good and broken files, and the animation
// host's still-image fallback. The only shared setup is the application object that SetUp makes.
// File tests read the source skin folder or write into a temporary folder that is removed along
// with it.
class SkinBasicsTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(SkinBasicsTest, MarkupBecomesRichText) {
    // Each font string comes back as the span style for its number: <f 1> uses font1. <n> becomes
    // a line break.
    MarkupFonts fonts;
    fonts.font0 = "F0";
    fonts.font1 = "F1";
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<f 1>AB</f>", "<span style=\"F1\">AB</span>"},
        {"<f 0>A</f><n><f 0>B</f>", "<span style=\"F0\">A</span><br/><span style=\"F0\">B</span>"},
        {"a<b&c", "a&lt;b&amp;c"},                        // plain text is escaped
        {"<f 1>open", "<span style=\"F1\">open</span>"},  // unclosed run is closed
        {"x</f>y", "xy"},                                 // stray close is dropped
        {"<f x>y", "&lt;f x&gt;y"},                       // not a run
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarkupToHtml(QString::fromUtf8(c.in), fonts), QString::fromUtf8(c.out)) << c.in;
    }
    // A printf-style name such as MIC%d holds no tag, so it must not be taken for mark-up.
    EXPECT_TRUE(HasMarkup("<n>"));
    EXPECT_FALSE(HasMarkup("MIC%d"));
}

TEST_F(SkinBasicsTest, LabelKeepsTheMarkupItWasGiven) {
    QLabel label;
    // Mark-up switches the label to rich text, yet GetText returns the mark-up it was given rather
    // than the generated HTML. Text without tags stays plain even if it contains '<'.
    SetText(&label, "<f 1>MIC1</f>");
    EXPECT_EQ(GetText(&label), "<f 1>MIC1</f>");
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    SetText(&label, "a<b");
    EXPECT_EQ(GetText(&label), "a<b");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    label.setText("direct");  // set around the toolkit: the label's own text counts
    EXPECT_EQ(GetText(&label), "direct");
}

TEST_F(SkinBasicsTest, CommonPropertiesOfControls) {
    QLineEdit edit;
    SetTag(&edit, 42);
    EXPECT_EQ(GetTag(&edit), 42);
    SetText(&edit, "abc");
    EXPECT_EQ(GetText(&edit), "abc");
    SetTextColor(&edit, 0xFFFF0000);
    EXPECT_EQ(GetTextColor(&edit), 0xFFFF0000u);
    // A new colour replaces the old one in the style sheet instead of adding a second rule, so
    // after black no red component remains.
    SetTextColor(&edit, 0xFF000000);
    EXPECT_EQ(GetTextColor(&edit), 0xFF000000u);
    EXPECT_TRUE(edit.styleSheet().contains("rgba(0, 0, 0, 255)"));
    EXPECT_FALSE(edit.styleSheet().contains("255, 0, 0"));
    QPushButton button;
    SetText(&button, "OK");
    EXPECT_EQ(GetText(&button), "OK");
    EXPECT_EQ(ControlKind(&button), "Button");
}

TEST_F(SkinBasicsTest, StyleSheetUrlsPointIntoTheSkin) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a { image: url(images/x.png); }", "a { image: url(\"/skin/images/x.png\"); }"},
        {"url('images/y.png')", "url(\"/skin/images/y.png\")"},
        {"url(\"z.png\")", "url(\"/skin/z.png\")"},
        {"url(/abs/z.png)", "url(/abs/z.png)"},    // absolute stays
        {"url(:/res/z.png)", "url(:/res/z.png)"},  // resource stays
        {"url(../../etc/passwd)", "url(\"\")"},    // never outside the skin
    };
    // Relative urls are joined to the skin folder and quoted. Absolute and resource paths keep
    // their form. A path that climbs out of the folder becomes an empty url.
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveStyleSheetUrls(QString::fromUtf8(c.in), "/skin"), QString::fromUtf8(c.out))
            << c.in;
    }
}

TEST_F(SkinBasicsTest, ImagesAreFoundInTheSkinOrMissSafely) {
    const QString skin = SourceSkinFolder();
    const QPixmap plain = LoadSkinImage(skin, "mic_close1.png", 1.0);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.devicePixelRatio(), 1.0);
    const QPixmap dense = LoadSkinImage(skin, "mic_close1.png", 2.0);
    EXPECT_EQ(dense.devicePixelRatio(), 2.0);
    // The 2.0 image keeps the device-independent size of the 1.0 one, so layouts need not know
    // which one was loaded.
    EXPECT_EQ(dense.deviceIndependentSize(), plain.deviceIndependentSize());
    EXPECT_TRUE(LoadSkinImage(skin, "missing.png", 1.0).isNull());
    // Names that reach outside the skin through .. or an absolute path return null, and so does an
    // empty skin folder.
    EXPECT_TRUE(LoadSkinImage(skin, "../Skin/images/d12.png", 1.0).isNull());
    EXPECT_TRUE(LoadSkinImage(skin, "/etc/hostname", 1.0).isNull());
    EXPECT_TRUE(LoadSkinImage({}, "d12.png", 1.0).isNull());
}

TEST_F(SkinBasicsTest, BuilderHandsOutIndependentCopies) {
    SkinBuilder builder(SourceSkinFolder());
    QWidget* first = builder.Create("MicList.xml", nullptr);
    ASSERT_NE(first, nullptr);
    // CreateCopy takes no file name and builds again from the layout Create loaded. The result is
    // a second widget tree with the same child count that records the same skin folder.
    QWidget* second = builder.CreateCopy(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(ChildControlCount(first), ChildControlCount(second));
    EXPECT_EQ(SkinFolderOf(second), SourceSkinFolder());
    // Without a factory the unknown tag falls back to its declared base class.
    EXPECT_TRUE(HasInterface(ChildControl(first, 0), "Button"));
    // Both trees were created without a parent, so the test deletes them itself.
    delete first;
    delete second;
}

TEST_F(SkinBasicsTest, BrokenLayoutsAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* file;
        QByteArray content;
    } cases[] = {{"empty.xml", ""},
                 {"garbage.xml", "\x01\x02 not xml at all"},
                 {"truncated.xml", "<?xml version=\"1.0\"?><ui version=\"4.0\"><widget class="},
                 {"nowidget.xml", "<?xml version=\"1.0\"?><ui version=\"4.0\"></ui>"}};
    for (const auto& c : cases) {
        QFile f(dir.filePath(c.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        // A fresh builder is used for each file, and each must return null with a non-empty error
        // rather than a partly built widget.
        SkinBuilder builder(dir.path());
        EXPECT_EQ(builder.Create(c.file, nullptr), nullptr) << c.file;
        EXPECT_FALSE(builder.ErrorString().isEmpty()) << c.file;
    }
    // A builder that has loaded no layout has nothing to copy.
    SkinBuilder none(dir.path());
    EXPECT_EQ(none.CreateCopy(nullptr), nullptr);
}

TEST_F(SkinBasicsTest, AnimationHostFallsBackToItsStillImage) {
    QWidget root;
    SetSkinFolderOf(&root, SourceSkinFolder());
    auto* host = new CActiveXUI(&root);
    host->resize(360, 72);
    // A missing movie and one outside the skin both fail, leaving the host not playing.
    EXPECT_FALSE(host->LoadMovie("no-such-movie.gif"));
    EXPECT_FALSE(host->LoadMovie("../../etc/passwd"));
    EXPECT_FALSE(host->IsPlaying());
    host->SetImageName("login_anim_still.png");
    // With only the still image set, the host still paints something.
    EXPECT_FALSE(host->grab().isNull());
    EXPECT_TRUE(host->LoadMovie("login_anim.gif"));
    EXPECT_TRUE(host->IsPlaying());
    host->Stop();
    EXPECT_FALSE(host->IsPlaying());
}

}  // namespace
}  // namespace q5::test
