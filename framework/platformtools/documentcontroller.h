/*
 * Declares a QML item with two points to override: openDocument(), which reports success as a
 * bool, and init(), which the item calls itself at completion if autoinit is true by then.
 */
#pragma once

#include <QQuickItem>
#include <QString>

namespace PlatformTools {

// A document viewer item; it opens nothing on the desktop.
class DocumentController : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool autoinit READ autoinit WRITE setAutoinit NOTIFY autoinitChanged)
public:
    explicit DocumentController(QQuickItem *parent = nullptr);
    ~DocumentController() override;

    bool autoinit() const { return m_autoinit; }
    // Setting this after completion changes the property but does not run init().
    void setAutoinit(bool autoinit);

    Q_INVOKABLE virtual bool openDocument(const QString &path);
    virtual void init();

signals:
    void autoinitChanged();

protected:
    void componentComplete() override;

private:
    bool m_autoinit = false;
};

} // namespace PlatformTools
