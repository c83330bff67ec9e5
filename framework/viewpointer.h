#pragma once

class QQuickView;

namespace Tamo::MobileComponents {

// The view remembered by setupView(); null before it ran.
QQuickView *mainView();
void setMainView(QQuickView *view);

} // namespace Tamo::MobileComponents
