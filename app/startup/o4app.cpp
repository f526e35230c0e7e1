#include "app/startup/o4app.h"

#include "platform/ui/SingleInstance.h"

#include "app/crashreport/FatalSignals.h"
#include "app/crashreport/dlgerroremail.h"
#include "app/editors/o3atmospheremain.h"
#include "app/editors/o3cloudsmain.h"
#include "app/editors/o3fractalmain.h"
#include "app/editors/o3layersmain.h"
#include "app/editors/o3vegetationmain.h"
#include "app/editors/o3watermain.h"
#include "app/editors/terrainlayerdlg.h"
#include "app/mainwindow/dlgO4MediaFile.h"
#include "app/mainwindow/dlgProximity.h"
#include "app/mainwindow/dlgo4PhotoFile.h"
#include "app/mainwindow/dlgo4PolyInfo.h"
#include "app/mainwindow/dlgo4modelplacement.h"
#include "app/mainwindow/dlgo4paths.h"
#include "app/mainwindow/o4main.h"
#include "app/mainwindow/o4mainphoto.h"
#include "app/startup/StartupForms.h"
#include "app/startup/o4splash.h"
#include "app/store/dlgo4importproj.h"
#include "app/store/o3projectmain.h"
#include "heightfield/editor/o3landformmain.h"
#include "view3d/render/dialog/dlgo4render.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

TO4Startup::TO4Startup() = default;

TO4Startup::~TO4Startup() {
    Forms.clear();
    m_main.reset();
}

bool TO4Startup::CreateForms(const QStringList& args) {
    // Libraries' uncategorised debug lines (the multimedia back end lists its
    // codecs as the media viewer is made) are neither messages for the user
    // nor failures. QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    auto splash = std::make_unique<TFO4Splash>();
    splash->ShowNow();
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName("OrovaleII");

    m_main = std::make_unique<TFO4Main>(args);
    Main = m_main.get();
    CreationOrder << "TFO4Main";
    if (Main->DatabaseFailed) return false; // no further window against a half-built main window

    auto add = [this](QWidget* w, const char* name) {
        Forms.emplace_back(w);
        CreationOrder << name;
    };
#define O4_CREATE(T) add(new T(), #T)
    O4_CREATE(TFO4ShowPhoto);
    O4_CREATE(TFO4ShowMedia);
    O4_CREATE(TFO4ModelPlacement);
    O4_CREATE(TFO4PolygonInfo);
    O4_CREATE(TFProximity);
    SplashStatus("Loading photorealistic renderer");
    {
        auto* render = new o4::TFO4Render(Main->NoShaders);
        ConnectRenderDialog(*Main, *render);
        add(render, "TFO4Render");
    }
    O4_CREATE(TFo3LandformMain);
    O4_CREATE(TFo3Layers);
    O4_CREATE(TFo3Project);
    O4_CREATE(TFGeorefencing);
    O4_CREATE(TSetHeightDlg);
    O4_CREATE(TImportForm);
    O4_CREATE(TFloodDlg);
    O4_CREATE(TPGMImportForm);
    O4_CREATE(TF3oVegetation);
    O4_CREATE(TFo3Atmosphere);
    O4_CREATE(TFo3Clouds);
    O4_CREATE(TFo3fractal);
    O4_CREATE(TFo3water);
    O4_CREATE(TFHelpGuide);
    O4_CREATE(TTerrainTypeDlg);
    O4_CREATE(TModelPlacementDlg);
    O4_CREATE(TMapParametersDialog);
    O4_CREATE(TFPreviewModel);
    O4_CREATE(TInterpolateDlg);
    O4_CREATE(TFPathDlg);
    O4_CREATE(TExceptionDialogMail);
    O4_CREATE(Tdlgo4ImportProject);
    O4_CREATE(TFdlgerrormainopen);
#undef O4_CREATE
    return true;
}

int TO4Startup::Run(const QStringList& args) {
    QApplication::setApplicationName("OrovaleII");
    if (!CreateForms(args)) return 1;
    // A second copy brings the first one's window to the front and ends.
    m_instance = std::make_unique<o4ui::TSingleInstance>();
    if (!m_instance->Claim()) return 0;
    m_instance->SetWindow(Main);
    Main->show();
    // A crash by signal of the last run left its report: offered once the window is up.
    QTimer::singleShot(0, Main, [] { TExceptionDialogMail::OfferPendingReport(o4::PendingCrashReportPath()); });
    return QApplication::exec();
}
