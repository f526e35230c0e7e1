#include "launcher/dlgfirstuse.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFdlgfirstuse::TFdlgfirstuse(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Fdlgfirstuse"));
    setWindowTitle(QStringLiteral("OrovaleIV First Use"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    LabelTitle = new QLabel(QStringLiteral("OrovaleIV"), this);
    QFont tf = LabelTitle->font();
    tf.setPixelSize(24);
    tf.setBold(true);
    LabelTitle->setFont(tf);
    LabelTitle->setMargin(8);
    LabelTitle->setStyleSheet(QStringLiteral("color: white; background: #FF00FF;"));
    layout->addWidget(LabelTitle);

    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    panel->setStyleSheet(QStringLiteral("background: white; color: black;"));
    auto* pl = new QVBoxLayout(panel);
    LabelAdvice = new QLabel(QStringLiteral("We strongly advise you make sure your computer has the latest graphics "
                                            "drivers installed for your graphics card"),
                             panel);
    QFont bf = LabelAdvice->font();
    bf.setBold(true);
    LabelAdvice->setFont(bf);
    LabelAdvice->setWordWrap(true);
    LabelDetail = new QLabel(
        QStringLiteral("OrovaleIV makes extensive use of modern 3D graphics capabilities, and most problems running "
                       "the software arise because of  graphics driver problem.  Run the from the Orovale IV (no "
                       "shader) icon if your system cannot support OrovaleIV's shaders."),
        panel);
    LabelDetail->setWordWrap(true);
    LabelWebSite = new QLabel(QStringLiteral("More help and the latest news: www.tessaradyn.com"), panel);
    // Wrapped labels of a fixed width get the height their text needs.
    for (QLabel* l : {LabelAdvice, LabelDetail, LabelWebSite}) l->setFixedWidth(400);
    pl->addWidget(LabelAdvice);
    pl->addWidget(LabelDetail);
    pl->addWidget(LabelWebSite);
    layout->addWidget(panel);

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ButtonOK, 0, Qt::AlignHCenter);
}
