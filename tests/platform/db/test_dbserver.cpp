// The server engine's connections as someone on the network meets them: TLS
// and a channel-bound login over TCP, nothing for a server that declines TLS,
// and the reason when libpq passed over the password file.
#include "common/Paths.h"
#include "platform/db/DbCluster.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace o4db;

namespace {

void SetSettings(const QVariantMap& values)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "Tessaradyn", "OrovaleII");
    for (auto it = values.begin(); it != values.end(); ++it) s.setValue(it.key(), it.value());
    s.sync();
}

// An environment variable set for one test.
class TEnv {
public:
    TEnv(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~TEnv()
    {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }
private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// A listener on 127.0.0.1 posing as a server: it declines TLS (and GSS
// encryption) and asks for a password of the kind given (3 clear text, 5
// MD5); it records whether a password message ever came.
class TFakeServer {
public:
    // On a free TCP port, or on the socket Path (Port() is then 1).
    explicit TFakeServer(int authKind, const QString& path = {}) : m_auth(authKind)
    {
        if (path.isEmpty()) {
            m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
                ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                return;
            m_port = ntohs(a.sin_port);
        } else {
            m_listen = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(path);
            if (size_t(p.size()) >= sizeof a.sun_path) return;
            std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
            if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0) return;
            m_port = 1;
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~TFakeServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    bool PasswordReceived() const { return m_password; }
    int Connections() const { return m_connections; }

private:
    static bool Wait(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 3000) == 1;
    }
    static bool ReadAll(int fd, char* data, size_t n)
    {
        for (size_t got = 0; got < n;) {
            if (!Wait(fd)) return false;
            const ssize_t r = ::recv(fd, data + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    static quint32 Int(const char* p) { return quint32(quint8(p[0])) << 24 | quint8(p[1]) << 16 | quint8(p[2]) << 8 | quint8(p[3]); }

    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            ++m_connections;
            Talk(fd);
            ::close(fd);
        }
    }
    void Talk(int fd)
    {
        for (;;) { // encryption requests, then the start-up message
            char head[8];
            if (!ReadAll(fd, head, 8)) return;
            const quint32 length = Int(head), code = Int(head + 4);
            if (length == 8 && (code == 80877103 || code == 80877104)) {
                if (::send(fd, "N", 1, MSG_NOSIGNAL) != 1) return;
                continue;
            }
            std::vector<char> rest(length > 8 ? length - 8 : 0);
            if (!ReadAll(fd, rest.data(), rest.size())) return;
            break;
        }
        const char ask[] = {'R', 0, 0, 0, char(m_auth == 5 ? 12 : 8), 0, 0, 0, char(m_auth), 1, 2, 3, 4};
        if (::send(fd, ask, m_auth == 5 ? 13 : 9, MSG_NOSIGNAL) <= 0) return;
        char type = 0;
        if (ReadAll(fd, &type, 1) && type == 'p') m_password = true;
    }

    int m_auth;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_password{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace

// The options libpq gets for each kind of host and root certificate.
TEST(DbServerConnection, TcpIsAlwaysTlsWithABoundLogin)
{
    const QString rootCert = o4test::WriteFile("root.crt", "not checked here");
    const QString noCert = o4::ProgramDir() + "none.crt";
    const struct {
        const char* host;
        QString setting;
        QString libpqFile;
        QStringList want;
    } cases[] = {
        {"/srv/orovale/db/pgdata", {}, rootCert, {}},
        {"127.0.0.1", {}, noCert, {"sslmode=require", "channel_binding=require"}},
        {"db.example.org", rootCert, noCert,
         {"sslmode=verify-full", "sslrootcert='" + rootCert + "'", "channel_binding=require"}},
        {"db.example.org", {}, rootCert, {"sslmode=verify-full", "channel_binding=require"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const TEnv env("PGSSLROOTCERT", c.libpqFile);
        TServerSettings s;
        s.SslRootCert = c.setting;
        const QStringList options = ConnectOptions(s, c.host).split(';');
        for (const QString& w : c.want) EXPECT_TRUE(options.contains(w)) << options.join(';').toStdString();
        if (c.want.isEmpty()) EXPECT_FALSE(options.join(';').contains("ssl")) << "the socket is unchanged";
    }
    TServerSettings s;
    s.SslRootCert = "/a;b.crt";
    EXPECT_THROW(ConnectOptions(s, "db.example.org"), EDatabaseError);
}

// A server that declines TLS and asks for the password in clear text or as
// MD5 gets no password from the program nor from the launcher's check, and
// the program says why it did not connect.
TEST(DbServerConnection, ServerDecliningTlsGetsNoPassword)
{
    const QString passFile = o4test::WriteFile("pgpass", "*:*:*:*:team secret\n");
    QFile::setPermissions(passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const TEnv pass("PGPASSFILE", passFile);
    const TEnv cert("PGSSLROOTCERT", o4::ProgramDir() + "none.crt");
    for (const int auth : {3, 5}) {
        SCOPED_TRACE(auth);
        TFakeServer fake(auth);
        ASSERT_NE(fake.Port(), 0);
        Session().Close();
        SetSettings({{"Database/Engine", "server"}, {"Database/Host", "127.0.0.1"}, {"Database/Port", fake.Port()}});
        try {
            Session().Database().Open();
            ADD_FAILURE() << "connected to the fake server";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("SSL")) << e.Message().toStdString();
        }
        EXPECT_FALSE(TPgCluster::Accepting("127.0.0.1", fake.Port(), "orovale"));
        EXPECT_GT(fake.Connections(), 0);
        EXPECT_FALSE(fake.PasswordReceived());
    }
}

// A password file others can read is passed over by libpq, which says why
// only on the terminal; the refusal of the login names it.
TEST(DbServerConnection, IgnoredPasswordFileIsNamedWithTheReason)
{
    const QString passFile = o4test::WriteFile("pgpass", "*:*:*:*:team secret\n");
    const TEnv pass("PGPASSFILE", passFile);
    const QString folder = o4::ProgramDir() + "sock";
    ASSERT_TRUE(QDir().mkpath(folder));
    TFakeServer fake(3, folder + "/.s.PGSQL.5999");
    ASSERT_NE(fake.Port(), 0);
    SetSettings({{"Database/Engine", "server"}, {"Database/Host", folder}, {"Database/Port", 5999}});
    const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const auto& [mode, named] : {std::pair{own | QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
                                      std::pair{own, false}}) {
        SCOPED_TRACE(named);
        QFile::setPermissions(passFile, mode);
        Session().Close();
        try {
            Session().Database().Open();
            ADD_FAILURE() << "connected to the fake server";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message().contains("\"" + passFile + "\" has group or world access"), named)
                << e.Message().toStdString();
        }
        EXPECT_EQ(fake.PasswordReceived(), !named) << "the socket's server asked; libpq read the file";
    }
}
