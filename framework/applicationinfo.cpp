/*
 * Works out the screen's scale, density, diagonal, form factor and orientation in the constructor.
 * A mobile platform takes form factor and orientation from the primary screen and follows later
 * changes of orientation; a desktop pretends to be a phone, and updateRootWindowSize() gives the
 * main view a matching size. The full-screen and cache methods act on that same view and only warn
 * when there is none.
 */
#include "applicationinfo.h"

#include "androidextras.h"
#include "iosextras.h"
#include "units.h"
#include "viewpointer.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include <cmath>

namespace Tamo {

using MobileComponents::AndroidExtras;
using MobileComponents::IosExtras;
using MobileComponents::mainView;

static const char noView[] = "Don't have pointer to our QQuickView";

ApplicationInfo::ApplicationInfo(QObject *parent)
    : QObject(parent)
{
    const double ratio = Units::devicePixelRatio();
    if (QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling))
        m_scale = ratio;

    m_dpi = Units::dpi() / ratio;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSizeF mm = screen->physicalSize();
        // Millimetres become inches: a panel of 62 by 110 mm has 2.44 by 4.33 inches and a
        // diagonal of about 4.97. Without a screen the member keeps its initial value.
        m_screenDiagonal = std::sqrt(std::pow(mm.width() / 25.4, 2) + std::pow(mm.height() / 25.4, 2));
    }

    if (AndroidExtras::isRtl() || IosExtras::isRtl())
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    m_materialDesign = AndroidExtras::sdkVersion() > 20;
    // A phablet is a small tablet here: 7.9 inches sets both flags, 10 inches only the tablet one,
    // 5 inches neither.
    m_isTablet = m_screenDiagonal > 6.3;
    m_isPhablet = m_isTablet && m_screenDiagonal < 9.1;

    if (!mobilePlatform) {
        // The desktop simulates a phone.
        m_isIos = true;
        m_isTablet = false;
        m_materialDesign = m_isAndroid;
        m_isPortrait = !m_isTablet;
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A square screen counts as landscape.
        m_isPortrait = screen->size().width() < screen->size().height();
    }

    updateRootWindowSize();

    if (mobilePlatform) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            connect(screen, &QScreen::physicalSizeChanged, this, &ApplicationInfo::updateScreenOrientation);
        connect(this, &ApplicationInfo::portraitChanged, this, &ApplicationInfo::updateRootWindowSize);
    }
}

void ApplicationInfo::updateRootWindowSize()
{
    if (mobilePlatform)
        return;

    QSize size;
    if (m_isTablet) {
        m_isIphoneX = false;
        emit isIphoneXChanged();
        if (m_isIos)
            size = QSize(550, 734);
        else if (m_isPhablet)
            size = QSize(568, 356);
        else
            size = QSize(512, 820);
    } else if (m_isIos) {
        static const QSize phones[] = {{186, 283}, {189, 335}, {221, 393}, {244, 434}, {221, 479}};
        // An index outside the table is pulled in, so 7 selects the last entry and -1 the first.
        const int model = qBound(0, m_phoneModel, 4);
        size = phones[model];
        m_isIphoneX = model == 4;
        emit isIphoneXChanged();
    } else {
        size = QSize(230, 384);
    }
    if (!m_isPortrait)
        size.transpose();

    const double ratio = Units::devicePixelRatio();
    // The first phone, 186 by 283, gives 631.6 and 961.0, rounded to 632 by 961; a pixel ratio of
    // 2 then makes it 316 by 481.
    const auto side = [ratio](int points) { return qRound(qRound(points * (163.0 / 48.0)) / ratio); };
    size = QSize(side(size.width()), side(size.height()));

    QQuickView *view = mainView();
    // A full-screen view keeps its size, yet the simulated size below is still stored and
    // announced.
    if (view && view->windowState() != Qt::WindowFullScreen) {
        view->setWidth(size.width());
        view->setHeight(size.height());
    }
    if (size != m_rootWindowSize) {
        m_rootWindowSize = size;
        emit rootWindowSizeChanged(size);
    }
}

void ApplicationInfo::updateScreenOrientation()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setIsPortrait(screen->size().width() < screen->size().height());
}

// Each setter stores before it emits, so handlers read the new value, and setting the same value
// again is silent.
#define BRISA_SETTER(name, member, signal)                                                                             \
    void ApplicationInfo::name(bool value)                                                                             \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }
BRISA_SETTER(setIsTablet, m_isTablet, isTabletChanged)
BRISA_SETTER(setIsIos, m_isIos, isIosChanged)
BRISA_SETTER(setIsIphoneX, m_isIphoneX, isIphoneXChanged)
BRISA_SETTER(setIsAndroid, m_isAndroid, isAndroidChanged)
BRISA_SETTER(setIsPortrait, m_isPortrait, portraitChanged)
#undef BRISA_SETTER

bool ApplicationInfo::fullscreen() const
{
    // Asks the window itself, so a state changed outside setFullscreen() is seen too.
    const QQuickView *view = mainView();
    if (!view) {
        qWarning(noView);
        return false;
    }
    return view->windowState() == Qt::WindowFullScreen;
}

void ApplicationInfo::setFullscreen(bool value)
{
    if (m_fullscreen == value)
        return;
    QQuickView *view = mainView();
    if (!view) {
        qWarning(noView);
        return;
    }
    // Stored only once a view exists, so a call that failed for want of one can be repeated with
    // the same value.
    m_fullscreen = value;
    view->setWindowState(value ? Qt::WindowFullScreen : Qt::WindowNoState);
    emit fullscreenChanged(value);
}

void ApplicationInfo::trimComponentCache()
{
    QQuickView *view = mainView();
    if (!view) {
        qWarning("Cannot trim component cache without view");
        return;
    }
    // Only components no longer in use are dropped.
    view->engine()->trimComponentCache();
}

void ApplicationInfo::releaseResources()
{
    QQuickView *view = mainView();
    if (!view) {
        qWarning("Cannot release resources without view");
        return;
    }
    view->releaseResources();
}

} // namespace Tamo
