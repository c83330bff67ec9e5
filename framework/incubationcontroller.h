#pragma once

#include <QObject>
#include <QQmlIncubationController>

namespace Tamo::MobileComponents {

// Runs QML incubation in time slices; each slice posts an event that runs the next one.
class IncubationController : public QObject, public QQmlIncubationController
{
    Q_OBJECT
public:
    static constexpr int SliceEvent = 1000;

    explicit IncubationController(QObject *parent = nullptr, int budgetMs = 5);

    int budget() const { return m_budget; }
    bool event(QEvent *e) override;

public slots:
    void incubate();

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    int m_budget;
};

} // namespace Tamo::MobileComponents
