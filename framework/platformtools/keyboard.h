#pragma once

#include <QObject>

namespace PlatformTools {

// The on-screen keyboard's height. Nothing on the desktop reports one, so both heights stay 0.
class Keyboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pointHeight READ pointHeight NOTIFY pointHeightChanged)
    Q_PROPERTY(double pixelHeight READ pixelHeight NOTIFY pixelHeightChanged)
public:
    explicit Keyboard(QObject *parent = nullptr);
    ~Keyboard() override;

    // The most recently constructed keyboard, while it lives.
    static Keyboard *instance();

    int pointHeight() const { return m_pointHeight; }
    double pixelHeight() const { return m_pixelHeight; }
    void setPointHeight(int height);
    void setPixelHeight(double height);

public slots:
    virtual void onKeyboardHeightChanged(int height);

protected:
    virtual void onPointHeightChanged();
    virtual void onPixelHeightChanged();

signals:
    void pointHeightChanged();
    void pixelHeightChanged();

private:
    int m_pointHeight = 0;
    double m_pixelHeight = 0.0;
};

} // namespace PlatformTools
