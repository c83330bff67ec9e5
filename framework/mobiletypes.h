#pragma once

// Device-facing framework types. On the desktop nothing feeds them, so they keep fixed values.

#include <QObject>
#include <QUrl>

namespace Tamo {

class ApplicationInfo : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class Units : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Tamo

namespace Tamo::MobileComponents {

class AccessibilityBase : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "hollin.Accessibility")
    Q_PROPERTY(double fontScale READ fontScale CONSTANT)
    Q_PROPERTY(bool boldText READ boldText CONSTANT)
public:
    using QObject::QObject;
    double fontScale() const { return 1.0; }
    bool boldText() const { return false; }
};

class MessageBoxBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class DatePickerBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class StatusBarListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void statusBarTapped();
};

class OrientationListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class UrlReceiverBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl launchUrl READ launchUrl CONSTANT)
public:
    using QObject::QObject;
    QUrl launchUrl() const { return {}; }
signals:
    void url(const QUrl &url);
};

class VersionChecker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class MouseEventListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class AndroidPermission : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Tamo::MobileComponents

class ViewTransitionEnum
{
    Q_GADGET
public:
    enum ViewTransition { Default = 0, Slide = 1, Fade = 2, Overlay = 3 };
    Q_ENUM(ViewTransition)
};
