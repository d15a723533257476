/*
 * Checks the icon lookup. The shipped SVG resources must match kNames plus eight presence
 * pictures, and each lookup must draw. PhoneIcon takes an icon from the desktop theme only where
 * the theme has every icon of a related set, and presence and status pictures always stay the
 * shipped ones. TestTheme installs a throwaway theme holding the chosen icon names and restores
 * the global QIcon theme settings when destroyed, so every test builds one first. An empty
 * QIcon::name() marks an icon as the shipped one, and a theme icon name marks one taken from the
 * theme.
 */
#include "sip/account_status.h"
#include "ui/icons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Registers the default widget environment before any test runs.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

const QStringList kNames = {
    u"halcyra"_s,
    u"online"_s,
    u"online-secure"_s,
    u"away"_s,
    u"do-not-disturb"_s,
    u"idle"_s,
    u"incorrect-password"_s,
    u"missed-call"_s,
    u"menu"_s,
    u"call"_s,
    u"video-call"_s,
    u"message"_s,
    u"hangup"_s,
    u"hold"_s,
    u"transfer"_s,
    u"redial"_s,
    u"backspace"_s,
    u"clear"_s,
    u"mic"_s,
    u"mic-muted"_s,
    u"speaker"_s,
    u"speaker-muted"_s,
    u"voicemail"_s,
    u"voicemail-waiting"_s,
    u"record"_s,
    u"contacts"_s,
    u"logs"_s,
    u"phone"_s,
    u"conference"_s,
    u"call-outgoing"_s,
    u"call-incoming"_s,
    u"call-missed"_s,
    u"find"_s,
    u"person"_s,
};

// True when the icon draws something at size x size.
bool Draws(const QIcon &icon, int size)
{
    // Converting to ARGB32 lets qAlpha read each pixel's alpha whatever format the pixmap came in;
    // a pixmap that is null or of the wrong width counts as not drawing.
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != size)
        return false;
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    // At size 16, at least 16 pixels must be more than half opaque, one row's worth, so a nearly
    // empty picture fails.
    return opaque >= size;
}

// A desktop icon theme made for one test, the only one the icon lookup sees while it lives.
class TestTheme
{
public:
    // A single scalable directory serving sizes 8 to 512 holds every icon. Each is a copy of one
    // shipped SVG, so only the file names decide what the lookup finds.
    explicit TestTheme(const QStringList &icons)
    {
        const QString root = m_dir.path() + u"/test-theme"_s;
        QDir().mkpath(root + u"/scalable"_s);
        QFile index(root + u"/index.theme"_s);
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Test\nDirectories=scalable\n\n"
                    "[scalable]\nSize=24\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        for (const QString &icon : icons)
            EXPECT_TRUE(QFile::copy(u":/icons/record.svg"_s, root + u"/scalable/"_s + icon + u".svg"_s));
        m_searchPaths = QIcon::themeSearchPaths();
        m_fallbackPaths = QIcon::fallbackSearchPaths();
        m_theme = QIcon::themeName();
        // Only the temporary directory is searched, and there is no fallback path, so the lookup
        // finds nothing outside this theme.
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(u"test-theme"_s);
    }

    // The QIcon theme settings are process-wide, so they are put back for later tests.
    ~TestTheme()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setFallbackSearchPaths(m_fallbackPaths);
        QIcon::setThemeName(m_theme);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QStringList m_fallbackPaths;
    QString m_theme;
};

TEST(Icons, EveryIconIsShippedAndDraws)
{
    // Without a desktop theme every icon is the phone's own.
    const TestTheme empty({});
    // chop(4) strips ".svg" so the file names compare with the icon names.
    QStringList shipped = QDir(u":/icons"_s).entryList({u"*.svg"_s}, QDir::Files);
    for (QString &file : shipped)
        file.chop(4);
    QStringList expected = kNames;
    for (const char16_t *presence :
         {u"unknown", u"offline", u"away", u"online", u"on-phone", u"blank", u"busy", u"none"})
        expected << u"presence-"_s + QString::fromUtf16(presence);
    shipped.sort();
    expected.sort();
    EXPECT_EQ(shipped, expected);

    for (const QString &name : kNames) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = PhoneIcon(name);
        ASSERT_FALSE(icon.isNull());
        // An empty name shows that the icon did not come from the theme.
        EXPECT_TRUE(icon.name().isEmpty());
        EXPECT_TRUE(Draws(icon, 16));
        EXPECT_TRUE(Draws(icon, 32));
    }
    EXPECT_TRUE(PhoneIcon(u"no-such-icon"_s).isNull());
}

// The contacts' presence pictures are the phone's own on every desktop; the blink frame of a
// ringing contact is empty on purpose.
TEST(Icons, PresencePicturesByImageIndex)
{
    // The theme offers matching names, yet indices 0 to 7 still give the shipped pictures, and
    // indices outside that range give a null icon.
    const TestTheme theme({u"user-available"_s, u"call-start"_s});
    for (int image = 0; image < 8; ++image) {
        SCOPED_TRACE(image);
        const QIcon icon = PresenceIcon(image);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(icon.name().isEmpty());
        EXPECT_EQ(Draws(icon, 16), image != 5);
    }
    EXPECT_TRUE(PresenceIcon(-1).isNull());
    EXPECT_TRUE(PresenceIcon(8).isNull());
}

TEST(Icons, PrefersTheDesktopThemeWhereItFits)
{
    // The theme has a microphone but no muted microphone, and a status icon of its own.
    const TestTheme theme({u"call-start"_s, u"audio-input-microphone"_s, u"audio-volume-high"_s,
                           u"audio-volume-muted"_s, u"user-available"_s, u"call-outgoing"_s, u"call-incoming"_s,
                           u"edit-find"_s});
    struct Case
    {
        QString name;
        QString themeName; // empty: the phone's own
    };
    // Speaker takes the theme's icons because the theme has both its states; the microphone has
    // only one state in the theme, so both of its states stay shipped.
    const Case cases[] = {
        {u"call"_s, u"call-start"_s},
        {u"speaker"_s, u"audio-volume-high"_s},
        {u"speaker-muted"_s, u"audio-volume-muted"_s},
        // One half of a toggle in the theme is not enough: both stay the phone's own.
        {u"mic"_s, {}},
        {u"mic-muted"_s, {}},
        {u"hangup"_s, {}},
        {u"voicemail"_s, {}},
        {u"online"_s, {}},
        // Two of the three kinds of logged calls are not enough either.
        {u"call-outgoing"_s, {}},
        {u"call-incoming"_s, {}},
        {u"call-missed"_s, {}},
        {u"find"_s, u"edit-find"_s},
        {u"person"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QIcon icon = PhoneIcon(c.name);
        EXPECT_EQ(icon.name(), c.themeName);
        EXPECT_TRUE(Draws(icon, 16));
    }
}

TEST(Icons, TheKindsOfLoggedCallsComeFromTheThemeOnlyTogether)
{
    // With all three kinds present, each logged-call icon comes from the theme under its own name.
    const TestTheme theme({u"call-outgoing"_s, u"call-incoming"_s, u"call-missed"_s});
    for (const QString &name : {u"call-outgoing"_s, u"call-incoming"_s, u"call-missed"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(PhoneIcon(name).name(), name);
    }
}

TEST(Icons, StatusIconsAreAlwaysThePhonesOwn)
{
    const TestTheme theme({u"user-available"_s, u"user-away"_s, u"user-busy"_s, u"user-offline"_s});
    // Six states, each required to draw and to differ from every other; StatusIcon::None and 0
    // give no icon.
    const int ids[] = {StatusIcon::Idle, StatusIcon::Online,       StatusIcon::OnlineSecure,
                       StatusIcon::Away, StatusIcon::DoNotDisturb, StatusIcon::IncorrectPassword};
    std::vector<QImage> images;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const QIcon icon = StatusIconFor(id);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(icon.name().isEmpty());
        EXPECT_TRUE(Draws(icon, 16));
        images.push_back(icon.pixmap(16, 16).toImage());
    }
    // Each state looks different.
    for (size_t i = 0; i < images.size(); ++i) {
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << ids[i] << " and " << ids[j];
    }
    EXPECT_TRUE(StatusIconFor(StatusIcon::None).isNull());
    EXPECT_TRUE(StatusIconFor(0).isNull());
}

} // namespace
