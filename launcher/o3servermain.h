#pragma once
// The start-up command's only window: a splash with a status line. It shows
// the first-use notice, starts the database server when the server engine is
// configured (creating its cluster in the folder "db" on first use), makes
// sure the alias Orovale2 points at the folder "db" beside the programs,
// opens the project database (creating it on first use), starts the main
// program and ends.
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>

class QLabel;
class QTimer;
class TFdlgfirstuse;
namespace o4db {
class EDatabaseError;
}

// Timer intervals in milliseconds (tests shorten them).
struct TLauncherTimings {
    int AliasMs = 4000;
    int LaunchMs = 4000;
    int CatchAllMs = 60000;
};

// The database server's process, and the main program beside the launcher.
inline constexpr const char* ServerProgramName = "postgres";
inline constexpr const char* MainProgramName = "orovale4";

// There is no older system to refuse here: always true.
bool SystemVersionSupported();

class TFServerMain : public QWidget {
    Q_OBJECT
public:
    explicit TFServerMain(const QStringList& args, const TLauncherTimings& timings = {}, QWidget* parent = nullptr);
    ~TFServerMain() override;

    QLabel* LabelLoading;
    QLabel* LabelLaunching;
    QTimer* TimerAlias;
    QTimer* TimerLaunch;
    QTimer* TimerCatchAll;
    std::unique_ptr<TFdlgfirstuse> Fdlgfirstuse;

    QString LaunchParams;  // " -n " under -n, else empty
    int32_t Counter = 0;   // server checks so far
    bool UseServer;        // a client/server engine is configured

    // The server's process runs and accepts connections; tests replace it.
    std::function<bool()> ServerUp;
    // Creates the cluster on first use and starts its server (raises
    // o4db::EDatabaseError); tests replace it.
    std::function<void()> ServerStart;
    // Applies changed settings to the running server of the local cluster:
    // reloads or restarts it (raises o4db::EDatabaseError); tests replace it.
    std::function<void()> ServerReconfigure;
    // Opens the project database once, which creates it with the template
    // project on first use (raises o4db::EDatabaseError); tests replace it.
    std::function<void()> DatabaseOpen;
    // Asks the application to end; by default a quit posted to the event loop.
    std::function<void()> OnTerminate;

    bool Terminated() const { return m_terminated; }
    // The server is up: always for the embedded engine.
    bool ServerRunning() const;
    // The cluster the launcher keeps: "db/pgdata" beside the programs.
    static QString ClusterFolder();
    // True when the server engine's server is that cluster's, not another machine's.
    static bool ServerIsLocal();
    // The server's process of that cluster runs and takes connections.
    static bool LocalServerUp();
    // The cluster in "db/pgdata": created when missing, configured from the
    // settings and its server started when it does not run.
    void StartLocalCluster();
    // Opens the project database once, creating it on first use.
    bool OpenDatabase();
    // Makes sure Orovale2 points at the folder "db" beside the programs.
    bool CheckAlias();
    void StartServer();
    // The running local server takes the settings as they are now; a failure
    // is shown and does not end the launcher.
    void ApplyServerSettings();
    // Why the local server is not up, for the end of a failure message: its
    // log's last failure since the launcher started and where the log is;
    // empty without a local cluster's log.
    QString ServerFailureNote() const;
    // The local server this launcher waits for has stopped, and its log says why.
    bool LocalServerFailed() const;
    // Another machine's server answers but the program's TLS refuses its
    // certificate: what to say, with libpq's reason; else empty.
    QString RefusedCertificate() const;
    void LaunchMainProgram();
    void OpenHelpPage();
    // Stops every timer, closes the first-use notice and asks the application to end.
    void Terminate();

public slots:
    void FormShow();
    void TimerAliasTimer();
    void TimerLaunchTimer();
    void TimerCatchAllTimer();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void FormCreate(const QStringList& args);
    void SetStatus(const QString& text);
    // Runs a step on the server; returns its failure's reason, nothing when it went well.
    std::optional<QString> RunServerStep(const std::function<void()>& step);
    // Before a box that ends the chain.
    void StopTimers();
    void Fail(const QString& message);
    // Fail, naming why the local server is not up.
    void FailServerDown(const QString& message);
    // Fail, naming what a look at the server found wrong, such as a file of
    // its cluster that is not read because it is no plain file.
    void FailServerCheck(const o4db::EDatabaseError& e);

    QImage m_picture;
    qint64 m_logFrom = 0; // the server's log as far as it went before this launcher
    bool m_terminated = false;
    bool m_shown = false;
};
