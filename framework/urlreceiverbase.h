#pragma once

#include <QObject>
#include <QUrl>

namespace Tamo::MobileComponents {

// URLs the system hands to the application (launch and later openings); none on the desktop.
class UrlReceiverBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl launchUrl READ launchUrl CONSTANT)
public:
    using QObject::QObject;
    QUrl launchUrl() const { return m_launchUrl; }

signals:
    void url(const QUrl &url);

protected:
    QUrl m_launchUrl;
};

} // namespace Tamo::MobileComponents
