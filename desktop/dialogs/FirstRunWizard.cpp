/*
 * Asks for the documents folder and shows the machine settings in a two-page wizard, then turns
 * the outcome into a FirstRunAnswer. The pages get their starting values from a FirstRunPages;
 * only the documents page can change anything, and it keeps the path in its read-only field and
 * the choice in a flag. QtFirstRunWizard::Run shows the sheet modally and reads Answer() while the
 * sheet still exists.
 */
#include "desktop/dialogs/FirstRunWizard.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "desktop/AppPictures.h"
#include "core/platform/Paths.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

constexpr size_t kDocumentsPathMaxBytes = 2047;

// The id becomes the object name, so 1021 gives "id1021". Both pages have a field 1021, so a
// search by name has to start from the page and not from the wizard.
QLineEdit* ReadOnlyField(int id, const QString& text, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QString("id%1").arg(id));
    ShowReadOnly(field);
    return field;
}

QString DefaultChooser(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

} // namespace

CFirstRun1::CFirstRun1(const UserFolder::FirstRunPages& pages, ParentFolderChooser chooser)
    : defaultPath(pages.documentsPath), choose(chooser ? std::move(chooser) : ParentFolderChooser(&DefaultChooser)),
      createDocuments(pages.createDocuments) {
    setObjectName("id315");
    setTitle("Tellurix Setup");
    setSubTitle("Document paths");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Tellurix keeps your worlds, macros and presets in a documents folder.\n"
                                 "Choose where it goes:",
                                 this));
    auto* row = new QHBoxLayout();
    path = ReadOnlyField(1021, QString::fromStdString(defaultPath), this);
    row->addWidget(path, 1);
    browse = new QPushButton("Browse...", this);
    browse->setObjectName("id1016");
    row->addWidget(browse);
    layout->addLayout(row);
    box = new QCheckBox("Create the documents folder with the examples, macros and presets", this);
    box->setObjectName("id1063");
    box->setChecked(createDocuments);
    layout->addWidget(box);
    layout->addStretch(1);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // The clicked signal comes from the user and not from setChecked, so Activate() can set the
    // box without flipping the flag. Box and flag start out equal, and each click turns both.
    connect(box, &QCheckBox::clicked, this, [this] { createDocuments = !createDocuments; });
}

// A folder picked with Browse is dropped when the user comes back from the settings page, as the
// field shows the default path again.
void CFirstRun1::Activate() {
    path->setText(QString::fromStdString(defaultPath));
    box->setChecked(createDocuments);
}

void CFirstRun1::Browse() {
    const QString chosen = choose(this, kBrowseTitle);
    if (chosen.isEmpty()) return;
    const std::string folder = chosen.toStdString();
    std::error_code ec;
    // This moves the working directory of the whole process to the chosen folder. A failure goes
    // into ec and is ignored, so the path is still shown and used.
    std::filesystem::current_path(folder, ec);
    // The user picks the parent only: /home/me becomes /home/me/ followed by the documents
    // folder's name and a closing slash.
    path->setText(QString::fromStdString(Paths::EnsureTrailingSeparator(folder) + UserFolder::kDocumentsFolderName + "/"));
}

CFirstRun2::CFirstRun2(const UserFolder::FirstRunPages& pages) {
    setObjectName("id316");
    setTitle("Tellurix Setup");
    setSubTitle("Autodetect machine settings");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Tellurix has chosen these settings for this machine. You can change them later in "
                                 "the preferences.",
                                 this));
    auto* form = new QFormLayout();
    form->addRow("Worker threads:", ReadOnlyField(1021, QString::fromStdString(pages.threadsText), this));
    form->addRow("Memory limit:", ReadOnlyField(1022, QString::fromStdString(pages.memoryText), this));
    form->addRow("Layout detail:", ReadOnlyField(1023, QString::fromStdString(pages.detailText), this));
    form->addRow("Preview size:", ReadOnlyField(1024, QString::fromStdString(pages.previewText), this));
    layout->addLayout(form);
    layout->addStretch(1);
}

CFirstRunSheet::CFirstRunSheet(const UserFolder::FirstRunPages& pages, ParentFolderChooser choose, QWidget* parent)
    : QWizard(parent) {
    setObjectName("FirstRunWizard");
    setWindowTitle(kTitle);
    setWizardStyle(QWizard::ModernStyle);
    setPixmap(QWizard::LogoPixmap, AppPicture(kWizardHeaderPicture));
    setPixmap(QWizard::WatermarkPixmap, AppPicture(kWizardWatermarkPicture));
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setOption(QWizard::HaveHelpButton, false);
    documents = new CFirstRun1(pages, std::move(choose));
    settings = new CFirstRun2(pages);
    // The page added first gets the lowest id, and QWizard starts there, so this order puts the
    // documents page first. The wizard owns both pages from here on.
    addPage(documents);
    addPage(settings);
    button(QWizard::NextButton)->setObjectName("NextButton");
    button(QWizard::BackButton)->setObjectName("BackButton");
    button(QWizard::FinishButton)->setObjectName("FinishButton");
    button(QWizard::CancelButton)->setObjectName("id2");
    connect(this, &QWizard::currentIdChanged, this, [this](int) {
        if (currentPage() == documents) documents->Activate();
    });
}

// Meant for after exec(), when result() is settled. The path and the flag are filled in after
// Cancel too, so the caller has to look at the result first.
UserFolder::FirstRunAnswer CFirstRunSheet::Answer() const {
    UserFolder::FirstRunAnswer a;
    a.result = result() == QDialog::Accepted ? UserFolder::kWizardFinish : UserFolder::kWizardCancel;
    a.createDocuments = documents->CreateDocuments();
    a.documentsPath = documents->Path().toStdString();
    // The limit counts UTF-8 bytes and not characters: a path of 2050 bytes loses its last three.
    if (a.documentsPath.size() > kDocumentsPathMaxBytes) a.documentsPath.resize(kDocumentsPathMaxBytes);
    return a;
}

UserFolder::FirstRunAnswer QtFirstRunWizard::Run(const UserFolder::FirstRunPages& pages) {
    CFirstRunSheet sheet(pages, chooseParentFolder);
    sheet.exec();
    return sheet.Answer();
}

} // namespace Tellurix
