/*
 * Checks how certificate authorities are added to the process-wide TLS trust, and that a client
 * accepts or refuses a server accordingly. The openssl tool makes a throwaway authority and a
 * server certificate signed by it, and a loopback peer serves that certificate. A client is first
 * refused, then the authority is added, and a second client gets its answer. Because the added
 * roots go into Qt's default configuration, they outlast the test that added them, and the order
 * of the steps within a test matters.
 */
#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/network/trust_roots.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Gives true only when the tool started, ended within 30 seconds, did not crash and returned 0. A
// machine without openssl therefore gives false and not a hang. The arguments name files without a
// path, which are found through the working folder.
bool openssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A file that cannot be opened gives the same empty result as an empty file, and the caller treats
// both as a failure.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A test CA and a server certificate for 127.0.0.1 signed by it.
struct TestPki {
    // The folder and the private keys in it are removed with this object. The three texts below
    // are copies in memory and do not need the folder once they are read.
    QTemporaryDir dir;
    QByteArray caPem, serverPem, serverKey;

    // The steps depend on each other through files in the folder: the extensions, then the
    // authority, then the server's key and request, then the signature that uses all of them. The
    // first one that fails ends the work with false.
    bool generate() {
        const QString d = dir.path();
        QFile ext(d + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // Closing writes out what is still buffered, so that openssl, a separate process, finds
        // the whole file.
        ext.close();
        // Both keys are elliptic curve keys, which the peer relies on when it loads its own as
        // such. They are written without a passphrase, since nobody could enter one.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        if (!openssl(d, QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Till Test CA",
                                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                        "keyUsage=critical,keyCertSign,cRLSign"}))
            return false;
        if (!openssl(d, QStringList{"req"} + ec +
                            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}))
            return false;
        // The extensions are given again at signing because they come from the file and are not
        // part of the request made above.
        if (!openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}))
            return false;
        caPem = readFile(d + QStringLiteral("/ca.pem"));
        serverPem = readFile(d + QStringLiteral("/server.pem"));
        serverKey = readFile(d + QStringLiteral("/server.key"));
        return !caPem.isEmpty() && !serverPem.isEmpty() && !serverKey.isEmpty();
    }
};

// A loopback HTTPS peer answering every request with {"ok": true}; records the last request head.
class TlsPeer : public QTcpServer {
public:
    TlsPeer(const QByteArray& certificate, const QByteArray& key)
        : _certificate(certificate), _key(key, QSsl::Ec) {
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The test
        // reads the chosen port afterwards, and checks there that listening worked.
        listen(QHostAddress::LocalHost, 0);
    }
    QByteArray lastHead;

protected:
    // Taking the raw descriptor here replaces the plain socket Qt would make, so that encryption
    // can be started on it from the server's side.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(_certificate);
        socket->setPrivateKey(_key);
        // Each connection has its own buffer, kept alive by the handler below, because a request
        // head may arrive in several pieces. Nothing is answered until the blank line that ends
        // the head is there.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n")) return;
            lastHead = buffer->left(buffer->indexOf("\r\n\r\n"));
            const QByteArray body = R"({"ok":true})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // The closing waits until the answer has been written, so the client gets the whole
            // body.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A client that refuses the certificate breaks off the handshake, and the socket is then
        // dropped at once.
        connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->abort(); });
        // This comes last: the certificate and key must be set before the handshake, and the
        // handlers are in place before anything can happen.
        socket->startServerEncryption();
    }

private:
    QSslCertificate _certificate;
    QSslKey _key;
};

// The error of a request, or nothing when it succeeded (its answer then goes to `answer`).
QCoro::Task<std::optional<ApiError>> failure(QCoro::Task<ApiResponse> task, ApiResponse* answer = nullptr) {
    // Only an ApiError becomes a value; another exception passes through to the test. On failure
    // the caller's answer is left untouched.
    try {
        ApiResponse response = co_await std::move(task);
        if (answer) *answer = response;
    } catch (const ApiError& e) {
        co_return e;
    }
    co_return std::nullopt;
}

TEST(TrustRoots, TheCarriedRootsAreAddedBesideTheSystemOnes) {
    const QList<TrustRoot> roots = builtInRoots();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].name, QStringLiteral("ISRG Root X1"));
    EXPECT_EQ(roots[1].name, QStringLiteral("ISRG Root X2"));
    // Parsing the text shows that it holds exactly one certificate and that its own subject agrees
    // with the name listed beside it.
    const QList<QSslCertificate> first = QSslCertificate::fromData(roots[0].pem);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("ISRG Root X1")});

    EXPECT_EQ(trustBuiltInRoots(), 2);
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    EXPECT_TRUE(trusted.contains(first[0]));
    // The system's own roots are still trusted.
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates().mid(0, 5))
        EXPECT_TRUE(trusted.contains(system));
}

TEST(TrustRoots, HttpsWorksOnceTheTestCaIsAddedThroughTheSameRootPath) {
    TestPki pki;
    ASSERT_TRUE(pki.generate()) << "openssl could not make the test certificates";
    TlsPeer peer(pki.serverPem, pki.serverKey);
    ASSERT_TRUE(peer.isListening());

    // The base carries a path of its own, so the request for /tickets has to arrive as
    // /pos-api/tickets, which the last check reads from the head the peer recorded.
    QUrl base;
    base.setScheme(QStringLiteral("https"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(peer.serverPort());
    base.setPath(QStringLiteral("/pos-api"));
    ApiClient client(ApiSettings{base, 5000, 5000});

    // Not trusted yet: a certificate error, reported as no usable answer.
    const std::optional<ApiError> refused = QCoro::waitFor(failure(client.get(QStringLiteral("/tickets"))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), ApiError::Kind::badCertificate);
    EXPECT_THROW(std::rethrow_exception(transportFailure(*refused)), NetworkException);

    // A root that does not parse is skipped and not counted.
    EXPECT_EQ(addRoots({{QStringLiteral("broken"), QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")},
                            {QStringLiteral("Till Test CA"), pki.caPem}}),
              1);

    // Roots are added at start, before any client exists: a client keeps the trust of its
    // first connections, so the trusting request goes through a new one.
    ApiClient fresh(ApiSettings{base, 5000, 5000});
    // This has to live until the request is done, as the helper writes to it through a pointer.
    // Waiting for the task right below ensures that.
    ApiResponse answer;
    const std::optional<ApiError> error = QCoro::waitFor(failure(fresh.get(QStringLiteral("/tickets")), &answer));
    ASSERT_FALSE(error) << error->toString().toStdString();
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.json()[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(peer.lastHead.startsWith("GET /pos-api/tickets HTTP/1.1"));
}

}  // namespace
