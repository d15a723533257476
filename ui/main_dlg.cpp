#include "ui/main_dlg.h"

#include "app/http_request.h"
#include "app/idle_time.h"
#include "app/main_menu.h"
#include "app/remote_command.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "app/update_check.h"
#include "contacts/call_history.h"
#include "contacts/contacts_store.h"
#include "contacts/presence_watcher.h"
#include "contacts/users_directory.h"
#include "devices/hid.h"
#include "sip/account_status.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "ui/call_control.h"
#include "ui/calls_page.h"
#include "ui/engine_error_box.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/main_remote.h"
#include "ui/translate_widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSaveDelayMilliseconds = 5000;
constexpr int kTabCount = 3;
constexpr int kLogsTab = 1;
constexpr int kTabIconSize = 32;
constexpr int kMenuIconSize = 24;
// The status bar's height at 96 dpi: a context-menu request that low opens the main menu.
constexpr int kStatusBarZone = 16;
// The call window's width when none is stored, in pixels.
constexpr int kCallWindowWidth = 550;
// The maker's web site; this build names none, so the command opens nothing.
constexpr QStringView kWebSite = u"";

CmainDlg *&InstancePointer()
{
    static CmainDlg *window = nullptr;
    return window;
}

// The upper bound is checked first, so a window larger than the screen keeps its left edge at the
// screen's left.
int ClampUpperFirst(int value, int lower, int upper)
{
    if (value > upper)
        return upper;
    return value < lower ? lower : value;
}

ScreenLayout CurrentScreenLayout()
{
    ScreenLayout layout;
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        layout.workAreas.push_back(primary->availableGeometry());
    for (QScreen *screen : screens) {
        if (screen != primary)
            layout.workAreas.push_back(screen->availableGeometry());
        layout.virtualScreen = layout.virtualScreen.united(screen->geometry());
    }
    return layout;
}

} // namespace

QRect PlaceMainWindow(const AppSettings &settings, const QSize &current, int extraWidth, const ScreenLayout &screens)
{
    const int width = settings.mainW > 0 ? settings.mainW : current.width();
    const int height = settings.mainH > 0 ? settings.mainH : current.height();
    if (settings.mainX == 0 && settings.mainY == 0) {
        const QRect work = screens.workAreas.empty() ? screens.virtualScreen : screens.workAreas.front();
        return {work.x() + work.width() - extraWidth - width, work.y() + work.height() - height, width, height};
    }
    const QRect &all = screens.virtualScreen;
    const int x = ClampUpperFirst(settings.mainX, all.x(), all.x() + all.width() - width);
    const int y = ClampUpperFirst(settings.mainY, all.y(), all.y() + all.height() - height);
    return {x, y, width, height};
}

QRect PlaceCallWindow(AppSettings &settings, const QRect &mainPlace, const ScreenLayout &screens)
{
    const int width = settings.messagesW > 0 ? settings.messagesW : kCallWindowWidth;
    const int height = settings.messagesH > 0 ? settings.messagesH : mainPlace.height();
    if (settings.messagesX == 0 && settings.messagesY == 0) {
        settings.messagesX = mainPlace.x() - width;
        settings.messagesY = mainPlace.y();
    }
    const QRect &all = screens.virtualScreen;
    const int x = ClampUpperFirst(settings.messagesX, all.x(), all.x() + all.width() - width);
    const int y = ClampUpperFirst(settings.messagesY, all.y(), all.y() + all.height() - height);
    return {x, y, width, height};
}

// ---- Construction ------------------------------------------------------------------------------

CmainDlg::CmainDlg(std::unique_ptr<Engine> engine, AppSettings &settings, SettingsStore &store, QWidget *parent)
    : CBaseDialog(parent, Kind::Window)
    , m_settings(settings)
    , m_store(store)
    , m_history(std::make_unique<CallHistory>(store, settings))
    , m_engineControl(std::make_unique<EngineControl>(std::move(engine), settings, this, *this))
    , m_updateAddress(BuiltInUpdateAddress())
    , m_saveSettings([this] {
        m_store.saveInBackground();
        return true;
    })
{
    InstancePointer() = this;
    setMainWindow(this);
    setObjectName(u"mainDlg"_s);
    setWindowTitle(u"Halcyra"_s);
    setWindowIcon(PhoneIcon(u"halcyra"_s));
    setWindowFlag(Qt::WindowStaysOnTopHint, m_settings.alwaysOnTop);

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMilliseconds);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        if (m_saveSettings)
            m_saveSettings();
    });
    // The store reports on the GUI thread, once per run of failed background writes.
    m_store.setWriteFailedHandler([this](const QString &path) { showSettingsNotSaved(path); });
    // Zero time: every recording of one recovery arrives in the same event.
    m_recoveredTimer.setSingleShot(true);
    m_recoveredTimer.setInterval(0);
    connect(&m_recoveredTimer, &QTimer::timeout, this, &CmainDlg::tellRecoveredRecordings);

    // Before the pages: the Contacts page shows it.
    createContactsStore();
    createPresence();
    createUsersDirectory();
    m_history->setNameLookup([this](const QString &number) { return contactName(number); });
    createControls();
    TranslateDialog(this);
    createTrayIcon();
    connectEngineControl();
    createDeviceMonitor();
    // Needs the Phone page; owns the call window.
    auto calls = std::make_unique<CallControl>(*this, *m_engineControl, settings);
    calls->setCallHistory(m_history.get());
    m_calls = std::move(calls);
    m_history->LoadCalls();
    m_commands = std::make_unique<MainWindowCommands>(*this);
    m_remote = std::make_unique<RemoteControl>(*m_commands);
    createHid();
    m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
}

CmainDlg::~CmainDlg()
{
    m_store.setWriteFailedHandler({});
    // The list pages show the history and the contacts, which go before the window's children.
    m_tabs->disconnect(this);
    m_pages.clear();
    delete std::exchange(m_callsPage, nullptr);
    delete std::exchange(m_contactsPage, nullptr);
    for (const QPointer<RinginDlg> &popup : m_popups)
        delete popup.data();
    // Stops the engine's preview while the engine is still there.
    closeVideoPreview();
    delete m_accountEditor.data();
    if (InstancePointer() == this)
        InstancePointer() = nullptr;
}

CmainDlg *CmainDlg::instance()
{
    return InstancePointer();
}

void CmainDlg::setCallHandling(std::unique_ptr<CallHandling> handling)
{
    if (handling)
        m_calls = std::move(handling);
}

void CmainDlg::createControls()
{
    loadShortcuts();
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(u"tabs"_s);
    m_tabs->setIconSize(QSize(kTabIconSize, kTabIconSize));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    const QString names[kTabCount] = {u"Phone"_s, u"Logs"_s, u"Contacts"_s};
    const QString icons[kTabCount] = {u"phone"_s, u"logs"_s, u"contacts"_s};
    for (int i = 0; i < kTabCount; ++i) {
        // Icons only; the name is for tooltips and screen readers.
        const int index = m_tabs->addTab(PhoneIcon(icons[i]), QString());
        m_tabs->setTabToolTip(index, Translate(names[i]));
    }

    m_menuButton = new CIconButton(PhoneIcon(u"menu"_s), u"Menu"_s, this);
    m_menuButton->setObjectName(u"menuButton"_s);
    m_menuButton->setIconSize(QSize(kMenuIconSize, kMenuIconSize));
    m_menuButton->setAutoDefault(false);
    setMenuButton(m_menuButton);
    connect(m_menuButton, &QPushButton::clicked, this, [this] {
        showMainMenuAt(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        connect(m_menu, &QMenu::aboutToHide, this, &CmainDlg::focusCurrentPage);
    });

    createPages();
    createStatusBar();

    // The designed layout; the anchors keep it as the window grows.
    const int tabHeight = std::max(m_tabs->sizeHint().height(), kTabIconSize + 8);
    const QSize button = m_menuButton->sizeHint();
    // The Phone page's designed size and the room of its shortcut area.
    const QSize designed = m_dialer->sizeHint();
    const QSize page = designed + QSize(m_extraWidth, m_extraHeight);
    const int width = std::max(designed.width(), m_tabs->sizeHint().width() + button.width() + 4) + m_extraWidth;
    const int statusHeight = m_statusBar->sizeHint().height();
    resize(width, tabHeight + page.height() + statusHeight);

    m_tabs->setGeometry(0, 0, width - button.width() - 4, tabHeight);
    addAnchor(m_tabs, 0, 0, 100, 0);
    m_menuButton->setGeometry(width - button.width() - 2, (tabHeight - button.height()) / 2, button.width(),
                              button.height());
    addAnchor(m_menuButton, 100, 0, 0, 0);
    // The Phone page keeps its designed size and stays centred; the lists grow with the window.
    m_dialer->setGeometry((width - page.width()) / 2, tabHeight, page.width(), page.height());
    addAnchor(m_dialer, 40, 40, 20, 20);
    for (int i = 1; i < kTabCount; ++i) {
        m_pages[i]->setGeometry(0, tabHeight, width, page.height());
        addAnchor(m_pages[i], 0, 0, 100, 100);
    }
    m_statusBar->setGeometry(0, tabHeight + page.height(), width, statusHeight);
    addAnchor(m_statusBar, 0, 100, 100, 0);

    if (m_settings.noResize) {
        setFixedSize(size());
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }

    const int active = std::clamp(m_settings.activeTab, 0, kTabCount - 1);
    {
        // The page is shown by the first tab change of start-up.
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(active);
    }
    connect(m_tabs, &QTabBar::currentChanged, this, &CmainDlg::onTabChanged);
}

void CmainDlg::createPages()
{
    m_dialer = new Dialer(*this, m_settings, m_store, this);
    m_pages.push_back(m_dialer);
    createShortcutBar();
    m_callsPage = new CallsPage(*m_history, m_settings, this, this);
    m_pages.push_back(m_callsPage);
    m_contactsPage = new ContactsPage(*m_contacts, m_settings, this, this);
    m_pages.push_back(m_contactsPage);
    for (QWidget *page : m_pages)
        page->hide();
}

void CmainDlg::createStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(u"statusBar"_s);
    m_statusBar->setSizeGripEnabled(false);
    m_statusIcon = new QLabel(m_statusBar);
    m_statusIcon->setObjectName(u"statusIcon"_s);
    m_statusText = new QLabel(m_statusBar);
    m_statusText->setObjectName(u"statusText"_s);
    // Reason phrases and account names come from servers and the settings file: never markup.
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusIdentity = new QLabel(m_statusBar);
    m_statusIdentity->setObjectName(u"statusIdentity"_s);
    m_statusIdentity->setTextFormat(Qt::PlainText);
    m_statusIdentity->hide();
    m_statusBar->addWidget(m_statusIcon);
    m_statusBar->addWidget(m_statusText, 1);
    m_statusBar->addPermanentWidget(m_statusIdentity);
}

void CmainDlg::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    const QString version = QCoreApplication::applicationVersion();
    m_tray->setToolTip(version.isEmpty() ? u"Halcyra"_s : u"Halcyra %1"_s.arg(version));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            onTrayNotify(TrayMouse::LeftButtonUp, TrayMouse::IconId);
        else if (reason == QSystemTrayIcon::Context)
            onTrayNotify(TrayMouse::RightButtonUp, TrayMouse::IconId);
    });
    connect(m_tray, &QSystemTrayIcon::messageClicked, this,
            [this] { onTrayNotify(TrayMouse::BalloonClicked, TrayMouse::IconId); });
    m_tray->show();
}

void CmainDlg::connectEngineControl()
{
    EngineControl &control = *m_engineControl;
    connect(&control, &EngineControl::windowTitleChanged, this, &QWidget::setWindowTitle);
    connect(&control, &EngineControl::accountNameChanged, this, &CmainDlg::setStatusIdentity);
    connect(&control, &EngineControl::statusIconChanged, this, &CmainDlg::setStatusIcon);
    connect(&control, &EngineControl::trayRefreshRequested, this, &CmainDlg::refreshTrayIcon);
    connect(&control, &EngineControl::raiseWindowRequested, this, &CmainDlg::bringToFront);
    connect(&control, &EngineControl::engineError, this, [this](int status) { ShowEngineError(status, this); });
    connect(&control, &EngineControl::dialerRefreshRequested, this, &CmainDlg::resetPhonePage);
}

// ---- Placement and start -----------------------------------------------------------------------

void CmainDlg::placeWindow()
{
    placeWindow(CurrentScreenLayout());
}

void CmainDlg::placeWindow(const ScreenLayout &screens)
{
    const QRect place = PlaceMainWindow(m_settings, size(), m_extraWidth, screens);
    if (!m_settings.noResize)
        resize(place.size());
    move(place.topLeft());
    if (MessagesDlg *calls = callWindow()) {
        const QRect callPlace = PlaceCallWindow(m_settings, QRect(place.topLeft(), size()), screens);
        calls->resize(callPlace.size());
        calls->move(callPlace.topLeft());
    }
}

MessagesDlg *CmainDlg::callWindow() const
{
    const auto *control = dynamic_cast<const CallControl *>(m_calls.get());
    return control ? control->messagesDlg() : nullptr;
}

void CmainDlg::decideStartMinimized(bool minimizedOnCommandLine, bool firstRun)
{
    m_startMinimized = m_settings.startHidden || (!firstRun && (minimizedOnCommandLine || m_settings.silent));
}

void CmainDlg::showAtStart()
{
    onTabChanged(m_tabs->currentIndex());
    if (m_startMinimized)
        return;
    show();
    focusCurrentPage();
}

void CmainDlg::moveEvent(QMoveEvent *event)
{
    CBaseDialog::moveEvent(event);
    if (!isVisible() || isMinimized() || isMaximized())
        return;
    const QPoint corner = frameGeometry().topLeft();
    if (corner == QPoint(m_settings.mainX, m_settings.mainY))
        return;
    m_settings.mainX = corner.x();
    m_settings.mainY = corner.y();
    requestSettingsSave();
}

void CmainDlg::resizeEvent(QResizeEvent *event)
{
    CBaseDialog::resizeEvent(event);
    if (!isVisible() || isMinimized() || isMaximized())
        return;
    // The size without the frame: Qt restores it that way, so the window keeps its size.
    if (size() == QSize(m_settings.mainW, m_settings.mainH))
        return;
    m_settings.mainW = width();
    m_settings.mainH = height();
    requestSettingsSave();
}

// ---- Settings save (timer 1314) ----------------------------------------------------------------

void CmainDlg::requestSettingsSave()
{
    m_saveTimer.start();
}

void CmainDlg::setSettingsSaver(std::function<bool()> saver, int delayMilliseconds)
{
    m_saveSettings = std::move(saver);
    m_saveTimer.setInterval(delayMilliseconds);
}

// ---- Tabs ----------------------------------------------------------------------------------------

bool CmainDlg::selectTab(int index)
{
    const int current = m_tabs->currentIndex();
    if (index == -1)
        index = (current + 1) % kTabCount;
    else if (index == -2)
        index = (current + kTabCount - 1) % kTabCount;
    if (index < 0 || index >= kTabCount || index == current)
        return false;
    m_tabs->setCurrentIndex(index);
    return true;
}

int CmainDlg::currentTab() const
{
    return m_tabs->currentIndex();
}

void CmainDlg::onTabChanged(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    if (m_previousTab >= 0 && m_previousTab != index)
        m_pages[m_previousTab]->hide();
    m_pages[index]->show();
    m_previousTab = index;
    if (isVisible())
        focusCurrentPage();
    if (index != m_settings.activeTab) {
        m_settings.activeTab = index;
        requestSettingsSave();
    }
    if (index == kLogsTab) {
        // The missed calls are in sight: the tray icon returns to normal with the status.
        m_missedCall = false;
        m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
        refreshTrayIcon();
    }
}

void CmainDlg::focusCurrentPage()
{
    QWidget *page = m_pages[m_tabs->currentIndex()];
    if (QWidget *child = page->nextInFocusChain(); child && page->isAncestorOf(child))
        child->setFocus(Qt::OtherFocusReason);
    else
        page->setFocus(Qt::OtherFocusReason);
}

// ---- Main menu -----------------------------------------------------------------------------------

std::unique_ptr<QMenu> CmainDlg::buildMainMenu()
{
    const MainMenu menu = BuildMainMenu(
        m_settings, [this](int id, AccountConfig &account) { return m_store.loadAccount(id, account); });
    auto popup = std::make_unique<QMenu>(this);
    popup->setObjectName(u"mainMenu"_s);
    for (const MenuItem &item : menu.items) {
        if (item.separator) {
            // Qt folds consecutive separators; each is kept as the menu's own item.
            popup->addSeparator();
            continue;
        }
        // An account's label is the user's text: an '&' in it is shown, not taken for a shortcut.
        const bool account = MakeActiveAccount(item.command) > 0;
        QAction *action = popup->addAction(account ? QString(item.text).replace(u'&', u"&&"_s) : item.text);
        action->setData(item.command);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
    return popup;
}

void CmainDlg::showMainMenuAt(const QPoint &globalPos)
{
    if (m_menu)
        m_menu->close();
    m_menu = buildMainMenu().release();
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
        // After the menu has closed: a command may destroy the window.
        const int command = action->data().toInt();
        QMetaObject::invokeMethod(
            this, [this, command] { runCommand(command); }, Qt::QueuedConnection);
    });
    if (!m_settings.startHidden) {
        raise();
        activateWindow();
    }
    m_menu->popup(globalPos);
}

void CmainDlg::showMainMenu(const QPoint &globalPos)
{
    showMainMenuAt(globalPos);
}

void CmainDlg::contextMenuEvent(QContextMenuEvent *event)
{
    const double scale = screen() ? screen()->logicalDotsPerInchY() / 96.0 : 1.0;
    if (event->pos().y() >= height() - static_cast<int>(kStatusBarZone * scale)) {
        showMainMenuAt(event->globalPos());
        return;
    }
    CBaseDialog::contextMenuEvent(event);
}

void CmainDlg::runCommand(int command)
{
    if (const int account = MakeActiveAccount(command); account > 0) {
        m_engineControl->switchAccount(account);
        return;
    }
    if (const int account = AccountToEdit(command, m_settings.accountId); account >= 0) {
        openAccountEditor(account == 0 ? -1 : account);
        return;
    }
    switch (command) {
    case MenuCommand::AddAccount:
        if (!m_settings.startHidden)
            openAccountEditor(-1);
        return;
    case MenuCommand::EditLocalAccount:
        if (m_settings.enableLocalAccount)
            openAccountEditor(0);
        return;
    case MenuCommand::Settings: openSettings(); return;
    case MenuCommand::AlwaysOnTop: toggleAlwaysOnTop(); return;
    case MenuCommand::Exit: exitApplication(); return;
    default: return;
    }
}

void CmainDlg::toggleAlwaysOnTop()
{
    m_settings.alwaysOnTop = !m_settings.alwaysOnTop;
    requestSettingsSave();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_settings.alwaysOnTop);
    // Changing a window flag hides the window.
    if (visible)
        show();
}

void CmainDlg::openWebSite()
{
    if (!kWebSite.isEmpty())
        OpenUrl(kWebSite.toString());
}

// ---- Keys ----------------------------------------------------------------------------------------

void CmainDlg::handleKeyCommand(KeyCommand command)
{
    switch (command) {
    case KeyCommand::Exit: runCommand(MenuCommand::Exit); return;
    case KeyCommand::OpenWebSite: openWebSite(); return;
    case KeyCommand::EditShortcuts: openShortcutsEditor(); return;
    case KeyCommand::OpenSettings: runCommand(MenuCommand::Settings); return;
    case KeyCommand::EditLocalAccount: runCommand(MenuCommand::EditLocalAccount); return;
    case KeyCommand::EditAccount: runCommand(MenuCommand::EditAccount + 1); return;
    case KeyCommand::NextTab: selectTab(-1); return;
    case KeyCommand::PreviousTab: selectTab(-2); return;
    case KeyCommand::AnswerRinging:
        if (m_engineControl->isRunning())
            m_calls->answerFirstRinging();
        return;
    case KeyCommand::HangupAll: m_calls->hangupAll(); return;
    case KeyCommand::FocusPage: focusCurrentPage(); return;
    case KeyCommand::FocusMenuButton: CBaseDialog::handleKeyCommand(command); return;
    }
}
