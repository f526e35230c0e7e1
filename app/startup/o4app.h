#pragma once
// Program entry of orovale4: the splash, the windows in their creation order,
// then the message loop.
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class TFO4Main;
namespace o4ui {
class TSingleInstance;
}

class TO4Startup {
public:
    TO4Startup();
    ~TO4Startup();
    // Steps up to the message loop. False when the program must end
    // (the database could not be opened).
    bool CreateForms(const QStringList& args);
    // The whole program: CreateForms, show the main window, run the loop.
    int Run(const QStringList& args);

    TFO4Main* Main = nullptr;
    QStringList CreationOrder;                 // class names in creation order
    std::vector<std::unique_ptr<QWidget>> Forms; // every window but the main one

private:
    std::unique_ptr<TFO4Main> m_main;
    std::unique_ptr<o4ui::TSingleInstance> m_instance;
};
