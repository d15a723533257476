#include "ui/closable_tab_ctrl.h"

#include "app/translation.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

using namespace Qt::StringLiterals;

namespace {

// The close box is this much easier to hit than it is drawn, on every side (logical pixels).
constexpr int kHitMargin = 2;

// A tab's close box, drawn by the style at the style's size. The strip does its hit testing
// and tells it when it is hot or pressed; a screen reader presses it through click().
class CloseBox : public QAbstractButton
{
public:
    explicit CloseBox(QTabBar *bar)
        : QAbstractButton(bar)
        , m_bar(bar)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(Translate(u"Close"_s));
        resize(sizeHint());
    }

    void setHot(bool hot)
    {
        if (m_hot == hot)
            return;
        m_hot = hot;
        update();
    }

    QSize sizeHint() const override
    {
        return {style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this),
                style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.state |= QStyle::State_AutoRaise;
        if (isDown())
            option.state |= QStyle::State_Sunken;
        else if (m_hot)
            option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
        if (isOnCurrentTab())
            option.state |= QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, this);
    }

    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::StyleChange)
            resize(sizeHint());
    }

private:
    bool isOnCurrentTab() const
    {
        const int current = m_bar->currentIndex();
        return current >= 0
            && (m_bar->tabButton(current, QTabBar::LeftSide) == this
                || m_bar->tabButton(current, QTabBar::RightSide) == this);
    }

    QTabBar *m_bar;
    bool m_hot = false;
};

CloseBox *BoxOf(const QTabBar *bar, int index, QTabBar::ButtonPosition side)
{
    return dynamic_cast<CloseBox *>(bar->tabButton(index, side));
}

} // namespace

CClosableTabCtrl::CClosableTabCtrl(QWidget *parent)
    : QTabBar(parent)
{
    setDocumentMode(true);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    // Close boxes light up under the pointer without a button held.
    setMouseTracking(true);
    connect(this, &QTabBar::tabBarDoubleClicked, this, &CClosableTabCtrl::postDoubleClick);
}

void CClosableTabCtrl::setCloseBoxesShown(bool shown)
{
    m_closeBoxesShown = shown;
    updateCloseBoxes();
}

void CClosableTabCtrl::setCloseBoxFilter(CloseBoxFilter filter)
{
    m_filter = std::move(filter);
    updateCloseBoxes();
}

void CClosableTabCtrl::updateCloseBoxes()
{
    for (int i = 0; i < count(); ++i) {
        const bool wanted = m_closeBoxesShown && (!m_filter || m_filter(i));
        QAbstractButton *box = closeBox(i);
        if (wanted && !box) {
            auto *made = new CloseBox(this);
            connect(made, &QAbstractButton::clicked, this, [this, made] { requestClose(indexOfBox(made)); });
            setTabButton(i, closeSide(), made);
        } else if (!wanted && box) {
            setTabButton(i, closeSide(), nullptr);
            box->deleteLater();
        }
    }
}

QAbstractButton *CClosableTabCtrl::closeBox(int index) const
{
    return BoxOf(this, index, closeSide());
}

int CClosableTabCtrl::pressedCloseBox() const
{
    return indexOfBox(m_pressedBox);
}

void CClosableTabCtrl::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    updateCloseBoxes();
}

void CClosableTabCtrl::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    updateCloseBoxes();
}

void CClosableTabCtrl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const int index = closeBoxAt(event->position().toPoint()); index >= 0) {
            m_pressedBox = closeBox(index);
            m_pressedBox->setDown(true);
            event->accept();
            return;
        }
    } else if (event->button() == Qt::MiddleButton) {
        // Taken here so that the release comes back to the strip.
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void CClosableTabCtrl::mouseMoveEvent(QMouseEvent *event)
{
    const int under = closeBoxAt(event->position().toPoint());
    setHotBox(under);
    if (m_pressedBox) {
        m_pressedBox->setDown(under >= 0 && under == indexOfBox(m_pressedBox));
        event->accept();
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void CClosableTabCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressedBox) {
        // Released anywhere: the box pressed decides, as it did at the press.
        const int index = indexOfBox(m_pressedBox);
        m_pressedBox->setDown(false);
        m_pressedBox = nullptr;
        if (index >= 0)
            requestClose(index);
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        if (const int index = tabAt(event->position().toPoint()); index >= 0)
            requestClose(index);
        event->accept();
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void CClosableTabCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Quick clicks on close boxes close tab after tab; they are no double click on a tab.
    if (event->button() == Qt::LeftButton && closeBoxAt(event->position().toPoint()) >= 0) {
        mousePressEvent(event);
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void CClosableTabCtrl::leaveEvent(QEvent *event)
{
    setHotBox(-1);
    QTabBar::leaveEvent(event);
}

void CClosableTabCtrl::keyPressEvent(QKeyEvent *event)
{
    const bool ctrlF4 = event->key() == Qt::Key_F4 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (ctrlF4 && closeBox(currentIndex())) {
        requestClose(currentIndex());
        event->accept();
        return;
    }
    QTabBar::keyPressEvent(event);
}

QTabBar::ButtonPosition CClosableTabCtrl::closeSide() const
{
    return static_cast<ButtonPosition>(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
}

int CClosableTabCtrl::indexOfBox(const QWidget *box) const
{
    if (!box)
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (tabButton(i, closeSide()) == box)
            return i;
    }
    return -1;
}

int CClosableTabCtrl::closeBoxAt(const QPoint &pos) const
{
    const QMargins margin(kHitMargin, kHitMargin, kHitMargin, kHitMargin);
    for (int i = 0; i < count(); ++i) {
        const QAbstractButton *box = closeBox(i);
        if (box && box->isVisible() && box->geometry().marginsAdded(margin).contains(pos))
            return i;
    }
    return -1;
}

void CClosableTabCtrl::setHotBox(int index)
{
    for (int i = 0; i < count(); ++i) {
        if (CloseBox *box = BoxOf(this, i, closeSide()))
            box->setHot(i == index);
    }
}

void CClosableTabCtrl::requestClose(int index)
{
    if (index < 0 || index >= count())
        return;
    PostUm(parentWidget(), std::make_unique<TabCloseEvent>(index));
    Q_EMIT closeRequested(index);
}

void CClosableTabCtrl::postDoubleClick(int index)
{
    if (index >= 0)
        PostUm(parentWidget(), std::make_unique<DoubleClickEvent>(index));
}
