#include "LocalSimulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

constexpr int StartTimeoutMs = 5000;
constexpr const char* AddressProperty = "address";

// The port the simulator wrote once listening; 0 while it has not.
int ListeningPort(const QString& portFile)
{
    QFile file(portFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool number = false;
    const int port = file.readAll().trimmed().toInt(&number);
    return number ? port : 0;
}

// The application's own processes; the simulators among them carry their address.
QList<QProcess*> LocalSimulators()
{
    return QCoreApplication::instance()->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

std::string StartLocalSimulator(const std::string& program)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the simulator's port file");
    const QString portFile = folder.filePath("port");

    // Owned by the application object, so it is stopped (and waited for) when the program ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QString::fromStdString(program), {"--listen", "127.0.0.1:0", "--port-file", portFile});
    if (!process->waitForStarted()) {
        const std::string why = program + ": " + process->errorString().toStdString();
        delete process;
        throw std::runtime_error(why);
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    for (;;) {
        if (const int port = ListeningPort(portFile)) {
            const std::string address = "rfc2217://127.0.0.1:" + std::to_string(port);
            process->setProperty(AddressProperty, QString::fromStdString(address));
            return address;
        }
        if (process->state() != QProcess::Running || deadline.hasExpired()) {
            delete process;
            throw std::runtime_error(program + " did not start listening");
        }
        // The simulator writes its port file within milliseconds; the window waits that long.
        process->waitForFinished(10);
    }
}

void StopLocalSimulator(const std::string& address)
{
    for (QProcess* process : LocalSimulators())
        if (process->property(AddressProperty).toString().toStdString() == address)
            delete process;
}
