/*
 * Declares the QObject layer through which QML shows a product and its packages and starts actions
 * on them. Kivo points to one KivoData and to a list model; the model has its own pointer to a
 * KivoData and holds a list of AdditionalInfos around the packages. Data flows outward through
 * property getters, and a QML binding reads a getter again when the NOTIFY signal named in its
 * Q_PROPERTY fires, so a changed value needs that signal. Actions flow inward through the
 * Q_INVOKABLE methods.
 */
#pragma once

#include "kivodata.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

namespace ZelkoApp {

// QML wrapper of one package of a product. The package belongs to the product's service record;
// a wrapper that lost it reads as empty.
class AdditionalInfos : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title NOTIFY dataChanged)
    Q_PROPERTY(QString aid READ aid NOTIFY dataChanged)
    Q_PROPERTY(QString description READ description NOTIFY dataChanged)
    Q_PROPERTY(QString entryPoint READ entryPoint NOTIFY dataChanged)
    Q_PROPERTY(QString updateType READ updateType NOTIFY dataChanged)
    Q_PROPERTY(QString version READ version NOTIFY dataChanged)
    Q_PROPERTY(QString diskVersion READ diskVersion NOTIFY dataChanged)
    Q_PROPERTY(QString hash READ hash NOTIFY dataChanged)
    Q_PROPERTY(QString type READ type NOTIFY dataChanged)
    Q_PROPERTY(QString requiredRuntime READ requiredRuntime NOTIFY dataChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY dataChanged)
    Q_PROPERTY(QString id READ id NOTIFY dataChanged)
    Q_PROPERTY(QDateTime modified READ modified NOTIFY dataChanged)
    Q_PROPERTY(QDateTime lastChange READ lastChange NOTIFY dataChanged)
    Q_PROPERTY(qlonglong size READ size NOTIFY dataChanged)
    Q_PROPERTY(qlonglong sizeUncompressed READ sizeUncompressed NOTIFY dataChanged)
    Q_PROPERTY(int downloadProgress READ downloadProgress NOTIFY progressChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool extracting READ extracting NOTIFY extractingChanged)
public:
    explicit AdditionalInfos(QObject *parent = nullptr);
    AdditionalInfos(AdditionalInfo *package, QObject *parent);

    void setData(AdditionalInfo *package);
    // Null when the wrapper has no package, so callers check the result before they use it.
    AdditionalInfo *data() const { return m_package; }

    QUrl url() const;
    QString title() const;
    QString aid() const;
    // Has no Q_PROPERTY, unlike its neighbours: QML bindings on the wrapper cannot read it, while
    // the model offers a role for it, PrerequestAidRole.
    QString prerequestAid() const;
    QString description() const;
    QString entryPoint() const;
    QString updateType() const;
    QString version() const;
    QString diskVersion() const;
    QString hash() const;
    QString type() const;
    QString requiredRuntime() const;
    QString kind() const;
    QString id() const;
    QDateTime modified() const;
    QDateTime lastChange() const;
    // The sizes are 64-bit because an int ends at 2147483647: a size of 3000000000 would overflow
    // it.
    qlonglong size() const;
    qlonglong sizeUncompressed() const;
    // Progress has a signal of its own, so a step from 41 to 42 makes QML read this one value
    // again and not the whole set tied to dataChanged.
    int downloadProgress() const;
    bool downloading() const;
    bool extracting() const;

    Q_INVOKABLE void download();
    Q_INVOKABLE void abortDownload();

signals:
    void dataChanged();
    void downloadingChanged();
    void extractingChanged();
    void progressChanged();
    // These two signals carry no argument. A receiver that serves several wrappers has to learn
    // the package from its own connection or from the sender.
    void wantsToAbortDownload();
    void wantsToDownload();

private:
    // Gives the model direct access to m_package, past setData().
    friend class AdditionalInfosModel;
    // A plain pointer that does not turn null by itself when the package is deleted. Whoever
    // replaces the packages of the service record has to reset it before a getter runs again.
    AdditionalInfo *m_package = nullptr;
};

// The package list of one product, one wrapper per package, rebuilt on every change of the
// product's service record.
class AdditionalInfosModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(ZelkoApp::AdditionalInfos *first READ first NOTIFY dataChanged)
    Q_PROPERTY(ZelkoApp::AdditionalInfos *last READ last NOTIFY dataChanged)
    Q_PROPERTY(ZelkoApp::KivoData *dataProvider READ dataProvider WRITE setDataProvider NOTIFY dataProviderChanged)
public:
    // The numbers run on from UrlRole = 0 to InfosRole = 18. A role inserted in the middle shifts
    // the ones after it, so code that stores or compares plain numbers would then read a different
    // field.
    enum AdditionalInfoRoles {
        UrlRole = 0,
        AidRole,
        PrerequestAidRole,
        DescriptionRole,
        TitleRole,
        UpdateTypeRole,
        VersionRole,
        HashRole,
        TypeRole,
        KindRole,
        RequiredRuntimeRole,
        ModifiedRole,
        LastChangeRole,
        SizeRole,
        SizeUncompressedRole,
        DownloadingRole,
        ExtractingRole,
        SavedToDiskRole,
        InfosRole,
    };
    // Makes the role names known to Qt's meta-object system, so that they can be turned into text
    // and used from QML once the type is registered.
    Q_ENUM(AdditionalInfoRoles)

    explicit AdditionalInfosModel(QObject *parent = nullptr);
    AdditionalInfosModel(KivoData *provider, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // QML delegates address a role by the name returned here. A new entry in AdditionalInfoRoles
    // needs a name in this table as well as a case in data().
    QHash<int, QByteArray> roleNames() const override;

    // Reads the list directly. QML keeps the old number until countChanged fires, so whatever adds
    // or drops wrappers has to emit it.
    int count() const { return m_infos.size(); }
    KivoData *dataProvider() const { return m_provider; }
    void setDataProvider(KivoData *provider);

    // The wrappers returned here need a parent or explicit C++ ownership: a parentless QObject
    // returned from an invokable method passes to the QML engine, which may delete it while
    // m_infos still points to it.
    Q_INVOKABLE ZelkoApp::AdditionalInfos *at(int proxyIndex) const;
    Q_INVOKABLE ZelkoApp::AdditionalInfos *at(const QModelIndex &proxyIndex) const;
    Q_INVOKABLE ZelkoApp::AdditionalInfos *first() const;
    Q_INVOKABLE ZelkoApp::AdditionalInfos *last() const;

signals:
    // Has the same name as the signal inherited from QAbstractItemModel and hides it inside this
    // class. This one takes no arguments and notifies the first and last properties; views listen
    // to the inherited one, which takes index arguments and has to be emitted with its class name
    // in front.
    void dataChanged();
    void countChanged();
    void dataProviderChanged();

private:
    void rebuild();
    // Takes a pointer to a member of AdditionalInfos without arguments, such as
    // &AdditionalInfos::progressChanged, so one helper can serve the different signals of the
    // wrappers.
    void forEachInfo(void (AdditionalInfos::*signal)());

    QList<AdditionalInfos *> m_infos;
    // A plain pointer, not a QPointer: it keeps its old value when the product is destroyed and
    // has to be reset through setDataProvider().
    KivoData *m_provider = nullptr;
};

// What QML holds of a product: re-emits the product's signals, exposes its data and offers the
// actions of the card and the dialogs.
class Kivo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(KivoStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusToText READ statusToText NOTIFY statusChanged)
    Q_PROPERTY(bool placeholder READ placeholder NOTIFY licenseInfoChanged)
    Q_PROPERTY(bool isDemo READ isDemo NOTIFY licenseInfoChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool extracting READ extracting NOTIFY extractingChanged)
    Q_PROPERTY(bool recentlyDownloaded READ recentlyDownloaded NOTIFY recentlyDownloadedChanged)
    Q_PROPERTY(bool flipped READ flipped NOTIFY flippedChanged)
    Q_PROPERTY(QString bookshelfId READ bookshelfId NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString customerId READ customerId NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString dienstId READ dienstId NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString statusId READ statusId NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString productLink READ productLink NOTIFY licenseInfoChanged)
    Q_PROPERTY(QDateTime fromDate READ fromDate NOTIFY licenseInfoChanged)
    Q_PROPERTY(QUrl coverUrl READ coverUrl NOTIFY productInfoChanged)
    Q_PROPERTY(QString titel READ titel NOTIFY productInfoChanged)
    Q_PROPERTY(QString productNumber READ productNumber NOTIFY licenseInfoChanged)
    Q_PROPERTY(QString bestandteil READ bestandteil NOTIFY productInfoChanged)
    Q_PROPERTY(QString klassenstufe READ klassenstufe NOTIFY productInfoChanged)
    Q_PROPERTY(QString dienstArtValue READ dienstArtValue NOTIFY productInfoChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY productInfoChanged)
    Q_PROPERTY(QString productNumberAlternative READ productNumberAlternative NOTIFY productInfoChanged)
    Q_PROPERTY(QDateTime publishTimeIst READ publishTimeIst NOTIFY productInfoChanged)
    Q_PROPERTY(QDateTime publishTimeSoll READ publishTimeSoll NOTIFY productInfoChanged)
    Q_PROPERTY(QStringList dienstList READ dienstList NOTIFY productInfoChanged)
    Q_PROPERTY(QStringList dienstVonList READ dienstVonList NOTIFY productInfoChanged)
    Q_PROPERTY(double price READ price NOTIFY productInfoChanged)
    Q_PROPERTY(bool gratis READ gratis NOTIFY productInfoChanged)
    Q_PROPERTY(QAbstractListModel *additionalInfo READ additionalInfoModel NOTIFY serviceInfoChanged)
    Q_PROPERTY(QAbstractListModel *additionalInfos READ additionalInfoModel NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString description READ description NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString versions READ versions NOTIFY serviceInfoChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY serviceInfoChanged)
    Q_PROPERTY(QString entrypoint READ entrypoint NOTIFY serviceInfoChanged)
    Q_PROPERTY(QDateTime lastClicked READ lastClicked NOTIFY userInfoChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp NOTIFY userInfoChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY userInfoChanged)
    Q_PROPERTY(int clicks READ clicks NOTIFY userInfoChanged)
public:
    // Takes its numbers from KivoData::KivoStatus, so a value converts between the two enums by a
    // cast. A state added there has to be added here too, or QML has no name for it.
    enum KivoStatus { NoPackage = KivoData::NoPackage, MainPackage = KivoData::MainPackage, CompletePackage = KivoData::CompletePackage };
    Q_ENUM(KivoStatus)

    explicit Kivo(QObject *parent = nullptr);
    Kivo(KivoData *data, QObject *parent);

    void setData(KivoData *data);
    // May be null, since m_data starts that way; check it before use.
    KivoData *data() const { return m_data; }
    // Announces every property as changed.
    void dataChanged();
    AdditionalInfosModel *additionalInfos();

    bool ready() const;
    KivoStatus status() const;
    QString statusToText() const;
    bool placeholder() const;
    bool isDemo() const;
    bool downloading() const;
    bool extracting() const;
    bool recentlyDownloaded() const;
    // Kept in this wrapper and not in the product: two wrappers of the same product flip
    // independently, and the state ends with the wrapper.
    bool flipped() const { return m_flipped; }
    QString bookshelfId() const;
    QString customerId() const;
    QString dienstId() const;
    QString statusId() const;
    QString userId() const;
    QString productLink() const;
    QDateTime fromDate() const;
    QUrl coverUrl() const;
    QString titel() const;
    QString productNumber() const;
    QString bestandteil() const;
    QString klassenstufe() const;
    QString dienstArtValue() const;
    QString subtitle() const;
    QString productNumberAlternative() const;
    QDateTime publishTimeIst() const;
    QDateTime publishTimeSoll() const;
    QStringList dienstList() const;
    QStringList dienstVonList() const;
    double price() const;
    bool gratis() const;
    QString description() const;
    QString versions() const;
    bool updateAvailable() const;
    QString entrypoint() const;
    QDateTime lastClicked() const;
    QDateTime timestamp() const;
    bool favorite() const;
    int clicks() const;

    Q_INVOKABLE void replaceTrackingJS();
    Q_INVOKABLE void checkUpdateAvailable();
    Q_INVOKABLE void clicked();
    // QML names the package by a number, whereas KivoData::downloadPackage() takes the package
    // itself. KivoData::additionalInfo() counts from 0 and returns null outside the list, so with
    // two packages the positions 0 and 1 are valid.
    Q_INVOKABLE void download(int packageNumber);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void abortDownload();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void updatePackages();
    Q_INVOKABLE void logKivo();
    Q_INVOKABLE void logKivoJSON();
    Q_INVOKABLE void debugPackageIncrease();
    Q_INVOKABLE void flip();

signals:
    // The next four signals each stand for a whole group of properties. One userInfoChanged, for
    // example, makes QML read lastClicked, timestamp, favorite and clicks again, so a change of a
    // single field needs no signal of its own.
    void licenseInfoChanged();
    void productInfoChanged();
    void serviceInfoChanged();
    void userInfoChanged();
    // The one signal of this class that carries its new value; after the others the receiver reads
    // the getter.
    void readyChanged(bool newReady);
    void downloadingChanged();
    void extractingChanged();
    void recentlyDownloadedChanged();
    void statusChanged();
    void removed();
    void flippedChanged();
    void downloadFinished();
    void downloadFailed();

private:
    // Widens the model to the base type that the properties declare. Both additionalInfo and
    // additionalInfos read through it, so the two names lead to the same getter.
    QAbstractListModel *additionalInfoModel() { return additionalInfos(); }
    void detach();

    bool m_flipped = false;
    // A plain pointer that does not clear itself when the product goes away, which is why it has
    // to be replaced through setData().
    KivoData *m_data = nullptr;
    AdditionalInfosModel *m_infos = nullptr;
};

} // namespace ZelkoApp
