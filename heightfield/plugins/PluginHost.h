#pragma once
// The plugin host of the height-field editor: loads the plugin libraries of
// the program folder, keeps them loaded until the program ends, lists their
// menu entries, runs them and serves their 32 callbacks on the editor's grid
// and the rows of the project being edited.
#include "heightfield/plugins/O2SDK.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLibrary;
class QMenu;
class QWidget;

namespace o4 {

class THeightGrid;

// What the callbacks work on: the editor window implements it; tests use a
// small stand-in.
class IPluginTarget {
public:
    virtual ~IPluginTarget() = default;
    virtual THeightGrid& PluginGrid() = 0;
    virtual double& PluginVerticalScale() = 0;
    virtual int32_t PluginProjectID() const = 0;
    // The map's current layer (-1 none): the layer of objects added without one.
    virtual int32_t PluginCurrentLayerID() const = 0;
    // The map re-reads its vector objects before the next draw.
    virtual void PluginVectorsChanged() = 0;
    // A plugin wrote heights: the undo records no longer fit the grid.
    virtual void PluginHeightsChanged(); // the default empties the grid's undo list
    // The editor's CreateNewGrid; the default makes the grid only.
    virtual bool PluginCreateNewGrid(int32_t columns, int32_t rows, double spacingX, double spacingY);
    // Layers of the editor's layer list query (types 0, 3, 4, 6 of the
    // project); the default counts their distinct ids of 0 and above in the
    // database, 0 when that fails.
    virtual int32_t PluginLayerCount();
};

class TPluginHost {
public:
    struct TPluginEntry {
        QString Caption;
        int Module = -1; // index into the loaded libraries
    };

    // Owner parents the message boxes.
    explicit TPluginHost(IPluginTarget& target, QWidget* owner = nullptr);
    ~TPluginHost();
    TPluginHost(const TPluginHost&) = delete;
    TPluginHost& operator=(const TPluginHost&) = delete;

    // Every "plugin/*.qpl" of the program folder, in name order.
    void LoadPlugins();
    // One file of the plugin folder (a bare name) or a path.
    void LoadPlugin(const QString& fileName);

    // One entry per accepted plugin, in load order.
    const std::vector<TPluginEntry>& Entries() const { return m_entries; }
    // Adds one action per entry at the end of Menu, each running its own module.
    void FillMenu(QMenu& menu);
    // Runs the plugin of entry Index (the menu click).
    void RunPlugin(int index);

    // The table handed to InitPlugin: every slot's Data is this host.
    TPluginCallbacks Callbacks();

    IPluginTarget& Target() const { return m_target; }

    // The next-object-id cache of the callbacks, refreshed by
    // PluginGetTerrainLayerInfo and on first use for a project. Vertices are
    // converted with the map's georeference, the one slots 1 and 2 show.
    struct TCaches {
        int32_t ProjectID = -1; // the project it was read for; -1 not read
        int32_t NextObjectID = -1;
    };
    TCaches& Caches() { return m_caches; }
    void RefreshCaches();
    void EnsureCaches();
    // Runs Write, a new object and its vertices, as o4::WriteNewObject does
    // over the editor; the refusal of used-up ids is shown once a plugin run.
    bool WriteNewObject(const std::function<void()>& write);

private:
    IPluginTarget& m_target;
    QWidget* m_owner;
    std::vector<std::unique_ptr<QLibrary>> m_modules; // never unloaded
    std::vector<TPluginEntry> m_entries;
    TCaches m_caches;
    bool m_idsRefused = false;
};

} // namespace o4
