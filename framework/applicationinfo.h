/*
 * Holds the device flags and screen facts that QML reads as properties, together with two calls it
 * can invoke. Four platform flags are fixed at false in their getters, while the tablet, iOS,
 * iPhone X, Android, portrait and fullscreen values can be written and each has a notify signal.
 * The root window size has a notify signal but no setter, so QML can follow it and not change it.
 * The remaining values are declared CONSTANT.
 */
#pragma once

#include <QObject>
#include <QSize>

namespace Tamo {

// Device class and screen facts for QML. The desktop simulates a phone: it reports iOS and
// portrait and sizes the remembered view to the simulated phone's screen.
class ApplicationInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDebug READ isDebug CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isWinRt READ isWinRt CONSTANT)
    Q_PROPERTY(bool isWinPhone READ isWinPhone CONSTANT)
    Q_PROPERTY(bool isTablet READ isTablet WRITE setIsTablet NOTIFY isTabletChanged)
    Q_PROPERTY(bool isIos READ isIos WRITE setIsIos NOTIFY isIosChanged)
    Q_PROPERTY(bool isIphoneX READ isIphoneX WRITE setIsIphoneX NOTIFY isIphoneXChanged)
    Q_PROPERTY(bool isAndroid READ isAndroid WRITE setIsAndroid NOTIFY isAndroidChanged)
    Q_PROPERTY(bool isPhablet READ isPhablet CONSTANT)
    Q_PROPERTY(bool isPortrait READ isPortrait WRITE setIsPortrait NOTIFY portraitChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(QSize rootWindowSize READ rootWindowSize NOTIFY rootWindowSizeChanged)
    Q_PROPERTY(double dpi READ dpi CONSTANT)
    Q_PROPERTY(double screenDiagonal READ screenDiagonal CONSTANT)
    Q_PROPERTY(double scale READ scale CONSTANT)
    Q_PROPERTY(bool materialDesign READ materialDesign CONSTANT)
public:
    // Phone and tablet builds would say true; this build runs on desktops only.
    static constexpr bool mobilePlatform = false;

    // Explicit, so a QObject pointer never converts silently into an ApplicationInfo.
    explicit ApplicationInfo(QObject *parent = nullptr);

    // This getter and the next three return literals and have no member behind them, so nothing
    // can change them at run time.
    bool isDebug() const { return false; }
    bool isMobile() const { return false; }
    bool isWinRt() const { return false; }
    bool isWinPhone() const { return false; }
    bool isTablet() const { return m_isTablet; }
    void setIsTablet(bool value);
    bool isIos() const { return m_isIos; }
    void setIsIos(bool value);
    bool isIphoneX() const { return m_isIphoneX; }
    void setIsIphoneX(bool value);
    bool isAndroid() const { return m_isAndroid; }
    void setIsAndroid(bool value);
    // Read through a CONSTANT property, as are dpi, screenDiagonal, scale and materialDesign: QML
    // bindings are not told of later changes, so the value has to be settled before QML first
    // reads it.
    bool isPhablet() const { return m_isPhablet; }
    bool isPortrait() const { return m_isPortrait; }
    void setIsPortrait(bool value);
    // Defined out of line, unlike the getters around it, so do not assume that it just returns
    // m_fullscreen.
    bool fullscreen() const;
    void setFullscreen(bool value);
    QSize rootWindowSize() const { return m_rootWindowSize; }
    double dpi() const { return m_dpi; }
    double screenDiagonal() const { return m_screenDiagonal; }
    double scale() const { return m_scale; }
    bool materialDesign() const { return m_materialDesign; }

    Q_INVOKABLE void trimComponentCache();
    Q_INVOKABLE void releaseResources();

signals:
    void isTabletChanged();
    void isIosChanged();
    void isIphoneXChanged();
    void isAndroidChanged();
    void portraitChanged();
    // Carries the new value, which a QML handler sees as the parameter named fullscreen.
    void fullscreenChanged(bool fullscreen);
    void rootWindowSizeChanged(const QSize &size);
    void dpiChanged();

private slots:
    void updateRootWindowSize();
    void updateScreenOrientation();

private:
    bool m_isTablet = false;
    bool m_isIos = false;
    bool m_isIphoneX = false;
    bool m_isAndroid = false;
    bool m_isPhablet = false;
    bool m_isPortrait = true;
    bool m_fullscreen = false; // the last value written
    bool m_materialDesign = false;
    // Zero until a real value is assigned, as is the diagonal, so neither may be used as a divisor
    // before that.
    double m_dpi = 0;
    double m_screenDiagonal = 0;
    double m_scale = 1.0;
    // A QSize of -1 by -1 is invalid by Qt's own test, which keeps "no size yet" apart from an
    // empty window of 0 by 0.
    QSize m_rootWindowSize{-1, -1};
    int m_phoneModel = 1;
};

} // namespace Tamo
