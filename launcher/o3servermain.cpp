#include "launcher/o3servermain.h"

#include "common/EventPump.h"
#include "common/Paths.h"
#include "common/Utility.h"
#include "common/WinReg.h"
#include "launcher/LauncherSettings.h"
#include "launcher/dlgfirstuse.h"
#include "platform/db/DbCluster.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <exception>

namespace {

constexpr int ClientWidth = 640;
constexpr int ClientHeight = 225;

// The window's picture: a night-blue band with the program's name, kept off
// pure black, which is the transparent colour.
QImage MakeLauncherPicture() {
    QImage img(ClientWidth, ClientHeight, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, ClientWidth, ClientHeight);
    g.setColorAt(0.0, QColor(10, 28, 60));
    g.setColorAt(1.0, QColor(60, 96, 140));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(230, 236, 245));
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 24, ClientWidth - 48, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orovale IV"));
    return img;
}

QLabel* WhiteLabel(const QString& text, bool bold, const QRect& geometry, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    l->setGeometry(geometry);
    return l;
}

void LogIgnored(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        qWarning("TFServerMain.%s: %s", where, e.what());
    } catch (...) {
        qWarning("TFServerMain.%s: unknown failure", where);
    }
}

} // namespace

bool SystemVersionSupported() { return true; }

TFServerMain::TFServerMain(const QStringList& args, const TLauncherTimings& timings, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FServerMain"));
    setFixedSize(ClientWidth, ClientHeight);
    m_picture = MakeLauncherPicture();
    LabelLoading = WhiteLabel(QStringLiteral("Loading Database "), false, QRect(24, 180, 592, 20), this);
    LabelLaunching =
        WhiteLabel(QStringLiteral("Launching Flash Filer database server"), true, QRect(24, 150, 592, 22), this);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());

    UseServer = o4launcher::UsesDatabaseServer();
    ServerUp = [] { return LocalServerUp(); };
    ServerStart = [this] { StartLocalCluster(); };
    ServerReconfigure = [this] { StartLocalCluster(); };
    DatabaseOpen = [this] {
        // The program's role and its database are made (or, for a cluster of
        // an earlier version, changed over) by the cluster's superuser; with
        // the schema that the first opening writes, once, under the cluster's
        // lock, while another launcher on the same cluster waits.
        QStringList putRight;
        {
            std::optional<o4db::TPgClusterLock> lock;
            if (ServerIsLocal()) {
                const o4db::TPgCluster cluster(ClusterFolder());
                lock.emplace(cluster, [this] {
                    o4::TEventPump::Pump();
                    return !m_terminated;
                });
                putRight = cluster.Provision(o4db::ServerSettings());
            }
            o4db::Session().Database().Open();
            o4db::Session().Close();
        }
        // Someone changed what the team relies on: the user reads what was
        // put right, and the launch goes on.
        if (!putRight.isEmpty()) o4ui::ShowMessage(putRight.join(QStringLiteral("\n\n")), this);
    };
    OnTerminate = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };

    auto makeTimer = [this](int interval, void (TFServerMain::*handler)()) {
        auto* t = new QTimer(this);
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerAlias = makeTimer(timings.AliasMs, &TFServerMain::TimerAliasTimer);
    TimerLaunch = makeTimer(timings.LaunchMs, &TFServerMain::TimerLaunchTimer);
    TimerCatchAll = makeTimer(timings.CatchAllMs, &TFServerMain::TimerCatchAllTimer);
    TimerCatchAll->start();

    FormCreate(args);
    Fdlgfirstuse = std::make_unique<TFdlgfirstuse>();
}

TFServerMain::~TFServerMain() = default;

void TFServerMain::FormCreate(const QStringList& args) {
    try {
        if (!SystemVersionSupported()) {
            o4ui::ShowMessage(QStringLiteral("This program requires Windows 2000/XP or later."), this);
            Terminate();
        }
        for (const QString& a : args)
            if (a.toLower() == QLatin1String("-n")) LaunchParams = QStringLiteral(" -n ");
        // Layered window: alpha 204 of 255, black pixels see-through.
        setWindowOpacity(204.0 / 255.0);
        setMask(QBitmap::fromImage(m_picture.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor)));
    } catch (...) {
        LogIgnored("FormCreate");
    }
}

void TFServerMain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_shown || m_terminated) return;
    m_shown = true;
    FormShow();
}

void TFServerMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

void TFServerMain::SetStatus(const QString& text) {
    LabelLoading->setText(text);
    LabelLoading->repaint();
}

bool TFServerMain::ServerRunning() const { return !UseServer || ServerUp(); }

QString TFServerMain::ClusterFolder() { return o4::ProgramDir() + QStringLiteral("db/pgdata/"); }

bool TFServerMain::ServerIsLocal() {
    const QString host = o4db::ServerSettings().Host;
    QString folder = ClusterFolder();
    folder.chop(1);
    return host.isEmpty() || QDir::cleanPath(host) == folder;
}

bool TFServerMain::LocalServerUp() {
    const o4db::TServerSettings s = o4db::ServerSettings();
    if (!ServerIsLocal()) return o4db::TPgCluster::Accepting(s.Host, s.Port, s.User);
    return o4db::TPgCluster(ClusterFolder()).AcceptingHere(s.Port);
}

void TFServerMain::FormShow() {
    try {
        {
            o4::TWinRegistry reg;
            const bool firstUse = reg.ReadBool(QStringLiteral("User"), QStringLiteral("FirstUse"), true);
            reg.WriteBool(QStringLiteral("User"), QStringLiteral("FirstUse"), false);
            if (firstUse) o4ui::ExecDialog(*Fdlgfirstuse);
        }
        // The catch-all may have ended the launcher while the notice was open:
        // start nothing after giving up.
        if (m_terminated) return;
        Counter = 0;
        if (UseServer && ServerIsLocal()) m_logFrom = o4db::TPgCluster(ClusterFolder()).LogSize();
        if (UseServer) {
            if (!ServerUp())
                StartServer();
            else
                ApplyServerSettings();
        }
        if (m_terminated) return;
        TimerAlias->start();
    } catch (const o4db::EDatabaseError& e) {
        FailServerCheck(e);
    } catch (...) {
        LogIgnored("FormShow");
    }
}

void TFServerMain::StartServer() {
    // Another machine's server is only waited for.
    if (!ServerIsLocal()) return;
    const QString db = o4::ProgramDir() + QStringLiteral("db");
    if (o4db::TPgCluster::ProgramsFolder().isEmpty()) {
        Fail(QStringLiteral("Cannot locate ") + QLatin1String(ServerProgramName));
        return;
    }
    if (!QFileInfo(db).isDir()) {
        Fail(QStringLiteral("Database directory ") + db + QStringLiteral(" does not exist"));
        return;
    }
    if (const auto failure = RunServerStep(ServerStart))
        Fail(QStringLiteral("Unable to launch ") + QLatin1String(ServerProgramName) + QStringLiteral(" database: ") +
             *failure);
}

void TFServerMain::ApplyServerSettings() {
    if (!ServerIsLocal()) return;
    // The server is up and serving: a failure here is shown, and the launch
    // goes on with the server as it is.
    if (const auto failure = RunServerStep(ServerReconfigure))
        o4ui::ShowMessage(QStringLiteral("The running ") + QLatin1String(ServerProgramName) +
                              QStringLiteral(" database server did not take the new settings: ") + *failure,
                          this);
}

std::optional<QString> TFServerMain::RunServerStep(const std::function<void()>& step) {
    try {
        step();
        o4::TEventPump::Pump();
        return std::nullopt;
    } catch (const o4db::EDatabaseError& e) {
        return e.Message();
    }
}

void TFServerMain::StartLocalCluster() {
    o4db::TPgCluster cluster(ClusterFolder());
    const o4db::TServerSettings settings = o4db::ServerSettings();
    // Another launcher making or starting the cluster is waited for: the
    // cluster it made is then taken as it is.
    const o4db::TPgClusterLock lock(cluster, [this] {
        o4::TEventPump::Pump();
        return !m_terminated;
    });
    if (!cluster.Exists()) {
        // The window shows its status before the long first step.
        SetStatus(QStringLiteral("Creating the database cluster"));
        o4::TEventPump::Pump();
        cluster.Create();
    }
    const o4db::TPgCluster::TChange change = cluster.Configure(settings);
    // The team's members cannot enter the cluster's folder: they take the
    // certificate from beside the programs.
    cluster.CopyCertificate(o4::ProgramDir() + QStringLiteral("server.crt"));
    // A server of this cluster that runs but takes no connections yet is
    // waited for, not started twice. One that runs takes changed settings
    // now: by a reload, or a restart for the addresses and the port, which
    // the programs connected to it answer by connecting anew.
    if (!cluster.Running()) {
        cluster.Start();
    } else if (change == o4db::TPgCluster::TChange::Restart) {
        SetStatus(QStringLiteral("Restarting the database server"));
        o4::TEventPump::Pump();
        if (!cluster.Stop())
            throw o4db::EDatabaseError(QStringLiteral("The database server did not stop to take the new settings"));
        cluster.Start();
    } else if (change == o4db::TPgCluster::TChange::Reload) {
        cluster.Reload();
    }
}

void TFServerMain::TimerAliasTimer() {
    try {
        TimerAlias->stop();
        if (ServerRunning()) {
            if (CheckAlias())
                TimerLaunch->start();
            else
                Fail(QStringLiteral("Database alias not found and cannot be created.  Please configure manually"));
        } else if (const QString refused = RefusedCertificate(); !refused.isEmpty()) {
            // Waiting would not change the certificate.
            Fail(refused);
        } else if (Counter <= 10 && !LocalServerFailed()) {
            TimerAlias->start();
            ++Counter;
        } else {
            FailServerDown(QStringLiteral("Unable to launch ") + QLatin1String(ServerProgramName) +
                           QStringLiteral(" database"));
        }
    } catch (const o4db::EDatabaseError& e) {
        FailServerCheck(e);
    } catch (...) {
        LogIgnored("TimerAliasTimer");
    }
}

bool TFServerMain::CheckAlias() {
    bool result = true;
    try {
        SetStatus(QStringLiteral("Checking aliases"));
        const QString& alias = o4db::DefaultAlias;
        bool exists = o4db::AliasNames().contains(alias, Qt::CaseSensitive);
        const QString folder = o4::ProgramDir() + o4db::DefaultAliasFolder;
        // Stored folders are compared as resolved, relative ones from the program folder.
        if (exists && !o4::SamePath(o4db::AliasFolder(alias), folder)) {
            // An alias that cannot be removed still points elsewhere.
            if (!o4db::DeleteAlias(alias)) return false;
            exists = false;
        }
        if (!exists) {
            if (QFileInfo(folder).isDir()) {
                // A store that cannot be written leaves the alias missing.
                if (!o4db::AddAlias(alias, o4db::DefaultAliasFolder)) result = false;
            } else {
                StopTimers();
                o4ui::ShowMessage(QStringLiteral("Database directory ") + folder + QStringLiteral(" does not exist"),
                                  this);
                OpenHelpPage();
                result = false;
            }
        }
    } catch (...) {
        LogIgnored("CheckAlias");
    }
    return result;
}

void TFServerMain::TimerLaunchTimer() {
    try {
        if (ServerRunning()) {
            TimerLaunch->stop();
            if (OpenDatabase()) LaunchMainProgram();
        } else {
            FailServerDown(QStringLiteral("Unable to launch ") + QLatin1String(ServerProgramName) +
                           QStringLiteral(" database"));
        }
    } catch (const o4db::EDatabaseError& e) {
        FailServerCheck(e);
    }
}

bool TFServerMain::OpenDatabase() {
    if (!UseServer) return true;
    SetStatus(QStringLiteral("Opening the project database"));
    try {
        DatabaseOpen();
        return true;
    } catch (const o4db::EDatabaseError& e) {
        o4db::Session().Close();
        // A server that starts on a full disk may still fail each login with
        // a write that names no cause; its log told why before.
        QString message = e.Message();
        if (ServerIsLocal()) {
            const QString full = o4db::TPgCluster(ClusterFolder()).DiskFull(message);
            if (!full.isEmpty()) message += QStringLiteral("; ") + full;
        }
        Fail(QStringLiteral("Unable to open the project database: ") + message);
        return false;
    }
}

void TFServerMain::LaunchMainProgram() {
    SetStatus(QStringLiteral("Launching..."));
    StopTimers();
    const QString file = o4::ProgramDir() + QLatin1String(MainProgramName);
    if (!QFileInfo(file).isFile()) {
        o4ui::ShowMessage(QStringLiteral("Cannot locate orovale4"), this);
    } else if (!o4ui::StartProgram(file, LaunchParams.split(QLatin1Char(' '), Qt::SkipEmptyParts),
                                   o4::ProgramDir())) {
        // Without this the splash would vanish and nothing would follow.
        o4ui::ShowMessage(QStringLiteral("Cannot start ") + file, this);
    }
    Terminate();
}

void TFServerMain::TimerCatchAllTimer() {
    // One notice only, however long its box stays open.
    TimerCatchAll->stop();
    const QString message = QStringLiteral("Unable to launch database or system");
    try {
        if (UseServer && ServerIsLocal() && !o4db::TPgCluster(ClusterFolder()).Running()) FailServerDown(message);
        else Fail(message);
    } catch (const o4db::EDatabaseError& e) {
        FailServerCheck(e);
    }
}

QString TFServerMain::ServerFailureNote() const {
    if (!UseServer || !ServerIsLocal()) return QString();
    const o4db::TPgCluster cluster(ClusterFolder());
    if (!QFileInfo::exists(cluster.LogFile())) return QString();
    const QString reason = cluster.LastFailure(m_logFrom);
    const QString where = QStringLiteral("the server's log is ") + cluster.LogFile();
    return reason.isEmpty() ? QStringLiteral("; ") + where : QStringLiteral(": ") + reason + QStringLiteral("; ") + where;
}

bool TFServerMain::LocalServerFailed() const {
    if (!UseServer || !ServerIsLocal()) return false;
    const o4db::TPgCluster cluster(ClusterFolder());
    // A server still starting has written no failure yet.
    return !cluster.Running() && !cluster.LastFailure(m_logFrom).isEmpty();
}

QString TFServerMain::RefusedCertificate() const {
    if (!UseServer || ServerIsLocal()) return QString();
    const o4db::TServerSettings s = o4db::ServerSettings();
    const QString reason = o4db::TPgCluster::CertificateRefusal(s.Host, s.Port, s.User);
    if (reason.isEmpty()) return QString();
    return QStringLiteral("The database server at %1, port %2, answers, but its certificate was refused: %3. "
                          "Database/SslRootCert (or ~/.postgresql/root.crt) must be a copy of the file server.crt "
                          "beside that server's programs, and Database/Host the server machine's name, which the "
                          "certificate holds.")
        .arg(s.Host)
        .arg(s.Port)
        .arg(reason);
}

void TFServerMain::FailServerDown(const QString& message) { Fail(message + ServerFailureNote()); }

void TFServerMain::FailServerCheck(const o4db::EDatabaseError& e) {
    Fail(QStringLiteral("Unable to launch ") + QLatin1String(ServerProgramName) + QStringLiteral(" database: ") +
         e.Message());
}

void TFServerMain::StopTimers() {
    TimerAlias->stop();
    TimerLaunch->stop();
    TimerCatchAll->stop();
}

void TFServerMain::Fail(const QString& message) {
    // The chain ends here: the catch-all must not tell of a stall while the
    // user reads why.
    StopTimers();
    o4ui::ShowMessage(message, this);
    OpenHelpPage();
    Terminate();
}

void TFServerMain::OpenHelpPage() { o4ui::OpenWebPage(o4launcher::HelpPageUrl(), this); }

void TFServerMain::Terminate() {
    if (m_terminated) return;
    m_terminated = true;
    StopTimers();
    if (Fdlgfirstuse && Fdlgfirstuse->isVisible()) Fdlgfirstuse->reject();
    if (OnTerminate) OnTerminate();
}
