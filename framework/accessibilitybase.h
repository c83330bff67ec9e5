/*
 * Holds the accessibility values that QML binds to. There are no setters: a subclass can write the
 * protected members, for instance in init(), and must then emit the matching change signal itself,
 * or bindings keep the old value.
 */
#pragma once

#include <QObject>

namespace Tamo::MobileComponents {

// The system's accessibility settings for QML; a desktop keeps the neutral values.
class AccessibilityBase : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "hollin.Accessibility")
    Q_PROPERTY(double fontScale READ fontScale NOTIFY fontScaleChanged)
    Q_PROPERTY(bool contrastText READ contrastText NOTIFY contrastTextChanged)
    Q_PROPERTY(bool boldText READ boldText NOTIFY boldTextChanged)
    Q_PROPERTY(double animationScale READ animationScale NOTIFY animationScaleChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    enum ScrollDirection { NoDirection = 0, Right = 1, Left = 2, Up = 3, Down = 4, Next = 5, Previous = 6 };
    Q_ENUM(ScrollDirection)

    explicit AccessibilityBase(QObject *parent = nullptr);

    double fontScale() const { return m_fontScale; }
    bool contrastText() const { return m_contrastText; }
    bool boldText() const { return m_boldText; }
    double animationScale() const { return m_animationScale; }
    bool reduceMotion() const { return m_reduceMotion; }

    // Reads the settings again; runs whenever the application becomes active.
    virtual void init();

signals:
    void fontScaleChanged();
    void contrastTextChanged();
    void boldTextChanged();
    void animationScaleChanged();
    void reduceMotionChanged();
    // The argument type is written with its full scope because the meta-object system compares
    // type names as text.
    void scrolled(Tamo::MobileComponents::AccessibilityBase::ScrollDirection direction);

protected:
    // Change the member before emitting its signal, since a directly connected binding calls the
    // getter during the emit.
    double m_fontScale = 1.0;
    bool m_contrastText = false;
    bool m_boldText = false;
    double m_animationScale = 1.0;
    bool m_reduceMotion = false;
};

} // namespace Tamo::MobileComponents
