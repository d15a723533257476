/*
 * Reports how long the X11 user has gone without input by calling the screen saver extension
 * through function pointers resolved at runtime. Load opens both libraries and looks up the two
 * symbols once, keeping them in a function-local static. X11IdleMilliseconds checks for an X11
 * display, then for both pointers, then for a successful query, and returns nothing if any check
 * fails.
 */
#include "ui/x11_idle.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

namespace {

// The layout of XScreenSaverInfo from <X11/extensions/scrnsaver.h>.
struct ScreenSaverInfo
{
    // Keep these fields in this order and with these types, because queryInfo writes into the
    // struct using that layout.
    unsigned long window;
    int state;
    int kind;
    unsigned long tilOrSince;
    unsigned long idle;
    unsigned long eventMask;
};
using Display = struct _XDisplay;
using QueryInfo = int (*)(Display *, unsigned long, ScreenSaverInfo *);
using DefaultRootWindow = unsigned long (*)(Display *);

struct Library
{
    QueryInfo queryInfo = nullptr;
    DefaultRootWindow rootWindow = nullptr;
};

const Library &Load()
{
    static const Library library = [] {
        Library loaded;
        void *xss = dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL);
        void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        // Both libraries are needed, so if either fails to open, both pointers stay null and
        // callers get nullopt.
        if (xss && x11) {
            loaded.queryInfo = reinterpret_cast<QueryInfo>(dlsym(xss, "XScreenSaverQueryInfo"));
            loaded.rootWindow = reinterpret_cast<DefaultRootWindow>(dlsym(x11, "XDefaultRootWindow"));
        }
        return loaded;
    }();
    return library;
}

} // namespace

std::optional<qint64> X11IdleMilliseconds()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::nullopt;
    const Library &library = Load();
    if (!library.queryInfo || !library.rootWindow)
        return std::nullopt;
    Display *display = x11->display();
    ScreenSaverInfo info{};
    // A zero return means the query failed, and info is not used.
    if (!library.queryInfo(display, library.rootWindow(display), &info))
        return std::nullopt;
    return static_cast<qint64>(info.idle);
}
