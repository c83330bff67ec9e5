#pragma once

// The item behind a native product view: a product shown in the platform's own web view instead
// of the web engine. This base holds what a platform view needs (the user's data, the runtime
// script, the load state) and its navigation and bridge operations do nothing; platform views
// derive from it and override the virtual operations.

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QUrl>

namespace ZelkoApp {

class KivoWebView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
    Q_PROPERTY(QList<int> applicationList READ applicationList WRITE setApplicationList NOTIFY applicationListChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString userNumber READ userNumber WRITE setUserNumber NOTIFY userDataChanged)
    Q_PROPERTY(bool isTeacher READ isTeacher WRITE setIsTeacher NOTIFY userDataChanged)
    Q_PROPERTY(QString shareUrl READ shareUrl WRITE setShareUrl)
    Q_PROPERTY(QString serviceID READ serviceID WRITE setServiceID)
    Q_PROPERTY(QString kivoId READ kivoId WRITE setKivoId NOTIFY kivoIdChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)

public:
    enum Status { None = 0, Ready = 1, Loading = 2, Error = 3 };
    Q_ENUM(Status)

    explicit KivoWebView(QQuickItem *parent = nullptr);
    ~KivoWebView() override;

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &baseUrl);
    QUrl url() const { return m_url; }
    QString html() const { return m_html; }
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    bool online() const { return m_online; }
    QList<int> applicationList() const { return m_applicationList; }
    QString userId() const { return m_userId; }
    QString userNumber() const { return m_userNumber; }
    bool isTeacher() const { return m_isTeacher; }
    QString shareUrl() const { return m_shareUrl; }
    QString serviceID() const { return m_serviceID; }
    QString kivoId() const { return m_kivoId; }

    // The runtime script a platform view injects into the product's documents.
    QString runtimeScript() const { return m_runtimeScript; }

    virtual bool canGoBack() const;
    virtual bool canGoForward() const;
    virtual void setUrl(const QUrl &url);
    virtual void setHtml(const QString &html);
    virtual void setOnline(bool online);
    virtual void setApplicationList(const QList<int> &applicationList);
    virtual void setUserId(const QString &userId);
    virtual void setUserNumber(const QString &userNumber);
    virtual void setIsTeacher(bool isTeacher);
    virtual void setShareUrl(const QString &shareUrl);
    virtual void setServiceID(const QString &serviceID);
    Q_INVOKABLE virtual void setUserAccessToken(const QString &token, const QString &status);
    virtual void setKivoId(const QString &kivoId);
    // The file URL of the assets folder, or of path inside it.
    Q_INVOKABLE virtual QUrl assetUrl(const QString &path = QString()) const;
    Q_INVOKABLE virtual QUrl getAssetChachePath(const QString &path = QString()) const;
    Q_INVOKABLE virtual void updateGeometry();

public slots:
    virtual void reset();
    virtual void close();
    virtual void requestClose();
    virtual void stop();
    virtual void reload();
    virtual void goBack();
    virtual void goForward();
    virtual void loginSuccess(const QString &userSso, const QString &userId);
    virtual void loginError(int code, const QString &message);

    void open(const QUrl &url);

public:
    // Starts a platform view; there is none here.
    virtual void init();

signals:
    void baseUrlChanged(const QUrl &baseUrl);
    void urlChanged(const QUrl &url);
    void htmlChanged();
    void statusChanged(ZelkoApp::KivoWebView::Status status);
    void progressChanged(int progress);
    void onlineChanged(bool online);
    void applicationListChanged(const QList<int> &applicationList);
    void userIdChanged(const QString &userId);
    void userDataChanged();
    void kivoIdChanged(const QString &kivoId);
    void canGoBackChanged(bool canGoBack);
    void canGoForwardChanged(bool canGoForward);

    void finished(const QUrl &url);
    void error(const QString &message, int errorCode);
    void closed();
    void zelkoRuntimeAccessTokenRequested();
    void linkActivated(const QString &link);
    void print(const QUrl &htmlString);
    void loginRequested();
    void message(const QString &message);
    void newWindow(const QUrl &url);
    void fullscreen(bool active);

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

    // For platform views: the state their native view reports.
    void storeUrl(const QUrl &url);
    void storeHtml(const QString &html);
    void setStatus(Status status);
    void setProgress(int progress);
    void setCanGoBack(bool canGoBack);
    void setCanGoForward(bool canGoForward);
    // Stops the view, marks it failed and reports the error.
    void reportError(const QString &message, int errorCode);

private:
    QUrl m_baseUrl;
    QUrl m_url;
    QString m_html;
    Status m_status = None;
    int m_progress = 0;
    bool m_online = false;
    QList<int> m_applicationList;
    QString m_userId;
    QString m_userNumber;
    bool m_isTeacher = false;
    QString m_shareUrl;
    QString m_serviceID;
    QString m_reserved1; // kept for platform views; never read here
    QString m_reserved2;
    QString m_kivoId;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    QString m_runtimeScript;
};

} // namespace ZelkoApp
