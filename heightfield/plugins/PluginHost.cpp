// Loading and running of the plugin libraries.
#include "heightfield/plugins/PluginHost.h"

#include "common/Paths.h"
#include "common/dglerror.h"
#include "heightfield/formats/HeightFiles.h"
#include "heightfield/map/HeightGrid.h"
#include "heightfield/map/NewObjects.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMenu>

#include <exception>

namespace o4 {

bool IPluginTarget::PluginCreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY) {
    return CreateNewGrid(PluginGrid(), columns, rows, spacingX, spacingY);
}

void IPluginTarget::PluginHeightsChanged() { PluginGrid().ClearUndoList(); }

// Any exception from the query is swallowed, so a failing database reads as a project with no
// layers.
int32_t IPluginTarget::PluginLayerCount() {
    try {
        // Layers a plugin can reach by id: one per id, none below 0.
        o4db::TffQuery q("select count(distinct intLayerID) from tblTerrainLayer where TID = :varTID and "
                         "intLayerType in (0, 3, 4, 6) and intLayerID >= 0");
        q.ParamByName("varTID").SetAsInteger(PluginProjectID());
        q.Open();
        // An empty result set also gives 0.
        return q.Eof() ? 0 : q.Fields(0).AsInteger();
    } catch (...) {
        return 0;
    }
}

TPluginHost::TPluginHost(IPluginTarget& target, QWidget* owner) : m_target(target), m_owner(owner) {}

// The libraries stay mapped: QLibrary's destructor does not unload.
TPluginHost::~TPluginHost() = default;

namespace {

QString PluginFolder() { return JoinFolderFile(ProgramDir(), QStringLiteral("plugin")); }

void InfoBox(const QString& text, QWidget* owner) {
    o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtInformation, o4ui::mbOK, owner);
}

QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

} // namespace

void TPluginHost::LoadPlugins() {
    const QDir dir(PluginFolder());
    // Hidden and system files are listed too, and name order fixes the order of the menu entries.
    const QStringList files =
        dir.entryList({QStringLiteral("*.qpl")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& f : files) LoadPlugin(f);
}

// The bare name is used only in messages; a relative name is looked up in the plugin folder and an
// absolute one is used as given, so "terrain.qpl" becomes the program folder's plugin/terrain.qpl.
void TPluginHost::LoadPlugin(const QString& fileName) {
    const QString bare = QFileInfo(fileName).fileName();
    const QString path = QFileInfo(fileName).isAbsolute() ? fileName : QDir(PluginFolder()).filePath(fileName);
    try {
        auto lib = std::make_unique<QLibrary>(path);
        if (!lib->load()) {
            InfoBox(QStringLiteral("Error ") + lib->errorString() + QStringLiteral(" occurred loading the plugin ") +
                        Quoted(bare) + QStringLiteral(". You may need to download additional files from our site."),
                    m_owner);
            return;
        }
        QLibrary* module = lib.get();
        // A library that loads stays in m_modules even when a check below rejects it, and
        // moduleIndex is its position there, which the entry stores.
        m_modules.push_back(std::move(lib));
        const int moduleIndex = int(m_modules.size()) - 1;
        const QString invalid = QStringLiteral("File ") + Quoted(bare) + QStringLiteral(" is not a valid plugin.");

        auto describe = reinterpret_cast<TDescribePluginProc>(module->resolve("DescribePlugin"));
        if (!describe) {
            InfoBox(invalid, m_owner);
            return;
        }
        // The buffer is zeroed and one byte longer than PluginNameSize, so the plugin may write
        // the full size.
        char name[PluginNameSize + 1] = {};
        int32_t version = 0;
        describe(name, &version);
        name[PluginNameSize - 1] = '\0'; // a plugin that fills the buffer still gives 79 characters
        const QString caption = QString::fromUtf8(name);
        // Version 1 gets its own message; any other version that differs from
        // PluginInterfaceVersion gets E0127 instead.
        if (version == 1) {
            o4ui::ShowMessage(caption + QStringLiteral(": ") +
                                  QStringLiteral("E0132 Version 1 Plugins are not supported - please download a new "
                                                 "version from our site "),
                              m_owner);
            return;
        }
        if (version != PluginInterfaceVersion) {
            o4ui::ShowMessage(
                QStringLiteral("E0127 Plugin SDK version not supported by this version of OrovaleII ") + caption,
                m_owner);
            return;
        }
        // Only a library that can take the callback table and run gets an entry.
        auto init = reinterpret_cast<TInitPluginProc>(module->resolve("InitPlugin"));
        // RunPlugin is only checked for here; RunPlugin() resolves it again on each click.
        if (!init || !module->resolve("RunPlugin")) {
            InfoBox(invalid, m_owner);
            return;
        }
        // The entry is added before init runs, so a plugin whose InitPlugin throws still keeps its
        // menu entry.
        m_entries.push_back({caption, moduleIndex});
        const TPluginCallbacks table = Callbacks();
        init(&table);
    } catch (const std::exception& e) {
        // Errors while loading are reported as E1130 and loading moves on to the next file.
        ReportError("E1130", "TFo3LandformMain.LoadPlugin", QString::fromUtf8(e.what()));
    } catch (...) {
        // A non-standard exception has no text, so the file name is reported instead.
        ReportError("E1130", "TFo3LandformMain.LoadPlugin", bare);
    }
}

bool TPluginHost::WriteNewObject(const std::function<void()>& write) {
    // The shared m_idsRefused flag lets the refusal of used-up ids be shown only once per plugin
    // run.
    return o4::WriteNewObject(write, m_owner, &m_idsRefused);
}

void TPluginHost::FillMenu(QMenu& menu) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        QAction* action = menu.addAction(m_entries[i].Caption);
        // The lambda keeps the entry index by value, so entries must stay in the same order while
        // the menu exists.
        QObject::connect(action, &QAction::triggered, action, [this, i] { RunPlugin(int(i)); });
    }
}

void TPluginHost::RunPlugin(int index) {
    try {
        // An index out of range is ignored without a message.
        if (index < 0 || size_t(index) >= m_entries.size()) return;
        QLibrary& module = *m_modules.at(size_t(m_entries[size_t(index)].Module));
        // This is called before the plugin runs, so the map re-reads its vectors even when the run
        // fails or throws.
        m_target.PluginVectorsChanged();
        // This resets the once-per-run refusal message that WriteNewObject checks.
        m_idsRefused = false;
        auto run = reinterpret_cast<TRunPluginProc>(module.resolve("RunPlugin"));
        if (!run) {
            InfoBox(QStringLiteral("Error running plugin"), m_owner);
            return;
        }
        run();
    } catch (const std::exception& e) {
        ReportError("E1132", "TFo3LandformMain.RunPlugin", QString::fromUtf8(e.what()));
    } catch (...) {
        // A non-standard exception is reported as E1132 with no detail text.
        ReportError("E1132", "TFo3LandformMain.RunPlugin", QString());
    }
}

} // namespace o4
