#pragma once

#include "request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SimpleNet {

// A request that sends an optional JSON body and reads its answer as a JSON document.
class JSONRequest : public Request
{
    Q_OBJECT
public:
    // No access manager (a parent request's is not taken); runs init() once.
    explicit JSONRequest(QObject *parent = nullptr);
    // Stores the manager; does not run init() (subclasses run their own).
    explicit JSONRequest(QNetworkAccessManager *network, QObject *parent = nullptr);

    // Parses the response afresh on every call; an empty or unparsable body gives an empty document.
    QJsonDocument document() const;

public slots:
    virtual bool requestJson(const QJsonObject &object);
    virtual bool requestJson(const QJsonArray &array);

protected:
    // The subclass's verdict on the parsed answer; false turns it into a failure.
    virtual bool onFinished(const QJsonDocument &document);
    void onFinished() override;
};

} // namespace SimpleNet
