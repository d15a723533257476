#pragma once

#include "sip/engine_events.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTabBar>

#include <functional>

// A tab strip whose tabs carry close boxes, such as the call window's. A tab is asked to close
// by a left press on its close box released anywhere, by a middle click on the tab, by Ctrl+F4
// on the focused strip (tabs with a close box) and by a screen reader's press of the box. The
// request is posted to the parent as UM_TAB_CLOSE (value: the tab index) and emitted as
// closeRequested; an owner acts on one of the two. A double click on a tab posts
// kDoubleClickEvent to the parent. The strip never removes a tab itself. GUI thread only.
class CClosableTabCtrl : public QTabBar
{
    Q_OBJECT

public:
    static constexpr QEvent::Type kDoubleClickEvent = UmNumber::at(297);
    using DoubleClickEvent = ValueEvent<kDoubleClickEvent>; // value: tab index

    // Answers whether the tab at index gets a close box.
    using CloseBoxFilter = std::function<bool(int index)>;

    explicit CClosableTabCtrl(QWidget *parent = nullptr);

    // Close boxes are shown by default.
    void setCloseBoxesShown(bool shown);
    bool closeBoxesShown() const { return m_closeBoxesShown; }
    // Without a filter every tab has a close box. The filter is asked as tabs come and go and
    // at updateCloseBoxes(), which an owner calls when its answer changes.
    void setCloseBoxFilter(CloseBoxFilter filter);
    void updateCloseBoxes();

    // The tab's close box, or nullptr when it has none.
    QAbstractButton *closeBox(int index) const;
    // The tab whose close box is held down by the left button, -1 when none.
    int pressedCloseBox() const;

Q_SIGNALS:
    void closeRequested(int index);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTabBar::ButtonPosition closeSide() const;
    int indexOfBox(const QWidget *box) const;
    int closeBoxAt(const QPoint &pos) const;
    void setHotBox(int index);
    void requestClose(int index);
    void postDoubleClick(int index);

    bool m_closeBoxesShown = true;
    CloseBoxFilter m_filter;
    // Held, not its index: tabs that come or go before the release do not move the target.
    QPointer<QAbstractButton> m_pressedBox;
};
