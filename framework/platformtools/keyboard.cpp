/*
 * Keeps a keyboard height in two units and derives the second from the first. A reported height
 * goes through setPointHeight(), whose hook converts it and calls setPixelHeight(); each setter
 * stops on an equal value, so signals go out only for real changes.
 */
#include "keyboard.h"

#include <QGuiApplication>

namespace PlatformTools {

static Keyboard *s_keyboard = nullptr;

Keyboard::Keyboard(QObject *parent)
    : QObject(parent)
{
    s_keyboard = this;
}

Keyboard::~Keyboard()
{
    if (s_keyboard == this)
        s_keyboard = nullptr;
}

Keyboard *Keyboard::instance() { return s_keyboard; }

void Keyboard::setPointHeight(int height)
{
    if (m_pointHeight == height)
        return;
    m_pointHeight = height;
    emit pointHeightChanged();
    onPointHeightChanged();
}

void Keyboard::onKeyboardHeightChanged(int height)
{
    setPointHeight(height);
}

void Keyboard::onPointHeightChanged()
{
    double pixels = 0.0;
    if (m_pointHeight != 0) {
        // devicePixelRatio() needs a GUI application; without one the last pixel height is kept. A
        // height of 0 needs no ratio and has already skipped this test.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        // The ratio is a floating-point number, so fractions survive: 301 at a ratio of 2.0 gives
        // 150.5.
        pixels = m_pointHeight / qApp->devicePixelRatio();
    }
    setPixelHeight(pixels);
}

void Keyboard::onPixelHeightChanged() {}

void Keyboard::setPixelHeight(double height)
{
    if (m_pixelHeight == height)
        return;
    m_pixelHeight = height;
    emit pixelHeightChanged();
    onPixelHeightChanged();
}

} // namespace PlatformTools
