/*
 * Builds the whole box in the constructor: a centred picture, a text of two lines that starts with
 * kVersionLine, and an OK button that accepts the dialog. The dialog is the widgets' parent, so Qt
 * deletes them with it.
 */
#include "desktop/dialogs/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/AppPictures.h"

namespace Tellurix {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id100");
    setWindowTitle("About Tellurix");
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("AboutPicture");
    picture->setPixmap(AppPicture(kProductPicture));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QString("%1\nA node-graph terrain designer and generator.").arg(kVersionLine), this);
    text->setObjectName("id1020");
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* row = new QHBoxLayout();
    // The stretch takes the spare width on the left, which keeps OK at the right edge.
    row->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace Tellurix
