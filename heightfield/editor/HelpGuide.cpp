#include "heightfield/editor/HelpGuide.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace o4 {

namespace {

struct TGuidePage {
    const char* Title;
    const char* Text;
};

const TGuidePage Pages[TFHelpGuide::PageCount] = {
    {"Spot and Default Height",
     "Spot Height: click a grid point and type its height, or choose to add to it, subtract from it or "
     "set it to null.\n\nDefault Height: each click gives the point the height set last."},
    {"Manual Contour",
     "Hold the left button and draw the contour line over the map. Right click to finish; then type the "
     "height the line's points take. The Density of the Tracing Parameters sets how many points of the "
     "line are given the height."},
    {"Auto Contour Trace",
     "Load a picture of a contour map with Set Background. Click on a contour line of the picture: the "
     "line is followed as far as its colour stays within the Color Tolerance, shown in red, and its height "
     "is asked for."},
    {"Level and Flood",
     "Level Height: drag a box over the map, then set, raise or lower the heights of the box or of the "
     "ellipse inside it.\n\nFlood: click a point; every point joined to it that is not higher becomes "
     "water at its height."},
    {"Mask",
     "Paint over the map with the left button: the mask darkens (or lightens) where it is painted, by "
     "the Density and Size of the Mask Parameters. Right click to finish; the change asked for is "
     "weighted by the mask."},
    {"Interpolation",
     "Drag a box around the points to fill. Nearest Neighbour fills the points without height from those "
     "of the box. Trend Analysis fills the whole grid from its points; Smoothing averages every point "
     "with its neighbours."},
};

} // namespace

TFHelpGuide::TFHelpGuide(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FHelpGuide"));
    setWindowTitle(QStringLiteral("Help Guide"));
    setModal(false);
    resize(360, 260);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    for (int i = 0; i < PageCount; ++i) {
        auto* page = new QWidget(m_pages);
        auto* pl = new QVBoxLayout(page);
        m_titles[i] = new QLabel(QString::fromLatin1(Pages[i].Title), page);
        QFont f = m_titles[i]->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.3);
        m_titles[i]->setFont(f);
        auto* text = new QLabel(QString::fromLatin1(Pages[i].Text), page);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        pl->addWidget(m_titles[i]);
        pl->addWidget(text, 1);
        m_pages->addWidget(page);
    }
    layout->addWidget(m_pages, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void TFHelpGuide::ShowPage(int page) { m_pages->setCurrentIndex(page >= 0 && page < PageCount ? page : 0); }

int TFHelpGuide::CurrentPage() const { return m_pages->currentIndex(); }

QString TFHelpGuide::PageTitle(int page) const {
    return page >= 0 && page < PageCount ? m_titles[page]->text() : QString();
}

} // namespace o4
