#pragma once

#include <QObject>

namespace Tamo::MobileComponents {

// While active, reports every mouse press, release and move of the application without taking
// the events away from their receivers.
class MouseEventListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double mouseX READ mouseX NOTIFY positionChanged)
    Q_PROPERTY(double mouseY READ mouseY NOTIFY positionChanged)
public:
    explicit MouseEventListener(QObject *parent = nullptr);
    ~MouseEventListener() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    double mouseX() const { return m_x; }
    double mouseY() const { return m_y; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void activeChanged(bool active);
    void positionChanged(double x, double y);
    void pressed(double x, double y);
    void released(double x, double y);

private:
    void updatePosition(double x, double y);

    bool m_active = false;
    double m_x = 0;
    double m_y = 0;
};

} // namespace Tamo::MobileComponents
