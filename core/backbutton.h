#pragma once

#include <QObject>

// Turns the mouse's back button, the back key and Alt+Left into one pressed() signal. Installs
// itself on the application object, so it sees the events of every object.
class BackButton : public QObject
{
    Q_OBJECT
public:
    explicit BackButton(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void pressed();
};
