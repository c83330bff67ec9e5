#include <QtTest>
class TstConfiguration : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TstConfiguration)
#include "tst_configuration.moc"
