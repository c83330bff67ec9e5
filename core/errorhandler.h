#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace ZelkoApp {

struct ErrorMessage
{
    QString message; // German, may be rich text
    QString tag;     // e.g. "KM/N: %1"; "%1" takes the code
};

struct ErrorSource
{
    int id = 0;
    QString name;
    QHash<int, ErrorMessage> messages;
};

// Turns (source, error, code) triples of registered sources into a German message and a tag.
class ErrorHandler : public QObject
{
    Q_OBJECT
public:
    explicit ErrorHandler(QObject *parent = nullptr);

    static ErrorHandler *instance();
    static bool registerSource(const ErrorSource &source);

    bool add(const ErrorSource &source);
    bool contains(int id) const;
    ErrorSource get(int id) const;
    bool remove(int id);

public slots:
    bool handle(int id, int error, int code);
    bool handleCode(int id, int error, int code);

signals:
    void error(int id, int error, int code, const QString &message, const QString &tag);

private:
    bool route(int id, int error, int code, int key);

    QHash<int, ErrorSource> m_sources;
    static ErrorHandler *s_instance;
};

} // namespace ZelkoApp
